// A test launcher built from the application's delegate with stand-in
// services: quitting end to end (the quit policy, the confirmation box,
// SIGTERM, logind's shutdown) without the rest of Ferrow. Commands on
// standard input, one a line: "quit" (the menu's quit), "answer quit" or
// "answer cancel" (a button of the open confirmation), "ping" (prints pong).
// Options: --state-dir DIR, --system-bus ADDRESS, --locked (parental lock on),
// --always-on, --no-quit-protection.
#include <QApplication>
#include <QPushButton>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/SignalPipe.h"
#include "app/core/foundation/StderrLogSink.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/shell/AppDelegate.h"
#include "app/core/shell/StartupCheckManager.h"
#include "app/core/system/ExtensionHealthChecker.h"
#include "app/linux/LogindShutdownWatcher.h"
#include "app/ui/shell/MessageBoxQuitConfirmer.h"
#include "support/AppFakes.h"
#include "support/ControlWorld.h"
#include "support/DelegateHarness.h"

using namespace ferrow;

namespace {

// Prints the stand-ins' calls that the tests look for.
class LoggingUpgradeServer : public app::UpgradeServer {
public:
    // Constant, so code asking this server is told that no hand-off is under way.
    bool isUpgrading() const override { return false; }
    // Both lines go to stderr, which is not held back in a full buffer, so a test waiting for them
    // needs no flush here.
    void start() override { std::fprintf(stderr, "hand-off listener started\n"); }
    void stop() override { std::fprintf(stderr, "hand-off listener stopped\n"); }
};

// Answers before isInstallerRunning() returns, so a caller that waits for the reply is not left
// pending.
class AnsweringProbe : public app::InstallerProbe {
public:
    void isInstallerRunning(std::function<void(bool)> answer) override { answer(false); }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // With Qt's default, closing the last window, such as the confirmation box, could end the
    // event loop by itself. Here the exit has to come from the delegate, through services.exit.
    QApplication::setQuitOnLastWindowClosed(false);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    // The argument after the first `name`, or nothing when the option is absent or comes last. For
    // "--locked --state-dir /tmp/a", "--state-dir" is found at 1 and the value is taken from 2.
    auto option = [&](const QString& name) -> std::optional<QString> {
        const qsizetype at = arguments.indexOf(name);
        if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
        return arguments[at + 1];
    };
    const QString stateDir = option(QStringLiteral("--state-dir")).value_or(QStringLiteral("."));
    const std::optional<QString> systemBus = option(QStringLiteral("--system-bus"));

    app::SignalPipe signalPipe({SIGTERM, SIGINT});
    platform::Logger logger("quenmark.Tolvane2", "AppDelegate", {std::make_shared<app::StderrLogSink>()});

    // The control over scripted stand-ins; their clock is never moved, so a
    // health check would wait for ever (set-up is left incomplete: none runs).
    test::ControlWorld world;
    app::Preferences preferences(stateDir, logger);
    namespace Keys = app::PreferenceKeys;
    // Both preferences are written on each start, whether or not their flag was given, so a value
    // kept in the state directory by an earlier run does not decide this one. Without flags,
    // always-on is false and quit protection is true.
    preferences.setBool(QString::fromUtf16(Keys::alwaysOnEnabled), arguments.contains(QStringLiteral("--always-on")));
    preferences.setBool(QString::fromUtf16(Keys::quitProtectionEnabled),
                        !arguments.contains(QStringLiteral("--no-quit-protection")));
    // The fakes need a journal to append to, but nothing here reads it; this program's results
    // show only in what it prints.
    test::Journal journal;
    test::FakeBlocklistManager blocklist(journal);
    test::FakeBlocklistUpdateService updates(journal);
    test::FakeParentalLockManager lock;
    // One flag sets both enabled and locked. The delegate does not exist yet, so it starts with
    // these values instead of seeing them change.
    lock.set(arguments.contains(QStringLiteral("--locked")), arguments.contains(QStringLiteral("--locked")));
    test::FakeAppUpdateDelegate updateDelegate(journal);
    test::FakeUninstallService uninstall;
    test::FakeNotificationSink sink(journal);
    test::FakeWindowRegistry registry;
    test::FakePresenter presenter(journal, registry);
    LoggingUpgradeServer upgradeServer;
    AnsweringProbe installer;
    app::MessageBoxQuitConfirmer confirmer;
    app::ExtensionHealthChecker health(*world.extensions, *world.dns, *world.appProxy,
                                       [&] { return world.config; }, world.clock, logger);
    app::TimerScheduler scheduler;

    // The environment holds plain pointers to locals of main. They are declared before the
    // delegate, so they are destroyed after it.
    app::AppEnvironment environment;
    environment.blocklistManager = &blocklist;
    environment.blocklistUpdateService = &updates;
    environment.parentalLockManager = &lock;
    environment.appUpdateDelegate = &updateDelegate;
    environment.uninstallService = &uninstall;
    environment.wifiDetector = &world.wifi;

    // Filled by position: the order must follow the fields of Services. The callbacks left empty
    // here that this launcher needs are assigned below, before the delegate is constructed.
    app::AppDelegate::Services services{environment, preferences, scheduler, sink, upgradeServer, registry,
                                        presenter, confirmer, health, installer, *world.appProxy, nullptr,
                                        {}, {}, {}, {}, {}, nullptr};
    services.makeStartupCheckManager = [&] {
        app::StartupCheckManager::Services s{*world.extensions, *world.dns, *world.appProxy, preferences, world.clock, {}, {}, {}};
        return std::make_unique<app::StartupCheckManager>(s, logger);
    };
    // Reports success whatever is asked and leaves the failure reason untouched; the printed line
    // is the only trace of the switch.
    services.setAlwaysOnMode = [](bool enabled, app::FailureReason&) {
        std::fprintf(stderr, "keep-alive agent %s\n", enabled ? "registered" : "unregistered");
        return true;
    };
    // Makes exec() return 0 instead of ending the process on the spot, so the last log line is
    // still written and main's objects are destroyed normally.
    services.exit = [] { QCoreApplication::exit(0); };
    app::AppDelegate delegate(services, logger);

    // Both signals take the same path as logind's shutdown, requestTermination(true), whereas the
    // "quit" command goes through quitApp().
    QObject::connect(&signalPipe, &app::SignalPipe::received, [&](int number) {
        logger.info("Received signal %d", number);
        delegate.requestTermination(true);
    });
    // Stays empty without --system-bus. Declared after the delegate that its handler calls, so it
    // is destroyed first.
    std::unique_ptr<app::LogindShutdownWatcher> logind;
    if (systemBus) {
        // Connects to the bus at the given address under its own connection name, so a test can
        // supply a bus of its own instead of the machine's.
        logind = std::make_unique<app::LogindShutdownWatcher>(
            QDBusConnection::connectToBus(*systemBus, QStringLiteral("launcher-system")), logger);
        QObject::connect(logind.get(), &app::LogindShutdownWatcher::shutdownStarting,
                         [&] { delegate.requestTermination(true); });
    }
    delegate.applicationDidFinishLaunching();

    // Commands from standard input.
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t length = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        // At end of input the descriptor stays readable, so an enabled notifier would fire again
        // and again. Only the commands stop; the launcher keeps running until it is told to quit.
        if (length <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, length);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray command = pending.left(end).trimmed();
            // Removed before the command is carried out: should the command run a nested event
            // loop, this handler can be entered again and must not find the same line.
            pending.remove(0, end + 1);
            if (command == "quit") {
                delegate.quitApp();
            } else if (command == "ping") {
                std::fprintf(stderr, "pong\n");
            } else if (command.startsWith("answer ")) {
                QMessageBox* box = confirmer.box();
                if (!box) {
                    std::fprintf(stderr, "no confirmation open\n");
                    continue;
                }
                // Anything after "answer " other than exactly "quit" counts as cancel.
                const bool quit = command == "answer quit";
                for (QAbstractButton* button : box->buttons()) {
                    // Buttons are matched by role, not by label, so the wording of the box can
                    // change freely. The loop stops after the click, since that may close the box.
                    const auto role = box->buttonRole(button);
                    if ((quit && role == QMessageBox::DestructiveRole) || (!quit && role == QMessageBox::RejectRole)) {
                        button->click();
                        break;
                    }
                }
            }
        }
    });
    logger.info("launcher ready");
    const int status = QCoreApplication::exec();
    logger.info("launcher exits with %d", status);
    return status;
}
