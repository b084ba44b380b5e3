#pragma once

#include <QObject>
#include <QStringList>
#include <chrono>
#include <future>
#include <memory>

#include "app/core/shell/AppArguments.h"
#include "platform/Logger.h"

class QQmlEngine;

namespace ferrow::shared {
class DarwinNotificationCenter;
class DebugLogService;
class SharedConfig;
}

namespace ferrow::app {

struct AppServices;
class AccountWiring;
class AdminOperations;
class AppDelegate;
class AppNotificationCenter;
class AppState;
class ColorSchemePortal;
class DaemonClient;
class DeepLinkRouter;
class DevicesWiring;
class DeveloperWiring;
class ExpertModeManager;
class HelperRunner;
class InsightsWiring;
class InstallerProbe;
class LanguageManager;
class LifecycleWiring;
class Localizer;
class LogindShutdownWatcher;
class MenuBarFlashController;
class MessageBoxQuitConfirmer;
class NetworksWiring;
class NotificationManager;
class NotificationSink;
class Palette;
class ParentalWiring;
class Preferences;
class ProtectionWiring;
class QuickAppWindows;
class SettingsWiring;
class SingleInstance;
class StatusItemHost;
class SystemNotifications;
class SystemWiring;
class TimerScheduler;

// The Ferrow process: one instance per user (a second one forwards its
// arguments and exits), the core services over the preferences in the state
// folder, the account service on the backend of the command line (or the
// build's defaults), the daemon and extension control on the support and
// run folders, the application state and the delegate's launch, the status
// item where the desktop has a tray, the main window on demand, and quitting
// through the quit policy (the menu; SIGTERM, SIGINT, logind's shutdown and
// the session manager end the session: lock and socket released,
// preferences flushed, exit status 0). Each feature's models are made by
// its wiring over the shared services. Needs a QApplication.
class FerrowApp : public QObject {
    Q_OBJECT
public:
    // How long quitting waits for a switch of the network configurations.
    static constexpr std::chrono::seconds quitSwitchLimit{10};

    FerrowApp(AppArguments arguments, QStringList rawArguments);
    ~FerrowApp() override;

    // Runs until quit; the process's exit status.
    int run();

private:
    int runSecondary();
    // Refuses a controls style the environment names (the pages need their own).
    void keepOwnControlsStyle();
    void startServices(const QString& stateDirectory, const QString& runtimeDirectory);
    void startControl(const QString& runtimeDirectory);
    // The windows, the status item and the delegate's launch over the features.
    void startShell();
    void handleArguments(const QStringList& arguments, bool forwarded);
    void shutDown();

    AppArguments arguments_;
    QStringList rawArguments_;
    platform::Logger logger_;
    // What the features' wiring builds on; filled as the services are made.
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<TimerScheduler> scheduler_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<Preferences> preferences_;
    std::unique_ptr<Localizer> localizer_;
    std::unique_ptr<LanguageManager> languages_;
    std::unique_ptr<Palette> palette_;
    std::unique_ptr<ColorSchemePortal> colorScheme_;
    std::unique_ptr<DeepLinkRouter> router_;
    std::unique_ptr<ExpertModeManager> expertMode_;
    std::unique_ptr<NotificationSink> notificationSink_;
    std::unique_ptr<NotificationManager> notifications_;
    std::unique_ptr<AccountWiring> account_;
    std::unique_ptr<DevicesWiring> devices_;
    std::unique_ptr<shared::SharedConfig> sharedConfig_;
    std::unique_ptr<shared::DarwinNotificationCenter> darwinNotifications_;
    std::unique_ptr<AppNotificationCenter> notificationCenter_;
    std::unique_ptr<MenuBarFlashController> flash_;
    std::unique_ptr<shared::DebugLogService> debugLog_;
    std::unique_ptr<DaemonClient> daemon_;
    std::unique_ptr<HelperRunner> helperRunner_;
    std::unique_ptr<SystemWiring> system_;
    std::unique_ptr<SystemNotifications> systemNotifications_;
    std::unique_ptr<AdminOperations> adminOperations_;
    std::unique_ptr<LifecycleWiring> lifecycle_;
    std::unique_ptr<ParentalWiring> parental_;
    std::unique_ptr<DeveloperWiring> developer_;
    std::unique_ptr<NetworksWiring> networks_;
    std::unique_ptr<ProtectionWiring> protection_;
    std::unique_ptr<AppState> appState_;
    std::unique_ptr<InsightsWiring> insights_;
    std::unique_ptr<SettingsWiring> settings_;
    // Results of work started here land only while this lives.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // The icon font's registration, on a thread of its own while the services start.
    std::future<bool> fontsLoaded_;
    std::unique_ptr<InstallerProbe> installer_;
    std::unique_ptr<MessageBoxQuitConfirmer> confirmer_;
    // Made first, loading the main window's types while the services start; handed to the windows.
    std::shared_ptr<QQmlEngine> windowEngine_;
    std::unique_ptr<QuickAppWindows> windows_;
    std::unique_ptr<StatusItemHost> statusItem_;
    std::unique_ptr<LogindShutdownWatcher> logind_;
    std::unique_ptr<AppDelegate> delegate_;
    int exitStatus_ = 0;
};

}  // namespace ferrow::app
