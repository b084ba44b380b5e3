/*
 * Sets up files in a temporary folder and the services over them, then hands out page models that
 * use those services. The constructor writes the files before it creates the services, so the
 * state is there whenever they read it. properties() can then be called, and the models it returns
 * hold on to objects of the fixture, which therefore has to outlive them.
 */
#pragma once

// The developer page over example state: a support folder with an installed
// V4 list and its manifest, V4 configured while the proxy reports V3, an
// interval and a tray icon override chosen, and a daemon that is not there
// (nothing is written while the page is drawn). Used by `screens`.
#include <QTemporaryDir>
#include <QVariantMap>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/core/daemon/DaemonClient.h"
#include "app/core/developer/DeveloperScreenModel.h"
#include "app/core/developer/DeveloperToolsModel.h"
#include "app/core/developer/StoredDeveloperModeManager.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/protection/InstalledBlocklistVersionModel.h"
#include "format/V4Manifest.h"
#include "platform/Logger.h"
#include "shared/SharedConfig.h"

namespace ferrow::screens {

// The members are destroyed in reverse order of declaration: the developer mode manager goes
// before the preferences, clock and stream it was given, and the temporary folder goes last.
class DeveloperFixtures {
public:
    DeveloperFixtures() {
        namespace fs = std::filesystem;
        const fs::path root = dir.path().toStdString();
        support = root / "support";
        // Has to come before the writes, because opening an output stream does not create missing
        // directories.
        fs::create_directories(support);
        // 48 KiB of filler gives the list a file size; the content is not a real list.
        write(support / "blocklist-v4.bin", std::string(48 * 1024, 'x'));
        format::V4Manifest manifest;
        manifest.formatVersion = 4;
        manifest.version = "2026.12.13";
        manifest.buildId = "2026.12.13-1";
        manifest.filename = "blocklist-v4.bin";
        manifest.published = "2026-12-13T06:00:00Z";
        write(support / format::V4Manifest::fileName, manifest.encode());
        write(support / "proxy-status.json", R"({"blocklistFormatLoaded":3})");
        // The preferences live beside the support folder, not in it, so they do not mix with the
        // installed files.
        preferences = std::make_unique<app::Preferences>(QString::fromStdString((root / "state").string()), logger);
        // Stored before the developer mode manager is created on the same preferences, so the
        // manager finds the interval from the start.
        preferences->setInteger(app::StoredDeveloperModeManager::intervalKey, 3600);
        preferences->setInteger("passkey.setupPromptDismissCount", 1);
        config = std::make_unique<shared::SharedConfig>(support, logger);
        versions = std::make_unique<app::InstalledBlocklistVersionModel>(*config, support);
        // Nothing in this class creates a file at this socket path, so there is no daemon to
        // reach.
        daemon = std::make_unique<app::DaemonClient>(root / "no-daemon.sock", clock, logger);
        developerMode = std::make_unique<app::StoredDeveloperModeManager>(*preferences, clock,
                                                                          app::StoredDeveloperModeManager::Hooks{}, lines);
    }

    // The page's properties: a model pair of its own.
    QVariantMap properties(QObject* owner) {
        // The models are made anew in each call and belong to `owner`, not to the fixture. With a
        // null owner the caller has to delete them.
        auto* screen = new app::DeveloperScreenModel(
            app::DeveloperScreenModel::Services{*daemon, *config, clock, support, developerMode.get(), versions.get(),
                                                nullptr, nullptr, {}},
            owner);
        screen->appear();
        screen->iconSectionShown();
        auto* tools = new app::DeveloperToolsModel(app::DeveloperToolsModel::Services(*preferences), owner);
        tools->setCategorySelected("blocklistCache", true);
        // Stored as plain QObject pointers under the names by which the page looks them up.
        return {{QStringLiteral("screenModel"), QVariant::fromValue<QObject*>(screen)},
                {QStringLiteral("toolsModel"), QVariant::fromValue<QObject*>(tools)}};
    }

private:
    static void write(const std::filesystem::path& path, const std::string& text) {
        // The temporary stream is closed at the end of the statement, so the file is complete when
        // the function returns. Binary mode keeps the bytes as given.
        std::ofstream(path, std::ios::binary) << text;
    }

    QTemporaryDir dir;
    platform::Logger logger{"quenmark.Tolvane2", "screens"};
    std::filesystem::path support;
    app::ManualClock clock;
    // Takes the text output of the developer mode manager; it is a member so that it lives as long
    // as the manager.
    std::ostringstream lines;
    std::unique_ptr<app::Preferences> preferences;
    std::unique_ptr<shared::SharedConfig> config;
    std::unique_ptr<app::InstalledBlocklistVersionModel> versions;
    std::unique_ptr<app::DaemonClient> daemon;
    std::unique_ptr<app::StoredDeveloperModeManager> developerMode;
};

}  // namespace ferrow::screens
