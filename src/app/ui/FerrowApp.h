#pragma once

#include <QObject>
#include <QStringList>
#include <filesystem>
#include <memory>

#include "app/core/shell/AppArguments.h"
#include "platform/Logger.h"

class QNetworkAccessManager;
class QQmlEngine;

namespace ferrow::shared {
class DarwinNotificationCenter;
class DebugLogService;
class SharedConfig;
class StatsDatabase;
}

namespace ferrow::app {

class AccessController;
class AdminOperations;
class CategoryApplyController;
class ColorSchemePortal;
class BlocklistsNavigation;
class BlocklistsScreenModel;
class HomeTilesModel;
class ProtectionModels;
class ProtectionStatusBarModel;
class TodayStatsProvider;
class SystemNotifications;
class AccountScreenModel;
class AccountSectionsModel;
class AccountService;
class ActivityCoordinator;
class AdminUnlockManager;
class AppDelegate;
class AppDetailModelFactory;
class AppDiscoveryService;
class DaemonAppRuleService;
class InsightModels;
class AppNotificationCenter;
class MenuBarFlashController;
class AppProxyManager;
class AppState;
class AppUpdateDelegate;
class BlocklistManager;
class BlocklistUpdateService;
class BlocklistVersionModel;
class DaemonClient;
class DeveloperModeManager;
class DeveloperModels;
class DNSProxyManager;
class ExtensionBackend;
class ExtensionHealthChecker;
class ExtensionManager;
class HelperRunner;
class InstallerProbe;
class LogindShutdownWatcher;
class SystemdUnitStatusSource;
class MessageBoxQuitConfirmer;
class NEManagerOrchestrator;
class NetworkConfigurationStore;
class OnboardingManager;
class ParentalLockManager;
class PasskeySetupPromotionManager;
class InProcessNotificationCenter;
class DeviceIdentifier;
class DeviceIdentifierSource;
class DeviceService;
class QuickPasskeyPrompt;
class SoftwarePasskeyAuthenticator;
class PasskeyCoordinator;
class WebSocketManager;
class QuickAppWindows;
class UninstallService;
class UpgradeServer;
class WiFiDetector;
class WifiBackend;
class DeepLinkRouter;
class ExpertModeManager;
class LanguageManager;
class Localizer;
class NetworkClient;
class NotificationManager;
class NotificationSink;
class Palette;
class Preferences;
class SecretStore;
class SessionManager;
class SingleInstance;
class SettingsScreenModel;
class TrustedNetworksModel;
class ExceptionsModel;
class LoginItemService;
class StatusItemHost;
class TimerScheduler;

// The Ferrow process: one instance per user (a second one forwards its
// arguments and exits), the core services over the preferences in the state
// folder, the account service on the backend of the command line (or the
// build's defaults), the daemon and extension control on the support and
// run folders, the application state and the delegate's launch, the status
// item where the desktop has a tray, the main window on demand, and quitting
// through the quit policy (the menu; SIGTERM, SIGINT, logind's shutdown and
// the session manager end the session: lock and socket released,
// preferences flushed, exit status 0). Needs a QApplication.
class FerrowApp : public QObject {
    Q_OBJECT
public:
    FerrowApp(AppArguments arguments, QStringList rawArguments);
    ~FerrowApp() override;

    // Runs until quit; the process's exit status.
    int run();

private:
    int runSecondary();
    void startServices(const QString& stateDirectory, const QString& runtimeDirectory);
    void startAccount(const QString& stateDirectory);
    std::unique_ptr<UninstallService> makeUninstallService(const QString& runtimeDirectory);
    void startControl(const QString& runtimeDirectory);
    void buildWiFiDetector(const std::filesystem::path& runDir);
    // The account page's models, handed to the windows' shell.
    void makeAccountModels();
    // The settings page's model and its two sub-pages' models, handed to the shell.
    void makeSettingsModels();
    // The statistics, logs and application pages' models over the opened database.
    void makeInsightModels(std::shared_ptr<shared::StatsDatabase> database, const std::filesystem::path& supportDir);
    void handleArguments(const QStringList& arguments, bool forwarded);
    // --screenshot-dir: the main window (or the set-up window), then the popover.
    void captureWindows(const QString& directory);
    void shutDown();

    AppArguments arguments_;
    QStringList rawArguments_;
    platform::Logger logger_;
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
    std::unique_ptr<SecretStore> secretStore_;
    std::unique_ptr<SessionManager> sessionManager_;
    std::unique_ptr<AccountService> account_;
    std::unique_ptr<QNetworkAccessManager> networkManager_;
    std::unique_ptr<NetworkClient> networkClient_;
    std::unique_ptr<shared::SharedConfig> sharedConfig_;
    std::unique_ptr<shared::DarwinNotificationCenter> darwinNotifications_;
    std::unique_ptr<AppNotificationCenter> notificationCenter_;
    std::unique_ptr<MenuBarFlashController> flash_;
    std::unique_ptr<shared::DebugLogService> debugLog_;
    std::unique_ptr<DaemonClient> daemon_;
    std::unique_ptr<HelperRunner> helperRunner_;
    std::unique_ptr<ExtensionBackend> extensionBackend_;
    std::unique_ptr<NetworkConfigurationStore> networkStore_;
    std::unique_ptr<DNSProxyManager> dnsProxy_;
    std::unique_ptr<SystemdUnitStatusSource> unitStatus_;
    std::unique_ptr<AppProxyManager> appProxy_;
    std::unique_ptr<ExtensionManager> extensions_;
    std::unique_ptr<NEManagerOrchestrator> orchestrator_;
    std::unique_ptr<ExtensionHealthChecker> health_;
    std::unique_ptr<SystemNotifications> systemNotifications_;
    std::unique_ptr<AdminOperations> adminOperations_;
    std::unique_ptr<BlocklistManager> blocklist_;
    std::unique_ptr<BlocklistUpdateService> blocklistUpdates_;
    std::unique_ptr<BlocklistVersionModel> blocklistVersion_;
    std::unique_ptr<CategoryApplyController> categoryApply_;
    std::unique_ptr<BlocklistsNavigation> blocklistsNavigation_;
    std::unique_ptr<HomeTilesModel> homeTiles_;
    std::unique_ptr<BlocklistsScreenModel> blocklistsScreen_;
    std::unique_ptr<UninstallService> uninstall_;
    std::unique_ptr<UpgradeServer> upgradeServer_;
    std::unique_ptr<ParentalLockManager> parentalLock_;
    std::unique_ptr<DeveloperModeManager> developerMode_;
    std::unique_ptr<WifiBackend> wifiBackend_;
    std::unique_ptr<WiFiDetector> wifi_;
    // After the detector: gone first, so no delivery reaches a gone detector.
    std::unique_ptr<shared::DarwinNotificationCenter> notify_;
    std::unique_ptr<AppUpdateDelegate> updateDelegate_;
    std::unique_ptr<AdminUnlockManager> adminUnlock_;
    std::unique_ptr<AccessController> access_;
    std::unique_ptr<OnboardingManager> onboarding_;
    std::unique_ptr<AppState> appState_;
    std::unique_ptr<ProtectionStatusBarModel> statusBar_;
    std::unique_ptr<TodayStatsProvider> todayStats_;
    std::unique_ptr<ProtectionModels> protectionModels_;
    std::unique_ptr<AppDiscoveryService> appDiscovery_;
    std::unique_ptr<DaemonAppRuleService> appRules_;
    std::unique_ptr<AppDetailModelFactory> appDetailFactory_;
    std::unique_ptr<InsightModels> insightModels_;
    std::unique_ptr<DeveloperModels> developerModels_;
    std::unique_ptr<PasskeySetupPromotionManager> passkeyPromotion_;
    std::unique_ptr<AccountScreenModel> accountScreen_;
    std::unique_ptr<AccountSectionsModel> accountSections_;
    // The account's devices, passkeys and realtime events (made with the account service).
    std::unique_ptr<InProcessNotificationCenter> inProcessNotifications_;
    std::unique_ptr<DeviceIdentifier> deviceIdentifier_;
    std::unique_ptr<DeviceIdentifierSource> deviceIds_;
    std::unique_ptr<DeviceService> deviceService_;
    std::unique_ptr<QuickPasskeyPrompt> passkeyPrompt_;
    std::unique_ptr<SoftwarePasskeyAuthenticator> passkeyAuthenticator_;
    std::unique_ptr<PasskeyCoordinator> passkeyCoordinator_;
    std::unique_ptr<WebSocketManager> realtime_;
    std::unique_ptr<LoginItemService> loginItems_;
    std::unique_ptr<TrustedNetworksModel> trustedNetworks_;
    std::unique_ptr<ExceptionsModel> exceptions_;
    std::unique_ptr<SettingsScreenModel> settingsScreen_;
    // Results of work started here land only while this lives.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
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
