/*
 * Runs Ferrow and `ferrow-helper` against a small file tree below a temporary folder, which the
 * helper is given with `--root`. Ferrow is started first and must log that it listens; the helper
 * then looks for it in that tree and asks it to quit. Neither test signals Ferrow, so its exit has
 * to come from the helper's request. The first test uses a set runtime folder, the second the two
 * fallback folders, and both check the recorded uid and the exit status.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"
#include "FerrowLaunch.h"

using namespace std::chrono_literals;
using ferrow::test::changeLimit;
using ferrow::test::startLimit;
using ferrow::test::TestProcess;

namespace {

namespace fs = std::filesystem;

// The package's hand-off end to end: a running Ferrow publishes its socket
// and token, and `ferrow-helper ask-apps-to-quit` (as the package's scripts
// run it) makes it quit at once, without any confirmation, and records its uid.
class FerrowUpgradeHandOffTest : public ::testing::Test {
protected:
    ferrow::test::TempDir dir;
};

}  // namespace

TEST_F(FerrowUpgradeHandOffTest, AskAppsToQuitEndsARunningFerrow) {
#ifndef FERROW_HELPER_EXECUTABLE
    GTEST_SKIP() << "ferrow-helper is not built";
#else
    if (::geteuid() != 0) GTEST_SKIP() << "ferrow-helper's verbs run as root";
    // Resolving the temporary folder first means that no symbolic link is left in the leading part
    // of any path built from `root`.
    const fs::path root = fs::canonical(dir.path()) / "root";
    // The same folder is reached in two ways: Ferrow gets its full path in XDG_RUNTIME_DIR, while
    // the helper has to find it below `--root`. For root it ends in `run/user/0`.
    const fs::path runtime = root / "run/user" / std::to_string(::geteuid());
    fs::create_directories(runtime);
    fs::create_directories(root / "run/ferrow");
    fs::permissions(runtime, fs::perms::owner_all);

    TestProcess::Options options;
    // Set up by hand because the support and run folders must lie inside the tree the helper works
    // on, where `ferrowLaunch` would put them directly below `dir`.
    options.arguments = {FERROW_APP_EXECUTABLE,       "--state-dir", (dir.path() / "state").string(),
                         "--support-dir",             (root / "var/lib/ferrow").string(),
                         "--run-dir",                 (root / "run/ferrow").string()};
    options.environment = {{"XDG_RUNTIME_DIR", runtime.string()},
                           {"HOME", (dir.path() / "home").string()},
                           {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                           {"QT_QPA_PLATFORM", "offscreen"},
                           {"QT_QUICK_BACKEND", "software"}};
    options.unsetEnvironment = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP"};
    options.outputFile = dir.path() / "app.log";
    TestProcess app(options);
    ASSERT_TRUE(app.waitForOutput("Ferrow is running", startLimit)) << app.output();
    // Running and listening are separate log lines. The token and socket are inspected, and the
    // helper started, only after the second one.
    ASSERT_TRUE(app.waitForOutput("Listening on", changeLimit)) << app.output();
    const fs::path tokenFile = runtime / "ferrow/upgrade.token";
    const fs::path socket = runtime / "ferrow/upgrade.sock";
    EXPECT_EQ(ferrow::test::fileMode(tokenFile), 0600u);
    EXPECT_EQ(ferrow::test::fileMode(socket), 0600u);
    EXPECT_EQ(ferrow::test::fileMode(runtime / "ferrow"), 0700u);

    TestProcess helper({{FERROW_HELPER_EXECUTABLE, "--root", root.string(), "ask-apps-to-quit"}, {}, {}, "{}",
                        dir.path() / "helper.log"});
    ASSERT_TRUE(helper.waitForExit(changeLimit)) << helper.output();
    EXPECT_EQ(helper.exitCode(), 0) << helper.output();
    // The whole file is compared, so the uid must be recorded exactly once, as "0" and a newline.
    EXPECT_EQ(ferrow::test::readText(root / "run/ferrow/upgrade-quit-uids"), std::to_string(::geteuid()) + "\n")
        << helper.output() << app.output();

    ASSERT_TRUE(app.waitForExit(changeLimit)) << app.output();
    EXPECT_EQ(app.exitCode(), 0) << app.output();
    EXPECT_NE(app.output().find("PKG upgrade in progress - allowing quit"), std::string::npos) << app.output();
    // Looked at only after the exit, since Ferrow has to remove both itself. `symlink_status` does
    // not follow links, so even a dangling link at the socket's path would count as left behind.
    EXPECT_FALSE(fs::exists(tokenFile));
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
#endif
}

// A Ferrow started without $XDG_RUNTIME_DIR listens in Qt's
// <temp>/runtime-<name>, or, when another user made that first, in its own
// <cache>/Ferrow/runtime-<host>: ask-apps-to-quit finds it there too,
// through the account's entry (name and home), and it quits.
TEST_F(FerrowUpgradeHandOffTest, AskAppsToQuitFindsAFerrowInAFallbackRuntimeFolder) {
#ifndef FERROW_HELPER_EXECUTABLE
    GTEST_SKIP() << "ferrow-helper is not built";
#else
    if (::geteuid() != 0) GTEST_SKIP() << "ferrow-helper's verbs run as root";
    // `folder` gives each case its own tree, so nothing from the first can be found in the second.
    // `qtFolderTaken` decides both the preparation and the folder expected in the log.
    struct Case {
        const char* name;
        const char* folder;
        bool qtFolderTaken;
    };
    for (const Case& c : {Case{"Qt's folder in the temporary folder", "qt", false},
                          Case{"the application's own folder in the cache", "own", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path root = fs::canonical(dir.path()) / c.folder;
        const fs::path home = root / "home/tester";
        fs::create_directories(home);
        fs::create_directories(root / "run/ferrow");
        fs::create_directories(root / "tmp");
        fs::permissions(root / "tmp", fs::perms(01777));
        fs::create_directories(root / "etc");
        // The temporary stream is closed at the end of the statement, so the entry is complete
        // before any process starts. Its home, `/home/tester`, taken below `root`, is the folder
        // Ferrow gets as HOME.
        std::ofstream(root / "etc/passwd") << "root:x:0:0::/home/tester:/bin/sh\n";
        if (c.qtFolderTaken) {
            // Root could still write to this folder whatever its owner, so Ferrow has to turn away
            // from it because of the ownership, not because access fails.
            fs::create_directories(root / "tmp/runtime-root");
            ASSERT_EQ(::chown((root / "tmp/runtime-root").c_str(), 65534, 65534), 0);
        }

        TestProcess::Options options;
        options.arguments = {FERROW_APP_EXECUTABLE,   "--state-dir", (root / "state").string(),
                             "--support-dir",         (root / "var/lib/ferrow").string(),
                             "--run-dir",             (root / "run/ferrow").string()};
        options.environment = {{"HOME", home.string()},
                               {"TMPDIR", (root / "tmp").string()},
                               {"QT_QPA_PLATFORM", "offscreen"},
                               {"QT_QUICK_BACKEND", "software"}};
        // An inherited XDG_RUNTIME_DIR would bypass both fallbacks, and an inherited
        // XDG_CACHE_HOME would move the cache away from `.cache` below HOME, where the second case
        // expects it.
        options.unsetEnvironment = {"XDG_RUNTIME_DIR",    "XDG_CACHE_HOME", "XDG_CONFIG_HOME",     "DBUS_SESSION_BUS_ADDRESS",
                                    "DISPLAY",            "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP"};
        options.outputFile = root / "app.log";
        TestProcess app(options);
        ASSERT_TRUE(app.waitForOutput("Ferrow is running", startLimit)) << app.output();
        ASSERT_TRUE(app.waitForOutput("Listening on", changeLimit)) << app.output();
        const std::string listening = app.output();
        // Compared as the start of the logged path. The first case expects
        // `tmp/runtime-root/ferrow` below its tree; the second stops at
        // `home/tester/.cache/Ferrow/runtime-`, leaving the rest of the name open.
        const std::string expectedFolder =
            c.qtFolderTaken ? (home / ".cache/Ferrow/runtime-").string() : (root / "tmp/runtime-root/ferrow").string();
        ASSERT_NE(listening.find("Listening on " + expectedFolder), std::string::npos) << listening;

        TestProcess helper({{FERROW_HELPER_EXECUTABLE, "--root", root.string(), "ask-apps-to-quit"}, {}, {}, "{}",
                            root / "helper.log"});
        ASSERT_TRUE(helper.waitForExit(changeLimit)) << helper.output();
        EXPECT_EQ(helper.exitCode(), 0) << helper.output();
        EXPECT_EQ(ferrow::test::readText(root / "run/ferrow/upgrade-quit-uids"), "0\n") << helper.output() << app.output();
        // Waiting inside the loop makes sure this Ferrow is gone before the next case starts
        // another.
        ASSERT_TRUE(app.waitForExit(changeLimit)) << app.output();
        EXPECT_EQ(app.exitCode(), 0) << app.output();
        EXPECT_NE(app.output().find("PKG upgrade in progress - allowing quit"), std::string::npos) << app.output();
    }
#endif
}
