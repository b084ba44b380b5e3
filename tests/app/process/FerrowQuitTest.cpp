/*
 * Runs a launcher executable as a child process and checks what makes it quit and what holds it
 * back: the menu, SIGTERM, a shutdown signal on a bus, and the answer to the confirmation. The
 * fixture starts the process and waits for its ready line; a test then drives it through scripted
 * input, a signal or the bus. Results are read from the exit status and the log text. Where a line
 * must be missing from the log, the test looks only after the process has ended, when no more
 * output can follow.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include "support/TempDir.h"
#include "support/TestDbusMock.h"
#include "support/TestProcess.h"
#include "support/TestSessionBus.h"
#include "FerrowLaunch.h"

using namespace std::chrono_literals;
using ferrow::test::changeLimit;
using ferrow::test::TestProcess;

namespace {

class FerrowQuitTest : public ::testing::Test {
protected:
    // A launcher that never gets ready is recorded as a failure, yet its handle is still returned:
    // the fatal ASSERT macros cannot be used in a function that returns a value. `name` picks both
    // the state folder and the log, so two launches in one test need different names.
    std::unique_ptr<TestProcess> launch(const std::string& name, std::vector<std::string> arguments,
                                        std::string input = {}) {
        TestProcess::Options options;
        options.arguments = {FERROW_QUIT_LAUNCHER, "--state-dir", (dir.path() / name).string()};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment = {{"QT_QPA_PLATFORM", "offscreen"}, {"HOME", (dir.path() / "home").string()}};
        options.unsetEnvironment = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"};
        // Without a script the option stays unset instead of being set to an empty string.
        if (!input.empty()) options.standardInput = input;
        options.outputFile = dir.path() / (name + ".log");
        auto process = std::make_unique<TestProcess>(options);
        EXPECT_TRUE(process->waitForOutput("launcher ready", changeLimit)) << process->output();
        return process;
    }
    // The ASSERT leaves only this helper, so the calling test carries on after a timeout. The exit
    // code is read only once the process is known to have ended.
    static void expectExitZero(TestProcess& process) {
        ASSERT_TRUE(process.waitForExit(changeLimit)) << process.output();
        EXPECT_EQ(process.exitCode(), 0) << process.output();
    }

    ferrow::test::TempDir dir;
};

}  // namespace

// The menu's quit while the parental lock is on: refused, the launcher runs
// on; the end of the session still quits it.
TEST_F(FerrowQuitTest, MenuQuitWithTheLockOnKeepsRunning) {
    // The ping comes after the quit in the script, so "pong" shows that the launcher got past the
    // quit command and still answers. Checking `hasExited` without that wait could pass before the
    // quit was even handled.
    auto app = launch("locked", {"--locked"}, "quit\nping\n");
    ASSERT_TRUE(app->waitForOutput("pong", changeLimit)) << app->output();
    EXPECT_NE(app->output().find("Quit blocked: parental controls are locked"), std::string::npos);
    EXPECT_FALSE(app->hasExited());
    app->signal(SIGTERM);
    expectExitZero(*app);
    EXPECT_NE(app->output().find("System shutdown/logout detected - allowing quit"), std::string::npos);
}

// SIGTERM ends the session: no confirmation, exit status 0.
TEST_F(FerrowQuitTest, SigtermQuitsWithoutConfirmation) {
    auto app = launch("sigterm", {});
    app->signal(SIGTERM);
    expectExitZero(*app);
    EXPECT_EQ(app->output().find("Quit protection active"), std::string::npos);
    EXPECT_NE(app->output().find("hand-off listener stopped"), std::string::npos);
}

// logind's PrepareForShutdown(true): the launcher quits even in always-on
// mode, and leaves the keep-alive agent registered.
TEST_F(FerrowQuitTest, LogindShutdownQuitsAndKeepsTheAgent) {
    if (!ferrow::test::TestSessionBus::available() || !ferrow::test::TestDbusMock::available()) {
        GTEST_SKIP() << "dbus-daemon or python3-dbusmock missing";
    }
    // The bus and the mock must be up before the launcher, which is given the bus address on its
    // command line.
    ferrow::test::TestSessionBus bus(dir.path() / "bus");
    ferrow::test::TestDbusMock logind(bus.address(), "logind", QStringLiteral("org.freedesktop.login1"),
                                      dir.path() / "logind.out");
    auto app = launch("logind", {"--always-on", "--system-bus", bus.address()});
    // No wait is needed, but the agent must be registered before the ready line that `launch`
    // waited for.
    EXPECT_NE(app->output().find("keep-alive agent registered"), std::string::npos);
    // Has the mock emit the signal with one boolean argument, True. The bus address follows the
    // script on the command line, so Python sees it as `sys.argv[1]`.
    TestProcess sender({{FERROW_SYSTEM_PYTHON3, "-c",
                       "import dbus,sys\n"
                       "b = dbus.bus.BusConnection(sys.argv[1])\n"
                       "o = b.get_object('org.freedesktop.login1', '/org/freedesktop/login1')\n"
                       "o.EmitSignal('org.freedesktop.login1.Manager', 'PrepareForShutdown', 'b', [True],"
                       " dbus_interface='org.freedesktop.DBus.Mock')\n",
                       bus.address()},
                      {{"PYTHONDONTWRITEBYTECODE", "1"}},
                      {"PYTHONPATH", "PYTHONHOME"},
                      {},
                      dir.path() / "emit.out"});
    ASSERT_TRUE(sender.waitForExit(changeLimit));
    EXPECT_EQ(sender.exitCode(), 0) << sender.output();
    // The test sends no SIGTERM here, so only the bus signal can account for the exit.
    expectExitZero(*app);
    const std::string out = app->output();
    EXPECT_NE(out.find("System shutdown/logout detected - allowing quit"), std::string::npos) << out;
    EXPECT_EQ(out.find("keep-alive agent unregistered"), std::string::npos) << out;
}

// Quit protection: "Cancel" keeps the launcher running, "Quit" ends it with
// status 0 after the hand-off listener has stopped.
TEST_F(FerrowQuitTest, ConfirmationDecides) {
    auto cancelled = launch("cancel", {}, "quit\nanswer cancel\nping\n");
    ASSERT_TRUE(cancelled->waitForOutput("pong", changeLimit)) << cancelled->output();
    EXPECT_NE(cancelled->output().find("Quit confirmation: user chose cancel"), std::string::npos)
        << cancelled->output();
    EXPECT_FALSE(cancelled->hasExited());

    auto quit = launch("quit", {}, "quit\nanswer quit\n");
    expectExitZero(*quit);
    const std::string out = quit->output();
    // The offsets of the three lines stand for their order in time. Each must be found first: a
    // missing last line would give npos, the largest size_t, and the comparison below would still
    // pass.
    const size_t chosen = out.find("Quit confirmation: user chose quit");
    const size_t stopped = out.find("hand-off listener stopped");
    const size_t exits = out.find("launcher exits with 0");
    ASSERT_NE(chosen, std::string::npos) << out;
    ASSERT_NE(stopped, std::string::npos) << out;
    ASSERT_NE(exits, std::string::npos) << out;
    EXPECT_LT(chosen, stopped);
    EXPECT_LT(stopped, exits);
}
