/*
 * Drives the settings model's two start-up switches and checks the files and systemctl calls that
 * result. The model calls the login item service and the always-on agent through two callbacks,
 * and both write below one temporary configuration folder. A script in place of systemctl records
 * its arguments and can be told to fail. A table covers sequences of switching, and the other
 * tests cover the entry's exact content, symbolic links at its path and failures that must be
 * undone.
 */
#include "app/linux/LoginItemService.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/core/foundation/ManualClock.h"
#include "app/core/settings/SettingsNavigation.h"
#include "app/core/settings/SettingsScreenModel.h"
#include "app/linux/AlwaysOnAgent.h"
#include "support/AppFakes.h"
#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TempPreferences.h"
#include "support/TestLogger.h"

using ferrow::app::AlwaysOnAgent;
using ferrow::app::LoginItemService;
using ferrow::app::SettingsScreenModel;
using ferrow::test::readText;
using ferrow::test::writeText;
namespace fs = std::filesystem;

namespace {

const char* kExecutable = "/usr/lib/ferrow/Ferrow";

// The settings page's start-up rows over the real autostart entry, the real
// keep-alive agent and a recording systemctl, in a temporary
// XDG_CONFIG_HOME with a user manager that runs.
struct StartupWorld {
    // The folders and the script are set up before the services that receive their paths. The
    // model comes last because its callbacks call the login service and the agent.
    StartupWorld() {
        fs::create_directories(config());
        fs::create_directories(dir.path() / "runtime" / "systemd");
        // A systemd user manager keeps its private socket at systemd/private in the runtime
        // directory. An empty file takes that place here.
        writeText(dir.path() / "runtime" / "systemd" / "private", "");
        const fs::path script = dir.path() / "systemctl";
        // Each call appends its arguments as one line to "calls". The exit status is read from
        // "status" at every call, and a missing file means 0, so a test can make systemctl fail
        // after the world has been built.
        writeText(script, "#!/bin/sh\necho \"$@\" >> '" + (dir.path() / "calls").string() + "'\nstatus=$(cat '" +
                              (dir.path() / "status").string() +
                              "' 2>/dev/null || echo 0)\n[ \"$status\" = 0 ] || echo 'Failed to connect to bus' >&2\n"
                              "exit $status\n");
        fs::permissions(script, fs::perms::owner_all);

        login = std::make_unique<LoginItemService>(
            LoginItemService::Options{QString::fromStdString(config().string()), QString::fromLatin1(kExecutable)},
            log.logger);
        AlwaysOnAgent::Options agentOptions;
        agentOptions.configDirectory = QString::fromStdString(config().string());
        agentOptions.runtimeDirectory = QString::fromStdString((dir.path() / "runtime").string());
        agentOptions.executable = QString::fromLatin1(kExecutable);
        agentOptions.systemctl = QString::fromStdString(script.string());
        agent = std::make_unique<AlwaysOnAgent>(agentOptions, log.logger);

        SettingsScreenModel::Services services{*prefs.preferences, clock};
        services.lock = &lock;
        services.navigation = &navigation;
        // The callbacks capture this, so the world has to stay at one address for as long as the
        // model lives.
        services.setLaunchAtLogin = [this](bool enabled, ferrow::app::FailureReason& error) {
            return login->setRegistered(enabled, error);
        };
        services.setAlwaysOnMode = [this](bool enabled, ferrow::app::FailureReason& error) {
            return agent->setAlwaysOnMode(enabled, error);
        };
        model = std::make_unique<SettingsScreenModel>(services, log.logger);
    }

    fs::path config() const { return dir.path() / "config"; }
    fs::path entry() const { return config() / "autostart" / "ferrow.desktop"; }
    fs::path keepAlive() const { return config() / "autostart" / "quenmark.Tolvane.keepalive.desktop"; }
    fs::path unit() const { return config() / "systemd" / "user" / "quenmark.Tolvane.keepalive.service"; }
    // The script creates the file at its first call, so an empty result means systemctl never ran.
    std::string calls() const { return fs::exists(dir.path() / "calls") ? readText(dir.path() / "calls") : ""; }
    void failSystemctl() { writeText(dir.path() / "status", "1"); }
    // Which of the three files exist: "entry", "keepAlive", "unit".
    std::set<std::string> files() const {
        std::set<std::string> present;
        // symlink_status looks at the path itself. A link to a regular file is therefore not
        // counted, which lets a test tell a replaced link from one that was written through.
        if (fs::is_regular_file(fs::symlink_status(entry()))) present.insert("entry");
        if (fs::is_regular_file(fs::symlink_status(keepAlive()))) present.insert("keepAlive");
        if (fs::is_regular_file(fs::symlink_status(unit()))) present.insert("unit");
        return present;
    }

    // Members are destroyed in reverse order, so the model goes before the agent, the login
    // service, the clock and the preferences it works with. The temporary directory goes last.
    ferrow::test::TempDir dir;
    ferrow::test::TestLogger log;
    ferrow::test::TempPreferences prefs;
    ferrow::app::ManualClock clock;
    ferrow::test::FakeParentalLockManager lock;
    ferrow::app::SettingsNavigation navigation;
    std::unique_ptr<LoginItemService> login;
    std::unique_ptr<AlwaysOnAgent> agent;
    std::unique_ptr<SettingsScreenModel> model;
};

// The recorded calls in their required order, one line each: enabling reloads the units first and
// then enables the new one, while disabling comes before the reload.
const std::string kEnable = "--user daemon-reload\n--user enable quenmark.Tolvane.keepalive.service\n";
const std::string kDisable = "--user disable quenmark.Tolvane.keepalive.service\n--user daemon-reload\n";

// One row of the table: the steps run in order on a fresh world, and the other fields are the
// state expected after the last step. The names in files are those StartupWorld::files() gives.
struct StartupCase {
    const char* name;
    std::vector<std::function<void(SettingsScreenModel&)>> steps;
    bool launchAtLogin;
    bool alwaysOn;
    std::set<std::string> files;
    std::string calls;
};

// The flag is captured by value because the returned step runs long after this call has ended.
auto launch(bool on) {
    return [on](SettingsScreenModel& m) { m.setLaunchAtLogin(on); };
}
auto alwaysOn(bool on) {
    return [on](SettingsScreenModel& m) { m.setAlwaysOn(on); };
}
auto tapLaunch() {
    return [](SettingsScreenModel& m) { m.toggleLaunchAtLogin(); };
}

}  // namespace

TEST(LoginItemServiceTest, AlwaysOnAndLaunchAtLoginTable) {
    // Launch at login alone leaves the calls empty, as it needs only its file. In
    // theChoiceComesBackEachTime the first round starts with launch off and returns to off;
    // launch(true) then changes the choice, so the second round returns to on, and two enable and
    // disable pairs are recorded.
    const std::vector<StartupCase> cases = {
        {"launchOnlyWritesItsEntry", {launch(true)}, true, false, {"entry"}, ""},
        {"launchOffRemovesIt", {launch(true), tapLaunch()}, false, false, {}, ""},
        {"alwaysOnWithLaunchOffSwitchesBoth", {alwaysOn(true)}, true, true, {"entry", "keepAlive", "unit"}, kEnable},
        {"alwaysOnWithLaunchOnRegistersTheAgentOnly",
         {launch(true), alwaysOn(true)},
         true,
         true,
         {"entry", "keepAlive", "unit"},
         kEnable},
        // Switching Always-On off gives back the choice the user had before it.
        {"alwaysOffGivesBackLaunchAtLoginOff", {alwaysOn(true), alwaysOn(false)}, false, false, {}, kEnable + kDisable},
        {"alwaysOffKeepsLaunchAtLoginTheUserChose",
         {launch(true), alwaysOn(true), alwaysOn(false)},
         true,
         false,
         {"entry"},
         kEnable + kDisable},
        {"theChoiceComesBackEachTime",
         {alwaysOn(true), alwaysOn(false), launch(true), alwaysOn(true), alwaysOn(false)},
         true,
         false,
         {"entry"},
         kEnable + kDisable + kEnable + kDisable},
        {"launchIsInertWhileAlwaysOn",
         {alwaysOn(true), launch(false), tapLaunch()},
         true,
         true,
         {"entry", "keepAlive", "unit"},
         kEnable},
        {"launchEditableAgainAfterAlwaysOff",
         {alwaysOn(true), alwaysOn(false), launch(false)},
         false,
         false,
         {},
         kEnable + kDisable},
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case keeps files, recorded calls and preferences from carrying over
        // to the next.
        StartupWorld w;
        for (const auto& step : c.steps) step(*w.model);
        EXPECT_EQ(w.model->launchAtLogin(), c.launchAtLogin);
        EXPECT_EQ(w.model->alwaysOnEnabled(), c.alwaysOn);
        EXPECT_EQ(w.files(), c.files);
        EXPECT_EQ(w.calls(), c.calls);
        EXPECT_EQ(w.model->launchAtLoginError(), QString());
        EXPECT_EQ(w.model->alwaysOnError(), QString());
        if (c.files.count("unit")) {
            // A second Ferrow started by the unit exits with this status (see
            // FerrowAppTest), so the unit never restarts it in a loop.
            const std::string unit = readText(w.unit());
            EXPECT_NE(unit.find("Restart=always\n"), std::string::npos);
            // The line break is part of the search text, so a longer number that merely begins
            // with the same digits does not match.
            EXPECT_NE(unit.find("RestartPreventExitStatus=" + std::to_string(AlwaysOnAgent::alreadyRunningExitStatus) + "\n"),
                      std::string::npos);
            EXPECT_NE(unit.find("ExecStart=\"/usr/lib/ferrow/Ferrow\" --autostart\n"), std::string::npos);
        }
    }
}

TEST(LoginItemServiceTest, EntryIsOursWithTheInstalledExecutable) {
    StartupWorld w;
    // An entry with another command is already in place. Registering has to replace its whole
    // text, not add to it or keep it.
    writeText(w.config() / "autostart" / "ferrow.desktop", "[Desktop Entry]\nExec=/tmp/evil\n");
    ferrow::app::FailureReason error;
    ASSERT_TRUE(w.login->setRegistered(true, error)) << error.logText().toStdString();
    EXPECT_EQ(readText(w.entry()),
              "[Desktop Entry]\nType=Application\nName=Ferrow\nComment=Starts Ferrow when you log in\n"
              "Exec=\"/usr/lib/ferrow/Ferrow\" --autostart\nIcon=ferrow\nTerminal=false\nNoDisplay=true\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(ferrow::test::fileMode(w.entry()), 0644u);
    EXPECT_TRUE(w.login->isRegistered());
    // No temporary file is left beside it.
    size_t entries = 0;
    // Counts everything in the folder, so a leftover under any name would raise the number above
    // one.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(w.config() / "autostart")) ++entries;
    EXPECT_EQ(entries, 1u);
    // Removing is repeatable: the second call finds no entry and still reports success.
    ASSERT_TRUE(w.login->setRegistered(false, error));
    ASSERT_TRUE(w.login->setRegistered(false, error));  // nothing left to remove
    EXPECT_FALSE(w.login->isRegistered());
}

TEST(LoginItemServiceTest, SymbolicLinksAtTheEntryPathsAreReplacedNotFollowed) {
    StartupWorld w;
    const fs::path outside = w.dir.path() / "outside.txt";
    writeText(outside, "precious");
    fs::create_directories(w.entry().parent_path());
    fs::create_symlink(outside, w.entry());
    fs::create_symlink(outside, w.keepAlive());
    // A link at the entry's path does not count as registered, even though the file it points to
    // exists.
    EXPECT_FALSE(w.login->isRegistered());

    // Always-On writes the login entry as well, so this one step meets both links. files() counts
    // regular files only, so finding all three shows that the links were replaced.
    w.model->setAlwaysOn(true);
    EXPECT_EQ(w.files(), (std::set<std::string>{"entry", "keepAlive", "unit"}));
    EXPECT_EQ(readText(outside), "precious");
    EXPECT_NE(readText(w.entry()).find("Exec=\"/usr/lib/ferrow/Ferrow\" --autostart"), std::string::npos);

    // Removal takes the link itself, never its target.
    fs::remove(w.entry());
    // The entry is a regular file by now, and a link cannot be created over an existing path,
    // hence the removal before it.
    fs::create_symlink(outside, w.entry());
    ferrow::app::FailureReason error;
    ASSERT_TRUE(w.login->setRegistered(false, error)) << error.logText().toStdString();
    // Checks the link itself. Following it would also report nothing if the target had been
    // deleted and the link left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(w.entry())));
    EXPECT_EQ(readText(outside), "precious");
}

TEST(LoginItemServiceTest, FailuresRevertTheSwitchAndShowTheError) {
    {
        StartupWorld w;
        writeText(w.config() / "autostart", "a file where the folder belongs");
        // A regular file holds the name of the autostart folder, so the folder cannot be created
        // and the switch has to go back to off.
        w.model->setLaunchAtLogin(true);
        EXPECT_FALSE(w.model->launchAtLogin());
        // The reason in the catalog's words, the system's own after it.
        EXPECT_TRUE(w.model->launchAtLoginError().startsWith(QString::fromUtf8("The folder could not be created.\n\u2066cannot create ")))
            << w.model->launchAtLoginError().toStdString();
        EXPECT_TRUE(w.log.contains("Failed to set launch at login: cannot create"));
        // The next success clears the error.
        fs::remove(w.config() / "autostart");
        // The failure left the switch off, so this toggle turns it on.
        w.model->toggleLaunchAtLogin();
        EXPECT_TRUE(w.model->launchAtLogin());
        EXPECT_EQ(w.model->launchAtLoginError(), QString());
    }
    {
        StartupWorld w;
        w.failSystemctl();
        w.model->setAlwaysOn(true);
        EXPECT_FALSE(w.model->alwaysOnEnabled());
        // Always-On switches launch at login on along with itself, so a failure has to undo both.
        EXPECT_FALSE(w.model->launchAtLogin());
        // The failing call is daemon-reload, the first one of kEnable. U+2066 and U+2069 enclose
        // the system's own text as a left-to-right run, which keeps its order inside a
        // right-to-left translation.
        EXPECT_EQ(w.model->alwaysOnError().toStdString(),
                  "The user's service manager refused the change.\n\u2066systemctl --user daemon-reload: exit status 1: "
                  "Failed to connect to bus\u2069");
        // The half-made registration is taken back: no keep-alive files stay.
        EXPECT_EQ(w.files(), std::set<std::string>{});
        EXPECT_EQ(w.model->quitProtectionEnabled(), true);
    }
}
