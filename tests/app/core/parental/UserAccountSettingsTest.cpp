/*
 * Checks how UserAccountSettings finds a desktop's user settings program and how
 * ParentalLockActions offers and opens it. FakeDesktop lays out desktop entries and shell programs
 * in a temporary folder. The table test hands those folders straight to find(), while the
 * LearnMoreTest fixture puts them in environment variables, where refresh() has to meet them. The
 * answer to refresh() arrives through the event loop, so the tests spin until
 * canOpenUserSettings() changes. A launched program leaves its command line in a file, which is
 * how the tests tell that something was opened.
 */
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/parental/ParentalLockActions.h"
#include "app/core/parental/UserAccountSettings.h"
#include "core/parental/FakeParentalDaemon.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/TempPreferences.h"
#include "support/TestLogger.h"

namespace ferrow::app {
namespace {

namespace fs = std::filesystem;
using test::spinUntil;

// A desktop made of folders: desktop entries under share/applications and
// programs under bin that write their arguments to a file.
struct FakeDesktop {
    test::TempDir dir;

    // Only names the folder: entry() creates it, so in a case without entries the lookup gets a
    // folder that does not exist.
    fs::path applications() const { return dir.path() / "share" / "applications"; }
    fs::path bin() const { return dir.path() / "bin"; }
    // Absent until a program made by program() has run, so its existence is the sign of a launch.
    fs::path argumentsFile() const { return dir.path() / "arguments"; }

    void entry(const std::string& id, const std::string& exec) const {
        fs::create_directories(applications());
        std::ofstream(applications() / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << exec << "\n";
    }
    // The script records its own path, then each argument: "gnome-control-center users" leaves two
    // lines, the path and "users". It writes to a .tmp name and renames, so a test waiting for the
    // file to exist cannot read it half written.
    void program(const std::string& name) const {
        fs::create_directories(bin());
        const fs::path path = bin() / name;
        // The arguments one a line, put in place whole.
        std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << argumentsFile().string()
                            << ".tmp'\nmv '" << argumentsFile().string() << ".tmp' '" << argumentsFile().string()
                            << "'\n";
        // A stream creates the file without execute bits, and the script could not be started
        // without them.
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }
    UserAccountSettings::Options options(const QString& desktop = {}) const {
        return {{applications()}, {bin()}, desktop};
    }
    QString path(const std::string& program) const { return QString::fromStdString((bin() / program).string()); }
};

// Sets an environment variable for the test's length.
struct ScopedEnvironment {
    // The old value must be read before qputenv replaces it. The name is kept as a pointer, so it
    // has to outlive this object, as the string literals used here do.
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }
    const char* name_;
    // qgetenv gives an empty array both for an unset variable and for an empty one; this flag lets
    // the destructor unset the first and restore the second.
    bool had_;
    QByteArray old_;
};

TEST(UserAccountSettingsTest, FindsTheDesktopsUserSettingsThroughItsEntries) {
    using Command = UserAccountSettings::Command;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;  // id, Exec
        std::vector<std::string> programs;
        QString desktop;
        // nullopt means that find() must come back with nothing.
        std::optional<std::pair<std::string, QString>> expected;  // program, argument
    };
    const std::pair<std::string, std::string> gnomePanel{"gnome-users-panel", "gnome-control-center users"};
    // The Exec has no "users" argument, yet the case using it expects one: find() has to supply
    // it.
    const std::pair<std::string, std::string> gnomeSettings{"org.gnome.Settings", "gnome-control-center"};
    const std::pair<std::string, std::string> kdeUsers{"kcm_users", "systemsettings kcm_users"};
    // With both desktops installed the name decides: "KDE" picks systemsettings, "ubuntu:GNOME"
    // matches on one part of the colon-separated list, and "XFCE", matching neither, gets GNOME's
    // panel.
    const std::vector<Case> cases = {
        {"GNOME's users panel", {gnomePanel}, {"gnome-control-center"}, "GNOME",
         std::pair{"gnome-control-center", QStringLiteral("users")}},
        {"GNOME's settings alone", {gnomeSettings}, {"gnome-control-center"}, "",
         std::pair{"gnome-control-center", QStringLiteral("users")}},
        {"KDE's users module", {kdeUsers}, {"systemsettings"}, "KDE",
         std::pair{"systemsettings", QStringLiteral("kcm_users")}},
        {"both, on KDE", {gnomePanel, kdeUsers}, {"gnome-control-center", "systemsettings"}, "KDE",
         std::pair{"systemsettings", QStringLiteral("kcm_users")}},
        {"both, on GNOME", {gnomePanel, kdeUsers}, {"gnome-control-center", "systemsettings"}, "ubuntu:GNOME",
         std::pair{"gnome-control-center", QStringLiteral("users")}},
        {"both, another desktop", {gnomePanel, kdeUsers}, {"gnome-control-center", "systemsettings"}, "XFCE",
         std::pair{"gnome-control-center", QStringLiteral("users")}},
        {"an entry without its program", {gnomePanel, kdeUsers}, {}, "GNOME", std::nullopt},
        {"a program without an entry", {}, {"gnome-control-center", "systemsettings"}, "GNOME", std::nullopt},
        {"an entry of another program", {{"gnome-users-panel", "other-settings users"}}, {"gnome-control-center"},
         "GNOME", std::nullopt},
        {"nothing", {}, {}, "GNOME", std::nullopt},
    };
    for (const Case& c : cases) {
        FakeDesktop desktop;
        for (const auto& [id, exec] : c.entries) desktop.entry(id, exec);
        for (const auto& program : c.programs) desktop.program(program);
        // Present in every case, so that "an entry of another program" is turned down for the
        // program it names and not because that program is missing.
        desktop.program("other-settings");
        const std::optional<Command> found = UserAccountSettings::find(desktop.options(c.desktop));
        if (!c.expected) {
            EXPECT_EQ(found, std::nullopt) << c.name;
            continue;
        }
        // Ends the test on a miss, since the lines below dereference the result.
        ASSERT_TRUE(found) << c.name;
        // The command holds the canonical path, which differs from the built one where the
        // temporary folder is reached through a symbolic link.
        EXPECT_EQ(found->program, QFileInfo(desktop.path(c.expected->first)).canonicalFilePath()) << c.name;
        EXPECT_EQ(found->arguments, QStringList{c.expected->second}) << c.name;
    }
}

// Declaration order matters: the variables take their values from `desktop`, so it comes first,
// and being destroyed in reverse they are restored before it goes.
struct LearnMoreTest : ::testing::Test {
    test::TempPreferences prefs;
    test::FakeParentalDaemon daemon;
    DaemonParentalLockManager lock{daemon.parental(), *prefs.preferences, prefs.log.logger, false};
    test::TestLogger log;
    FakeDesktop desktop;
    // Nothing creates this folder; pointing at it keeps the entries of whoever runs the tests out
    // of the lookup.
    ScopedEnvironment dataHome{"XDG_DATA_HOME", QByteArray::fromStdString((desktop.dir.path() / "home").string())};
    ScopedEnvironment dataDirs{"XDG_DATA_DIRS", QByteArray::fromStdString((desktop.dir.path() / "share").string())};
    // The fake programs come first and win over installed ones; the system folders stay because
    // the scripts call mv.
    ScopedEnvironment path{"PATH", QByteArray::fromStdString(desktop.bin().string()) + ":/usr/bin:/bin"};
    ScopedEnvironment currentDesktop{"XDG_CURRENT_DESKTOP", "GNOME"};
};

TEST_F(LearnMoreTest, ShowsAndOpensTheUserSettingsFoundInTheEnvironment) {
    desktop.entry("gnome-users-panel", "gnome-control-center users");
    desktop.program("gnome-control-center");
    UserAccountSettings settings(log.logger);
    ParentalLockActions actions(lock, &settings);
    EXPECT_FALSE(actions.canOpenUserSettings());  // until the lookup has answered
    // Attached before refresh() so that the change it brings is counted.
    QSignalSpy changed(&actions, &ParentalLockActions::changed);
    settings.refresh();
    ASSERT_TRUE(spinUntil([&] { return actions.canOpenUserSettings(); }));
    EXPECT_GE(changed.count(), 1);

    actions.openUserSettings();
    ASSERT_TRUE(spinUntil([&] { return fs::exists(desktop.argumentsFile()); }));
    std::ifstream in(desktop.argumentsFile());
    std::string program, argument, more;
    std::getline(in, program);
    std::getline(in, argument);
    // Only the file name is compared, as $0 may spell the folder differently.
    EXPECT_EQ(fs::path(program).filename(), "gnome-control-center");
    EXPECT_EQ(argument, "users");
    // A third line would mean an extra argument.
    EXPECT_FALSE(std::getline(in, more));
}

TEST_F(LearnMoreTest, HidesTheButtonWhereTheDesktopHasNoUserSettings) {
    desktop.program("gnome-control-center");  // a program, but no entry
    UserAccountSettings settings(log.logger);
    // As if found earlier: the new lookup takes it away.
    settings.setCommand(UserAccountSettings::Command{desktop.path("gnome-control-center"), {QStringLiteral("users")}});
    ParentalLockActions actions(lock, &settings);
    // True without any refresh(), so the later change to false can only come from the new lookup.
    ASSERT_TRUE(actions.canOpenUserSettings());
    settings.refresh();
    ASSERT_TRUE(spinUntil([&] { return !actions.canOpenUserSettings(); }));
    actions.openUserSettings();  // nothing to open
    EXPECT_FALSE(fs::exists(desktop.argumentsFile()));
}

}  // namespace
}  // namespace ferrow::app
