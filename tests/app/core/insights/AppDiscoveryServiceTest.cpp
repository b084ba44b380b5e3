/*
 * Tests how an application identifier, mostly the path of an executable, is turned into a name, an
 * icon, a parent application and a system flag. The fixture builds a small tree of executables,
 * desktop entries and a statistics database, and start() opens the service on it and waits until
 * it has loaded. The names have several sources: rows of the database, desktop entries, the parent
 * of a helper, or the identifier itself. Lookups fill a bounded cache, so in several tests the
 * order of lookups, file changes and reloads decides the result.
 */
#include "app/core/insights/AppDiscoveryService.h"

#include <gtest/gtest.h>

#include "shared/StatsDatabase.h"
#include "support/EventLoop.h"
#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

using ferrow::app::AppDiscoveryService;
using ferrow::test::writeText;
namespace fs = std::filesystem;

namespace {

// Fixture applications below a temporary folder: a browser with a crash
// handler and an office suite nested in its folder, their desktop entries,
// and a stats.db with one application row.
struct DiscoveryFixture {
    DiscoveryFixture() {
        // Identifiers, Exec lines and folder prefixes are all built from this path. Resolving
        // links first keeps them equal to what the service sees if the temporary folder is reached
        // through a link.
        root = fs::canonical(dir.path());
        for (const char* file : {"browser/browser", "browser/crash_handler", "browser/office/office",
                                 "browser/office/helpers/render", "bin/tool", "opt/new/app"}) {
            executable(root / file);
        }
        entry("browser.desktop", "Browser", root / "browser/browser", "browser-icon");
        entry("office.desktop", "Office", root / "browser/office/office", "/usr/share/pixmaps/office.png");
        entry("org.example.Tool.desktop", "Example Tool", root / "bin/tool", "tool-icon");
        fs::create_directories(root / "support");
        {
            // Closed at the end of this scope, after drain() has finished the writes, so the
            // service finds complete rows when it starts.
            ferrow::shared::StatsDatabase database(root / "support", log.logger);
            // The name differs from the "Example Tool" of the desktop entry, so a test can tell
            // which source won. The last argument equals that entry's file name without
            // ".desktop", which is how the row gets its icon.
            database.upsertAppMetadata((root / "bin/tool").string(), std::string("Tool From Stats"),
                                       std::string("org.example.Tool"));
            database.upsertAppMetadata("/usr/bin/nameless", std::nullopt, std::nullopt);
            database.drain();
        }
    }

    static void executable(const fs::path& path) {
        fs::create_directories(path.parent_path());
        writeText(path, "#!/bin/sh\n");
        fs::permissions(path, fs::perms(0755));
    }
    // Exec carries the field code "%U" after the path, as real entries do; the service has to
    // match the path without it.
    void entry(const std::string& name, const std::string& title, const fs::path& exec, const std::string& icon) {
        fs::create_directories(root / "applications");
        writeText(root / "applications" / name,
                  "[Desktop Entry]\nType=Application\nName=" + title + "\nExec=" + exec.string() + " %U\nIcon=" + icon + "\n");
    }
    QString path(const std::string& relative) const { return QString::fromStdString((root / relative).string()); }

    // The defaults are replaced by folders below the root, so lookups do not depend on the
    // machine. A small capacity makes the cache overflow.
    std::unique_ptr<AppDiscoveryService> start(size_t capacity = 2048) {
        AppDiscoveryService::Options options;
        options.supportDir = root / "support";
        options.desktopDirectories = {root / "applications"};
        options.searchPath = {};
        // Each pair is a folder and the executable that owns the helpers in it. The second folder
        // lies inside the first, so a path can match both.
        options.helperParents = {{path("browser"), path("browser/browser")},
                                 {path("browser/office"), path("browser/office/office")}};
        options.systemPrefixes = {path("sbin")};
        options.cacheCapacity = capacity;
        auto service = std::make_unique<AppDiscoveryService>(options, log.logger);
        EXPECT_TRUE(ferrow::test::spinUntil([&] { return service->isLoaded(); }));
        return service;
    }

    ferrow::test::TempDir dir;
    ferrow::test::TestLogger log;
    fs::path root;
};

}  // namespace

// A helper takes its parent's name and icon and keeps its own identifier;
// the longest matching folder decides the parent.
TEST(AppDiscoveryServiceTest, HelpersAreNamedByTheirParentLongestPrefixFirst) {
    DiscoveryFixture f;
    auto service = f.start();
    auto handler = service->appInfo(f.path("browser/crash_handler"));
    EXPECT_EQ(handler.signingId, f.path("browser/crash_handler"));
    EXPECT_EQ(handler.displayName, "Browser");
    EXPECT_EQ(handler.icon, QString("browser-icon"));
    EXPECT_EQ(handler.parentSigningId, f.path("browser/browser"));

    // This path is below "browser" and below "browser/office"; the longer folder wins, so its
    // parent is the office application and not the browser.
    auto render = service->appInfo(f.path("browser/office/helpers/render"));
    EXPECT_EQ(render.parentSigningId, f.path("browser/office/office"));
    EXPECT_EQ(render.displayName, "Office");
    EXPECT_EQ(render.icon, QString("/usr/share/pixmaps/office.png"));

    auto browser = service->appInfo(f.path("browser/browser"));
    // The browser's own executable also lies in the helper folder but must not become a helper of
    // itself.
    EXPECT_FALSE(browser.parentSigningId);
    EXPECT_EQ(browser.displayName, "Browser");
    // A folder whose name only begins like a helper folder is not one.
    EXPECT_FALSE(service->parentSigningId(f.path("browser2/x")));
    // The application comes first, then its helper. The render helper looked up above is missing
    // because it belongs to the office application.
    EXPECT_EQ(service->relatedSigningIds(f.path("browser/browser")),
              (QStringList{f.path("browser/browser"), f.path("browser/crash_handler")}));
}

// Pseudo-identifiers and fallback names.
TEST(AppDiscoveryServiceTest, PseudoIdentifiersAndFallbackNames) {
    DiscoveryFixture f;
    auto service = f.start();
    struct Case {
        QString id;
        QString name;
        std::optional<QString> symbol;
        bool system;
    };
    // The name is taken from the identifier: "_pid_42" gives "Process 42", "_unsigned_curl" loses
    // its prefix, and a path gives its last component. The bare "_unsigned" and "_unknown" share
    // one general name. A system process is recognised by its folder, so sbin/daemon counts
    // although the fixture creates no such file.
    const std::vector<Case> cases = {
        {"_system", "System Services", QString("gearshape.2.fill"), true},
        {"_unsigned", "Other Apps", QString("questionmark.app"), false},
        {"_unknown", "Other Apps", QString("questionmark.app"), false},
        {"_pid_42", "Process 42", std::nullopt, false},
        {"_unsigned_curl", "curl", std::nullopt, false},
        {f.path("opt/new/app"), "app", std::nullopt, false},
        {f.path("sbin/daemon"), "daemon", std::nullopt, true},
        {"plainname", "plainname", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        auto info = service->appInfo(c.id);
        EXPECT_EQ(info.displayName, c.name);
        EXPECT_EQ(info.symbol, c.symbol);
        EXPECT_EQ(info.isSystemProcess, c.system);
        EXPECT_FALSE(info.icon);
    }
    // The daemon is listed because the loop above has looked it up.
    EXPECT_EQ(service->relatedSigningIds("_system"), (QStringList{"_system", f.path("sbin/daemon")}));
}

// The statistics rows fill the cache at the start (the icon by desktop id);
// a resolved name is kept; a fallback name is resolved again once the
// desktop entries have been read again, so a later-installed application
// appears.
TEST(AppDiscoveryServiceTest, ResolvedOnceAndLaterInstalledAfterTheRefresh) {
    DiscoveryFixture f;
    auto service = f.start();
    auto tool = service->appInfo(f.path("bin/tool"));
    EXPECT_EQ(tool.displayName, "Tool From Stats");
    EXPECT_EQ(tool.icon, QString("tool-icon"));
    EXPECT_EQ(service->appInfo("/usr/bin/nameless").displayName, "nameless");  // a row without a name is skipped

    EXPECT_EQ(service->appInfo(f.path("browser/browser")).displayName, "Browser");
    // Removing the entry and reading the folder again does not take away a name that was already
    // found.
    fs::remove(f.root / "applications/browser.desktop");
    service->reloadDesktopEntries();
    EXPECT_EQ(service->appInfo(f.path("browser/browser")).displayName, "Browser");  // resolved once

    // Looked up before its entry exists, so the fallback name is what gets remembered. Unlike a
    // found name it may be replaced, but only after reloadDesktopEntries().
    EXPECT_EQ(service->appInfo(f.path("opt/new/app")).displayName, "app");
    f.entry("new.desktop", "New App", f.root / "opt/new/app", "new-icon");
    EXPECT_EQ(service->appInfo(f.path("opt/new/app")).displayName, "app");  // not read again yet
    service->reloadDesktopEntries();
    auto installed = service->appInfo(f.path("opt/new/app"));
    EXPECT_EQ(installed.displayName, "New App");
    EXPECT_EQ(installed.icon, QString("new-icon"));
}

TEST(AppDiscoveryServiceTest, TheCacheIsBounded) {
    DiscoveryFixture f;
    auto service = f.start(3);
    // Ten different identifiers against a capacity of 3: older ones have to make room, and the
    // size stays at the limit.
    for (int i = 0; i < 10; ++i) service->appInfo(QString("_pid_%1").arg(i));
    EXPECT_EQ(service->cacheSize(), 3u);
    EXPECT_EQ(service->appInfo("_pid_9").displayName, "Process 9");
}

// The built-in data: a browser's crash handler belongs to the browser,
// system folders at whole components.
TEST(AppDiscoveryServiceTest, BuiltInDataMatchesWholeComponents) {
    ferrow::test::TestLogger log;
    AppDiscoveryService::Options options;
    // The helper folders and system prefixes are left at their defaults, as those are what is
    // tested. The queries depend on these alone, so there is no wait for loading.
    options.desktopDirectories = {};
    AppDiscoveryService service(options, log.logger);
    EXPECT_EQ(service.parentSigningId("/usr/lib/firefox-esr/crashreporter"), QString("/usr/lib/firefox-esr/firefox-esr"));
    EXPECT_EQ(service.parentSigningId("/usr/lib/chromium/chrome_crashpad_handler"), QString("/usr/bin/chromium"));
    // The main executable lies in its own helper folder but has no parent. In the next check
    // "firefox-esr-beta" begins with the same text as the helper folder, yet is a different path
    // component; "/usr/sbinx" does the same to the system prefix.
    EXPECT_FALSE(service.parentSigningId("/usr/lib/firefox-esr/firefox-esr"));
    EXPECT_FALSE(service.parentSigningId("/usr/lib/firefox-esr-beta/firefox"));
    EXPECT_TRUE(service.isSystemProcess("/usr/sbin/NetworkManager"));
    EXPECT_TRUE(service.isSystemProcess("/usr/lib/systemd/systemd-resolved"));
    EXPECT_FALSE(service.isSystemProcess("/usr/sbinx/tool"));
    EXPECT_FALSE(service.isSystemProcess("/usr/bin/firefox"));
}
