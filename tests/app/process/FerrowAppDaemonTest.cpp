/*
 * Starts a real daemon and then Ferrow on the daemon's own support and run folders, and checks
 * through Ferrow's log that the two talk to each other. The daemon must be running before Ferrow
 * starts, and the wait for the end of initialization must come before the search for the status
 * line. The test is built only when a daemon path is configured.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "support/TempDir.h"
#include "support/TestDaemon.h"
#include "support/TestProcess.h"
#include "FerrowLaunch.h"

using namespace std::chrono_literals;
using ferrow::test::changeLimit;
using ferrow::test::startLimit;

#ifdef FERROW_DAEMON_PATH

// Ferrow itself on the real daemon's temporary folders: the application
// state reads the daemon's status and version and finishes its start.
TEST(FerrowAppDaemonTest, FerrowReadsTheDaemonsStatus) {
    ferrow::test::TempDir dir;
    ferrow::test::TestDaemon daemon(dir.path() / "daemon");
    // Registers the exact executable launched below, before the daemon starts; a different path
    // here would name another client.
    daemon.allowClient(FERROW_APP_EXECUTABLE);
    ASSERT_TRUE(daemon.start()) << daemon.output();
    std::filesystem::create_directories(dir.path() / "runtime");
    std::filesystem::permissions(dir.path() / "runtime", std::filesystem::perms::owner_all);
    // The options are filled by position: arguments, environment, variables to remove, standard
    // input (empty here) and log file.
    ferrow::test::TestProcess app({{FERROW_APP_EXECUTABLE, "--state-dir", (dir.path() / "state").string(),
                                    "--support-dir", daemon.supportDir().string(), "--run-dir",
                                    daemon.runDir().string()},
                                   {{"XDG_RUNTIME_DIR", (dir.path() / "runtime").string()},
                                    {"HOME", (dir.path() / "home").string()},
                                    {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                                    {"QT_QPA_PLATFORM", "offscreen"},
                                    {"QT_QUICK_BACKEND", "software"}},
                                   {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"},
                                   {},
                                   dir.path() / "ferrow.log"});
    ASSERT_TRUE(app.waitForOutput("AppState initialization complete", startLimit)) << app.output() << daemon.output();
    EXPECT_NE(app.output().find("Daemon status: running, version "), std::string::npos) << app.output();
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(changeLimit)) << app.output();
    EXPECT_EQ(app.exitCode(), 0) << app.output();
}

#endif
