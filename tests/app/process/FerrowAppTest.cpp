/*
 * Checks how Ferrow processes of one user share a single running instance, and how Ferrow behaves
 * with and without a system tray. Each test launches real processes on one temporary runtime
 * folder, where the lock file and the socket let a later start find the earlier one and pass its
 * arguments on. Progress is followed through log lines, and most state checks rely on a preceding
 * wait for such a line. The helpers also check that a clean quit removes both files, while a kill
 * leaves them for the next start to deal with.
 */
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLocalSocket>
#include <QtEndian>
#include <csignal>
#include <memory>

#include "FerrowLaunch.h"
#include "app/core/shell/SingleInstance.h"
#include "app/linux/AlwaysOnAgent.h"
#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestDbusMock.h"
#include "support/TestProcess.h"
#include "support/TestSessionBus.h"

using namespace std::chrono_literals;
using ferrow::test::changeLimit;
using ferrow::test::startLimit;
using ferrow::test::TestProcess;

namespace {

class FerrowAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(runtime());
        // Restricts the folder to its owner, as a runtime directory is expected to be under the
        // XDG rules.
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
    }

    std::filesystem::path runtime() const { return dir.path() / "runtime"; }
    std::filesystem::path lockFile() const { return runtime() / "Ferrow.lock"; }
    std::filesystem::path socketFile() const { return runtime() / "Ferrow.socket"; }

    // Processes started by one fixture use the same runtime folder, so they compete for the same
    // lock and socket. The names must differ, since each names the log file of its process.
    std::unique_ptr<TestProcess> start(const std::string& name, std::vector<std::string> arguments,
                                       std::map<std::string, std::string> environment = {}) {
        TestProcess::Options options;
        options.arguments = {FERROW_APP_EXECUTABLE, "--state-dir", (dir.path() / "state").string(), "--support-dir",
                             (dir.path() / "support").string(), "--run-dir", (dir.path() / "run").string()};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment = {{"XDG_RUNTIME_DIR", runtime().string()},
                               {"HOME", (dir.path() / "home").string()},
                               {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                               {"QT_QPA_PLATFORM", "offscreen"},
                               {"QT_QUICK_BACKEND", "software"}};
        // Assignment replaces a default of the same name, which is how the tray test swaps the
        // offscreen platform for xcb; other defaults stay.
        for (auto& [k, v] : environment) options.environment[k] = v;
        // No desktop unless the test gives one (its values are set after these are removed).
        options.unsetEnvironment = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP"};
        options.outputFile = dir.path() / (name + ".log");
        return std::make_unique<TestProcess>(options);
    }

    // Use it only when no other Ferrow is left running in this fixture, since it expects the lock
    // and socket to be gone afterwards.
    void expectCleanQuit(TestProcess& process, int signalNumber) {
        process.signal(signalNumber);
        ASSERT_TRUE(process.waitForExit(changeLimit)) << process.output();
        EXPECT_EQ(process.exitCode(), 0) << process.output();
        EXPECT_FALSE(std::filesystem::exists(lockFile()));
        EXPECT_FALSE(std::filesystem::exists(socketFile()));
    }

    // Sends raw bytes to the running Ferrow as another process of the user could.
    void sendRaw(const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(socketFile().string()));
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(bytes);
        ASSERT_TRUE(socket.waitForBytesWritten(5000));
        // Holds the connection open until the server closes it or five seconds pass. The result is
        // ignored, because the tests judge the outcome by the receiver's log.
        socket.waitForDisconnected(5000);
    }

    ferrow::test::TempDir dir;
};

}  // namespace

TEST_F(FerrowAppTest, SecondInstanceHandsOverADeepLinkAndExits) {
    auto first = start("first", {});
    ASSERT_TRUE(first->waitForOutput("Ferrow is running", startLimit)) << first->output();
    // The mask keeps the group and other permission bits: mode 0600 gives 0, while 0644 would give
    // 044 and fail.
    EXPECT_EQ(ferrow::test::fileMode(socketFile()) & 077, 0u);

    // Started only after the first has reported that it is running, so which of the two gives way
    // is fixed. The next test covers the undecided case.
    auto second = start("second", {"ferrow://account"});
    ASSERT_TRUE(second->waitForExit(startLimit)) << second->output();
    EXPECT_EQ(second->exitCode(), 0) << second->output();
    EXPECT_TRUE(first->waitForOutput("Deep link path: account", changeLimit)) << first->output();
    EXPECT_FALSE(first->hasExited());
    expectCleanQuit(*first, SIGTERM);
}

TEST_F(FerrowAppTest, TwoStartedAtOnceLeaveOne) {
    auto a = start("a", {});
    auto b = start("b", {});
    // Either process may win the lock, so the test waits for whichever exits and assigns the roles
    // afterwards.
    ASSERT_TRUE(ferrow::test::waitUntil([&] { return a->hasExited() || b->hasExited(); }, startLimit))
        << a->output() << b->output();
    TestProcess& gone = a->hasExited() ? *a : *b;
    TestProcess& kept = a->hasExited() ? *b : *a;
    EXPECT_EQ(gone.exitCode(), 0) << gone.output();
    ASSERT_TRUE(kept.waitForOutput("Ferrow is running", startLimit)) << kept.output();
    EXPECT_FALSE(kept.hasExited());
    expectCleanQuit(kept, SIGTERM);
}

TEST_F(FerrowAppTest, SigtermAndSigintQuitCleanly) {
    for (int signalNumber : {SIGTERM, SIGINT}) {
        // The signal number keeps the logs apart: on Linux the rounds write app15.log and
        // app2.log. The second round also starts on the folders that the first one left after its
        // clean quit.
        auto app = start("app" + std::to_string(signalNumber), {});
        ASSERT_TRUE(app->waitForOutput("Ferrow is running", startLimit)) << app->output();
        EXPECT_TRUE(std::filesystem::exists(lockFile()));
        EXPECT_TRUE(std::filesystem::exists(socketFile()));
        expectCleanQuit(*app, signalNumber);
    }
}

TEST_F(FerrowAppTest, AfterSigkillANewStartTakesOver) {
    auto killed = start("killed", {});
    ASSERT_TRUE(killed->waitForOutput("Ferrow is running", startLimit)) << killed->output();
    killed->signal(SIGKILL);
    ASSERT_TRUE(killed->waitForExit(changeLimit));
    // SIGKILL cannot be handled, so nothing was cleaned up. These two checks confirm the stale
    // files that the next start has to cope with.
    EXPECT_TRUE(std::filesystem::exists(lockFile()));
    EXPECT_TRUE(std::filesystem::exists(socketFile()));

    auto next = start("next", {});
    ASSERT_TRUE(next->waitForOutput("Ferrow is running", startLimit)) << next->output();
    // A running log line alone would not show that the socket was taken over. A third process
    // delivering a link proves that the new instance is listening on it.
    auto forwarded = start("forwarded", {"ferrow://verify-email"});
    ASSERT_TRUE(forwarded->waitForExit(startLimit));
    EXPECT_EQ(forwarded->exitCode(), 0);
    EXPECT_TRUE(next->waitForOutput("Set destination: verifyEmail", changeLimit)) << next->output();
    expectCleanQuit(*next, SIGTERM);
}

TEST_F(FerrowAppTest, AutostartWhileRunningExitsWithTheStatusTheUnitDoesNotRestart) {
    auto first = start("first", {});
    ASSERT_TRUE(first->waitForOutput("Ferrow is running", startLimit)) << first->output();
    auto agent = start("agent", {"--autostart"});
    ASSERT_TRUE(agent->waitForExit(startLimit)) << agent->output();
    // The status the keep-alive unit names in RestartPreventExitStatus=.
    EXPECT_EQ(agent->exitCode(), ferrow::app::AlwaysOnAgent::alreadyRunningExitStatus);
    // The status must stand apart from 0, which an ordinary second start returns, and from 1, the
    // usual general failure; otherwise a unit could not single it out.
    EXPECT_NE(ferrow::app::AlwaysOnAgent::alreadyRunningExitStatus, 0);
    EXPECT_NE(ferrow::app::AlwaysOnAgent::alreadyRunningExitStatus, 1);
    EXPECT_TRUE(first->waitForOutput("Ignoring --autostart from another Ferrow", changeLimit)) << first->output();
    expectCleanQuit(*first, SIGTERM);
}

TEST_F(FerrowAppTest, ForwardedInputFromOtherProcessesIsChecked) {
    auto app = start("app", {});
    ASSERT_TRUE(app->waitForOutput("Ferrow is running", startLimit)) << app->output();

    // A frame is a four-byte little-endian length followed by that many bytes.
    QByteArray oversized(4, '\0');
    // 70000 exceeds 64 KiB, which is 65536. Only 100 bytes of body follow, so the frame can be
    // refused on its announced length but never completed.
    qToLittleEndian<quint32>(70000, oversized.data());
    ASSERT_NO_FATAL_FAILURE(sendRaw(oversized + QByteArray(100, 'x')));
    EXPECT_TRUE(app->waitForOutput("Dropped forwarded arguments: frame larger than 64 KiB", changeLimit)) << app->output();

    // The explicit size is needed because the data ends in a zero byte; taken as a C string it
    // would be 2 bytes long instead of 3.
    const QByteArray notUtf8("\xff\xfe\x00", 3);
    QByteArray header(4, '\0');
    qToLittleEndian<quint32>(notUtf8.size(), header.data());
    ASSERT_NO_FATAL_FAILURE(sendRaw(header + notUtf8));
    EXPECT_TRUE(app->waitForOutput("Dropped forwarded arguments: not UTF-8", changeLimit)) << app->output();

    // A well-formed frame mixing a web address, an option a sender may not set, and a link that is
    // accepted.
    ASSERT_NO_FATAL_FAILURE(sendRaw(ferrow::app::SingleInstance::encodeFrame(
        {"https://example.com/?token=SECRET1", "--state-dir", "/elsewhere", "ferrow://verify-email?code=SECRET2"})));
    EXPECT_TRUE(app->waitForOutput("Set destination: verifyEmail with code", changeLimit)) << app->output();
    EXPECT_TRUE(app->waitForOutput("Ignoring --state-dir from another Ferrow", changeLimit));
    EXPECT_TRUE(app->waitForOutput("Ignoring 1 unknown arguments", changeLimit));
    // Covers both marked values at once: SECRET1 in the ignored address and SECRET2 in the
    // accepted link, for which the log says only that a code was present.
    EXPECT_EQ(app->output().find("SECRET"), std::string::npos) << app->output();
    EXPECT_FALSE(app->hasExited());
    expectCleanQuit(*app, SIGTERM);
}

TEST_F(FerrowAppTest, WithoutATrayTheStatusItemIsAbsentAndFerrowRuns) {
    auto app = start("app", {});
    ASSERT_TRUE(app->waitForOutput("No system tray on this desktop: the status item is absent", startLimit))
        << app->output();
    ASSERT_TRUE(app->waitForOutput("Ferrow is running", startLimit));
    EXPECT_FALSE(app->hasExited());
    expectCleanQuit(*app, SIGTERM);
}

// Set-up done on a desktop without a tray: the user's start opens the main
// window (nothing else would show), a start at login stays out of sight
// until Ferrow is started again.
TEST_F(FerrowAppTest, WithoutATrayTheUsersStartOpensTheMainWindow) {
    std::filesystem::create_directories(dir.path() / "state");
    ferrow::test::writeText(dir.path() / "state" / "preferences.json", R"({"hasCompletedSetup": true})");
    {
        auto app = start("app", {});
        ASSERT_TRUE(app->waitForOutput("No system tray on this desktop: the status item is absent", startLimit))
            << app->output();
        ASSERT_TRUE(app->waitForOutput("Main window opened", startLimit)) << app->output();
        // The first process must quit before the login start, which would otherwise find a running
        // instance and exit.
        expectCleanQuit(*app, SIGTERM);
    }
    auto login = start("login", {"--autostart"});
    ASSERT_TRUE(login->waitForOutput("No status item, started at login: no window until Ferrow is started again",
                                     startLimit))
        << login->output();
    // Meaningful only after the wait above, when the decision not to open a window has been
    // logged. It must also precede the next start, which makes this same text appear in this log.
    EXPECT_EQ(login->output().find("Main window opened"), std::string::npos) << login->output();
    auto again = start("again", {});
    ASSERT_TRUE(again->waitForExit(startLimit)) << again->output();
    EXPECT_EQ(again->exitCode(), 0);
    ASSERT_TRUE(login->waitForOutput("Main window opened", changeLimit)) << login->output();
    expectCleanQuit(*login, SIGTERM);
}

TEST_F(FerrowAppTest, StatusItemRegistersWithTheDesktopsWatcher) {
    if (!std::filesystem::exists("/usr/bin/Xvfb") || !ferrow::test::TestSessionBus::available() ||
        !ferrow::test::TestDbusMock::available()) {
        GTEST_SKIP() << "Xvfb, dbus-daemon or python3-dbusmock is not installed";
    }
    TestProcess::Options xvfb;
    // With -displayfd 1 the server picks a free display itself and writes its number to standard
    // output, so parallel runs do not clash over a fixed one.
    xvfb.arguments = {"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"};
    xvfb.outputFile = dir.path() / "xvfb.out";
    TestProcess display(xvfb);
    ASSERT_TRUE(ferrow::test::waitUntil(
        [&] {
            // Waits for the newline as well as a digit, since a partly written number such as 1
            // out of 12 would point to the wrong display.
            const std::string out = display.output();
            return out.find_first_of("0123456789") != std::string::npos && out.find('\n') != std::string::npos;
        },
        changeLimit))
        << display.output();
    const std::string out = display.output();
    // Cuts out the first run of digits. For the output "99\n" the run starts at 0 and ends before
    // 2, giving "99", which becomes the display ":99".
    const std::string number = out.substr(out.find_first_of("0123456789"),
                                          out.find_first_not_of("0123456789", out.find_first_of("0123456789")) -
                                              out.find_first_of("0123456789"));

    ferrow::test::TestSessionBus bus(dir.path() / "bus");
    // The watcher has to own its name on the bus before Ferrow looks for a tray, so it is created
    // ahead of the launch.
    ferrow::test::TestDbusMock watcher(bus.address(), std::string(FERROW_TEST_SUPPORT_DIR) + "/status_notifier_watcher.py",
                                       "org.kde.StatusNotifierWatcher", dir.path() / "watcher.out");
    auto app = start("tray", {}, {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":" + number},
                                  {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(app->waitForOutput("Status item shown in the system tray", startLimit)) << app->output();

    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "tray-test");
    // Asks the mock for its recorded calls of one method and counts them. A failed call counts as
    // 0, so the polling below simply tries again.
    auto registrations = [&] {
        QDBusMessage call = QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                                          "org.freedesktop.DBus.Mock", "GetMethodCalls");
        call << QStringLiteral("RegisterStatusNotifierItem");
        QDBusMessage reply = connection.call(call);
        if (reply.type() != QDBusMessage::ReplyMessage) return 0;
        const QDBusArgument calls = reply.arguments().at(0).value<QDBusArgument>();
        int count = 0;
        calls.beginArray();
        while (!calls.atEnd()) {
            calls.beginStructure();
            quint64 time = 0;
            QVariantList args;
            // Each record is a timestamp and an argument list. Both are read, though neither is
            // used, to step through the structure in order.
            calls >> time >> args;
            calls.endStructure();
            ++count;
        }
        calls.endArray();
        return count;
    };
    // Polled because the log line and the call recorded by the mock come from different processes;
    // more than one registration is accepted.
    EXPECT_TRUE(ferrow::test::waitUntil([&] { return registrations() >= 1; }, changeLimit)) << app->output();
    QDBusConnection::disconnectFromBus("tray-test");
    expectCleanQuit(*app, SIGTERM);
}
