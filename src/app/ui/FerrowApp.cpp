#include "app/ui/FerrowApp.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QFileInfo>
#include <QDir>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QQuickWindow>
#include <QSessionManager>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <unistd.h>

#include "app/core/account/AccessController.h"
#include "app/core/account/AccountForm.h"
#include "app/core/account/AccountScreenModel.h"
#include "app/core/account/AccountSectionsModel.h"
#include "app/core/account/AccountService.h"
#include "app/core/account/BackendEndpoint.h"
#include "app/core/account/NetworkClient.h"
#include "app/core/account/RequestSigner.h"
#include "app/core/account/SessionManager.h"
#include "app/core/daemon/DaemonClient.h"
#include "app/core/developer/DeveloperScreenModel.h"
#include "app/core/developer/DeveloperToolsModel.h"
#include "app/core/developer/StoredDeveloperModeManager.h"
#include "app/core/devices/DeviceIdentifier.h"
#include "app/core/devices/DeviceIdentifierSource.h"
#include "app/core/devices/DeviceService.h"
#include "app/core/devices/PasskeyCoordinator.h"
#include "app/core/devices/PasskeySetupPromotionManager.h"
#include "app/core/devices/SoftwarePasskeyAuthenticator.h"
#include "app/core/devices/WebSocketManager.h"
#include "app/core/foundation/AppLanguage.h"
#include "app/core/foundation/AppVersion.h"
#include "app/core/foundation/BackgroundWork.h"
#include "app/core/foundation/LanguageManager.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/RuntimeDirectory.h"
#include "app/core/foundation/SecretStore.h"
#include "app/core/foundation/SignalPipe.h"
#include "app/core/foundation/StderrLogSink.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/insights/AppDetailModelFactory.h"
#include "app/core/insights/AppDiscoveryService.h"
#include "app/core/insights/DaemonAppRuleService.h"
#include "app/core/insights/QueryLogsViewModel.h"
#include "app/core/insights/StatsViewModel.h"
#include "app/core/insights/TodayStatsProvider.h"
#include "app/core/lifecycle/AppUninstallService.h"
#include "app/core/lifecycle/FeedAppUpdater.h"
#include "app/core/lifecycle/FeedUpdateDelegate.h"
#include "app/core/lifecycle/LocalUpgradeServer.h"
#include "app/core/lifecycle/OnboardingManager.h"
#include "app/core/lifecycle/SetupWizardModel.h"
#include "app/core/networks/NetworkWiFiDetector.h"
#include "app/core/networks/TrustedNetworkCalls.h"
#include "app/core/networks/TrustedNetworksModel.h"
#include "app/core/notifications/AppNotificationCenter.h"
#include "app/core/notifications/DarwinSystemNotifications.h"
#include "app/core/notifications/InProcessNotificationCenter.h"
#include "app/core/notifications/NotificationManager.h"
#include "app/core/notifications/NullNotificationSink.h"
#include "app/core/parental/AdminUnlockManager.h"
#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/parental/ParentalDaemon.h"
#include "app/core/parental/UnlockPadModel.h"
#include "app/core/protection/BlocklistsNavigation.h"
#include "app/core/protection/BlocklistsScreenModel.h"
#include "app/core/protection/CategoryApplyController.h"
#include "app/core/protection/DaemonBlocklistManager.h"
#include "app/core/protection/DaemonBlocklistUpdateService.h"
#include "app/core/protection/ExceptionsModel.h"
#include "app/core/protection/HomeTilesModel.h"
#include "app/core/protection/InstalledBlocklistVersionModel.h"
#include "app/core/protection/ProtectionStatusBarModel.h"
#include "app/core/settings/ExpertModeManager.h"
#include "app/core/settings/SettingsScreenModel.h"
#include "app/core/shell/ActivityCoordinator.h"
#include "app/core/shell/AppDelegate.h"
#include "app/core/shell/AppEnvironment.h"
#include "app/core/shell/AppState.h"
#include "app/core/shell/DeepLinkRouter.h"
#include "app/core/shell/MenuBarFlashController.h"
#include "app/core/shell/ShellModel.h"
#include "app/core/shell/SidebarDestination.h"
#include "app/core/shell/SingleInstance.h"
#include "app/core/shell/StartupCheckManager.h"
#include "app/core/shell/SurfaceModel.h"
#include "app/core/shell/ToastModel.h"
#include "app/core/system/AppProxyManager.h"
#include "app/core/system/DNSProxyManager.h"
#include "app/core/system/ExtensionHealthChecker.h"
#include "app/core/system/ExtensionManager.h"
#include "app/core/system/NEManagerOrchestrator.h"
#include "app/linux/AdminOperations.h"
#include "app/linux/AlwaysOnAgent.h"
#include "app/linux/ColorSchemePortal.h"
#include "app/linux/DbusNotificationSink.h"
#include "app/linux/HelperExtensionBackend.h"
#include "app/linux/HelperNetworkConfigurationStore.h"
#include "app/linux/HelperRunner.h"
#include "app/linux/LoginItemService.h"
#include "app/linux/LogindShutdownWatcher.h"
#include "app/linux/NetworkManagerWifiBackend.h"
#include "app/linux/ProcInstallerProbe.h"
#include "app/linux/SecretStoreFactory.h"
#include "app/linux/SystemdUnitStatusSource.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "app/ui/developer/DeveloperModels.h"
#include "app/ui/devices/QuickPasskeyPrompt.h"
#include "app/ui/insights/InsightModels.h"
#include "app/ui/protection/ProtectionModels.h"
#include "app/ui/shell/InterfaceLanguage.h"
#include "app/ui/shell/MessageBoxQuitConfirmer.h"
#include "app/ui/shell/QuickAppWindows.h"
#include "app/ui/shell/TrayStatusItemHost.h"
#include "app/ui/shell/WindowScreenshot.h"
#include "platform/SyslogSink.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/DebugLogService.h"
#include "shared/Localization.h"
#include "shared/SharedConfig.h"
#include "shared/StatsDatabase.h"
#include "shared/TolvaneDaemonXPC.h"
#include "shared/UpdateSignature.h"

namespace ferrow::app {

namespace Keys = PreferenceKeys;

namespace {

platform::Logger makeLogger() {
    return platform::Logger("quenmark.Tolvane2", "Ferrow",
                            {std::make_shared<platform::SyslogSink>(), std::make_shared<StderrLogSink>()});
}

// The package's install folder: only its copy updates itself.
constexpr const char* packageFolder = "/usr/lib/ferrow";

std::filesystem::path installFolder(const AppArguments& arguments) {
    return arguments.installDirectory.value_or(QString::fromLatin1(packageFolder)).toStdString();
}

// ferrow-helper of the install folder; as root already, without pkexec.
HelperRunner::Options helperOptions(const AppArguments& arguments) {
    HelperRunner::Options options;
    options.helper = installFolder(arguments) / "ferrow-helper";
    options.elevate = ::geteuid() != 0;
    return options;
}

}  // namespace

FerrowApp::FerrowApp(AppArguments arguments, QStringList rawArguments)
    : arguments_(std::move(arguments)), rawArguments_(std::move(rawArguments)), logger_(makeLogger()) {}

FerrowApp::~FerrowApp() { shutDown(); }

int FerrowApp::run() {
    // Installed first, so a signal during start-up still ends cleanly.
    SignalPipe signalPipe({SIGTERM, SIGINT});
    connect(&signalPipe, &SignalPipe::received, this, [this](int number) {
        logger_.info("Received signal %d: quitting", number);
        // The end of the session: allowed whatever the quit protection says.
        if (delegate_) {
            delegate_->requestTermination(true);
        } else {
            QCoreApplication::quit();
        }
    });

    const QString runtimeDirectory = RuntimeDirectory::locate(logger_.withCategory("RuntimeDirectory"));
    if (runtimeDirectory.isEmpty()) return 1;
    scheduler_ = std::make_unique<TimerScheduler>();
    instance_ = std::make_unique<SingleInstance>(runtimeDirectory, *scheduler_, logger_.withCategory("SingleInstance"));
    switch (instance_->claim()) {
        case SingleInstance::Role::failed: return 1;
        case SingleInstance::Role::secondary: return runSecondary();
        case SingleInstance::Role::primary: break;
    }
    const QString stateDirectory = arguments_.stateDirectory.value_or(
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    startServices(stateDirectory, runtimeDirectory);
    logger_.info("Ferrow is running (state in %s)", qPrintable(stateDirectory));
    if (arguments_.screenshotDirectory) {
        QTimer::singleShot(0, this, [this] { captureWindows(*arguments_.screenshotDirectory); });
    }
    QCoreApplication::exec();
    logger_.info("Ferrow quits");
    shutDown();
    return exitStatus_;
}

int FerrowApp::runSecondary() {
    const bool autostart = arguments_.autostart;
    instance_->forward(rawArguments_, [this, autostart](bool delivered) {
        if (delivered) logger_.info("Another Ferrow is running: arguments handed over");
        // Started by the keep-alive unit: a status the unit does not restart on.
        QCoreApplication::exit(autostart ? AlwaysOnAgent::alreadyRunningExitStatus : (delivered ? 0 : 1));
    });
    const int status = QCoreApplication::exec();
    instance_.reset();
    return status;
}

void FerrowApp::startServices(const QString& stateDirectory, const QString& runtimeDirectory) {
    // Loaded meanwhile on other threads: the TLS backend (its plugin and
    // OpenSSL, asked for by the account's endpoint), the fonts and the main
    // window's QML types.
    BackgroundWork::threadPool()([] {
        QSslConfiguration::defaultConfiguration();
        return std::function<void()>([] {});
    });
    AppFonts::setDefaultFont();
    BackgroundWork::run<bool>(BackgroundWork::threadPool(), alive_, std::function<bool()>(&AppFonts::load),
                              std::function<void(bool)>([this](bool loaded) {
                                  if (!loaded) logger_.warning("The Material Icons font is missing: symbols are not drawn");
                              }));
    windowEngine_ = QuickAppWindows::loadingEngine();
    preferences_ = std::make_unique<Preferences>(stateDirectory, logger_.withCategory("Preferences"));

    // Language: the texts, the platform lookup and the locale follow the
    // chosen language, from the start and at once on a change.
    const QStringList systemLanguages = QLocale::system().uiLanguages();
    shared::Localization::shared().setPreferredLanguages(
        [&] {
            std::vector<std::string> tags;
            for (const QString& tag : systemLanguages) tags.push_back(tag.toStdString());
            return tags;
        }());
    localizer_ = std::make_unique<Localizer>(QString::fromLatin1(Localizer::defaultDirectory),
                                             logger_.withCategory("Localizer"));
    languages_ = std::make_unique<LanguageManager>(*preferences_, systemLanguages);
    InterfaceLanguage::apply(*languages_, *localizer_);
    connect(languages_.get(), &LanguageManager::languageDidChange, this, [this] {
        InterfaceLanguage::apply(*languages_, *localizer_);
        if (windows_) windows_->retranslate();
    });

    palette_ = std::make_unique<Palette>(nullptr);
    Palette::setShared(palette_.get());
    // Light or dark as stored, else as the desktop prefers, followed live.
    QDBusConnection session = QDBusConnection::sessionBus();
    colorScheme_ = std::make_unique<ColorSchemePortal>(session, logger_.withCategory("Appearance"));
    auto applyAppearance = [this] {
        const QString darkKey = QString::fromUtf16(Keys::darkAppearance);
        const std::optional<bool> stored =
            preferences_->contains(darkKey) ? std::optional<bool>(preferences_->flag(darkKey)) : std::nullopt;
        palette_->setDark(darkAppearance(stored, colorScheme_->colorScheme()));
        palette_->setReduceMotion(preferences_->flag(QString::fromUtf16(Keys::reduceMotion)));
    };
    applyAppearance();
    connect(preferences_.get(), &Preferences::changed, this, applyAppearance);
    connect(colorScheme_.get(), &ColorSchemePortal::colorSchemeChanged, this, applyAppearance);
    colorScheme_->start();

    router_ = std::make_unique<DeepLinkRouter>(logger_.withCategory("DeepLinkRouter"));
    expertMode_ = std::make_unique<ExpertModeManager>(*preferences_);

    if (session.isConnected()) {
        notificationSink_ = std::make_unique<DbusNotificationSink>(session, logger_.withCategory("NotificationManager"));
    } else {
        notificationSink_ = std::make_unique<NullNotificationSink>();
    }
    notifications_ = std::make_unique<NotificationManager>(*preferences_, *notificationSink_, *localizer_,
                                                           logger_.withCategory("NotificationManager"));

    startAccount(stateDirectory);
    startControl(runtimeDirectory);

    connect(instance_.get(), &SingleInstance::argumentsReceived, this,
            [this](const QStringList& arguments) { handleArguments(arguments, true); });
    handleArguments(rawArguments_, false);
}

void FerrowApp::startControl(const QString& runtimeDirectory) {
    const std::filesystem::path supportDir = arguments_.supportDirectory.value_or(QStringLiteral("/var/lib/ferrow")).toStdString();
    const std::filesystem::path runDir = arguments_.runDirectory.value_or(QStringLiteral("/run/ferrow")).toStdString();
    sharedConfig_ = std::make_unique<shared::SharedConfig>(supportDir, logger_.withCategory("SharedConfig"));
    // The process's one notification centre; without a watchable notify
    // folder nothing arrives and the screens re-read on opening.
    // The daemon makes the folder; the application never does.
    std::error_code missing;
    if (std::filesystem::is_directory(runDir / "notify", missing)) {
        try {
            darwinNotifications_ = std::make_unique<shared::DarwinNotificationCenter>(
                runDir, platform::Logger("quenmark.tolvanemac", "DarwinNotifications"));
        } catch (const std::exception& error) {
            logger_.warning("Notifications between processes are not followed: %s", error.what());
        }
    } else {
        logger_.info("No notification folder in %s: notifications between processes are not followed",
                     runDir.c_str());
    }
    notificationCenter_ = std::make_unique<AppNotificationCenter>(darwinNotifications_.get());
    debugLog_ = std::make_unique<shared::DebugLogService>(*sharedConfig_,
                                                          platform::Logger("quenmark.tolvanemac", "DebugLog"));
    daemon_ = std::make_unique<DaemonClient>(shared::TolvaneDaemonXPC::socketPath(runDir), *scheduler_,
                                             logger_.withCategory("DaemonClient"));
    helperRunner_ = std::make_unique<HelperRunner>(helperOptions(arguments_), *scheduler_, logger_.withCategory("Helper"));
    extensionBackend_ = std::make_unique<HelperExtensionBackend>(*helperRunner_, logger_.withCategory("ExtensionManager"));
    networkStore_ = std::make_unique<HelperNetworkConfigurationStore>(*helperRunner_, logger_.withCategory("NetworkConfiguration"));
    dnsProxy_ = std::make_unique<DNSProxyManager>(*networkStore_, *scheduler_, logger_.withCategory("DNSProxyManager"),
                                                  debugLog_.get());
    // The content filter's unit state lives on the system bus (the one given for tests and the demo).
    unitStatus_ = std::make_unique<SystemdUnitStatusSource>(
        arguments_.systemBus ? QDBusConnection::connectToBus(*arguments_.systemBus, QStringLiteral("ferrow-system"))
                             : QDBusConnection::systemBus(),
        QString::fromLatin1(SystemdUnitStatusSource::contentFilterUnit), logger_.withCategory("AppProxyManager"));
    appProxy_ = std::make_unique<AppProxyManager>(*networkStore_, *scheduler_, logger_.withCategory("AppProxyManager"),
                                                  debugLog_.get(), unitStatus_.get());
    ExtensionManager::Options extensionOptions;
    extensionOptions.applicationPath = QCoreApplication::applicationFilePath();
    extensionOptions.installDirectory = QString::fromStdString(installFolder(arguments_).string());
    extensions_ = std::make_unique<ExtensionManager>(extensionOptions, *extensionBackend_, *dnsProxy_, *preferences_,
                                                     *scheduler_, logger_.withCategory("ExtensionManager"));
    NEManagerOrchestrator::Options orchestration;
    orchestration.readConfig = [this] { return sharedConfig_->readConfig(); };
    orchestration.flushDNSCache = [] {};
    orchestrator_ = std::make_unique<NEManagerOrchestrator>(orchestration, *dnsProxy_, *appProxy_, *networkStore_,
                                                            *preferences_, logger_.withCategory("NEManagerOrchestrator"));
    health_ = std::make_unique<ExtensionHealthChecker>(*extensions_, *dnsProxy_, *appProxy_,
                                                       [this] { return sharedConfig_->readConfig(); }, *scheduler_,
                                                       logger_.withCategory("ExtensionHealthChecker"));

    uninstall_ = makeUninstallService(runtimeDirectory);
    upgradeServer_ = std::make_unique<LocalUpgradeServer>(
        LocalUpgradeServer::Options{runtimeDirectory,
                                    [this] {
                                        if (delegate_) delegate_->requestTermination(false);
                                    }},
        *scheduler_, logger_.withCategory("UpgradeServer"));
    parentalLock_ = std::make_unique<DaemonParentalLockManager>(ParentalDaemon::over(*daemon_), *preferences_,
                                                                logger_.withCategory("ParentalLockManager"));
    StoredDeveloperModeManager::Hooks developerHooks;
    developerHooks.updateServiceRunning = [this] {
        return blocklistUpdates_ && static_cast<DaemonBlocklistUpdateService*>(blocklistUpdates_.get())->isRunning();
    };
    developerHooks.rescheduleUpdateTimer = [this] {
        static_cast<DaemonBlocklistUpdateService*>(blocklistUpdates_.get())->scheduleCheckTimer();
    };
    developerHooks.clearIconOverride = [this] {
        if (delegate_) delegate_->setMenuBarIconOverride(std::nullopt);
    };
    auto developerMode = std::make_unique<StoredDeveloperModeManager>(*preferences_, scheduler_->clock(),
                                                                      std::move(developerHooks), std::cout);
    developerMode->followLock(*parentalLock_);
    developerMode_ = std::move(developerMode);
    buildWiFiDetector(runDir);

    // The blocklist side: the daemon first, the administrator-authorised helper when it cannot be reached.
    systemNotifications_ = std::make_unique<DarwinSystemNotifications>(runDir, logger_.withCategory("SystemNotifications"));
    adminOperations_ = std::make_unique<AdminOperations>(*helperRunner_, logger_.withCategory("AdminOperations"));
    auto blocklistServices = DaemonBlocklistManager::daemonServices(*daemon_);
    blocklistServices.setFilteringWithAuth = [this](bool enabled, std::function<void(std::optional<AdminError>)> done) {
        if (enabled) {
            adminOperations_->enableFilteringWithAuth(std::move(done));
        } else {
            adminOperations_->disableFilteringWithAuth(std::move(done));
        }
    };
    blocklistServices.followFilteringState = [this](bool enabled) {
        if (enabled) {
            orchestrator_->enableManagersInBackground();
        } else {
            orchestrator_->disableManagersInBackground();
        }
    };
    blocklist_ = std::make_unique<DaemonBlocklistManager>(blocklistServices, *sharedConfig_, supportDir, *notifications_,
                                                          *localizer_, systemNotifications_.get(),
                                                          logger_.withCategory("BlocklistManager"));
    blocklistUpdates_ = std::make_unique<DaemonBlocklistUpdateService>(
        DaemonBlocklistUpdateService::Services{
            [this](bool force, std::function<void(DaemonAck)> done) { daemon_->triggerBlocklistUpdate(force, std::move(done)); },
            *sharedConfig_, *preferences_, *scheduler_, *notifications_, systemNotifications_.get(), wifi_.get()},
        supportDir, logger_.withCategory("BlocklistUpdateService"));
    blocklistVersion_ = std::make_unique<InstalledBlocklistVersionModel>(*sharedConfig_, supportDir);
    CategoryApplyController::Services applyServices;
    applyServices.setEnabledCategories = [this](const QStringList& keys, std::function<void(DaemonAck)> done) {
        daemon_->setEnabledCategories(keys, std::nullopt, std::nullopt, std::move(done));
    };
    applyServices.updateCategoriesWithAuth = [this](const QStringList& keys, std::function<void(std::optional<AdminError>)> done) {
        adminOperations_->updateCategoriesWithAuth(keys, std::nullopt, std::move(done));
    };
    categoryApply_ = std::make_unique<CategoryApplyController>(applyServices, systemNotifications_.get(),
                                                               logger_.withCategory("CategoryApply"));
    blocklistsNavigation_ = std::make_unique<BlocklistsNavigation>();
    homeTiles_ = std::make_unique<HomeTilesModel>(
        HomeTilesModel::Services{*sharedConfig_, *preferences_, *categoryApply_, blocklistVersion_.get(),
                                 parentalLock_.get(), notifications_.get(), localizer_.get(), blocklist_.get(),
                                 blocklistUpdates_.get(), wifi_.get(), blocklistsNavigation_.get()},
        logger_.withCategory("HomeTiles"));
    blocklistsScreen_ = std::make_unique<BlocklistsScreenModel>(
        BlocklistsScreenModel::Services{*sharedConfig_, *preferences_, *categoryApply_, *blocklistVersion_,
                                        blocklist_.get(), parentalLock_.get(), notifications_.get(),
                                        blocklistsNavigation_.get(), blocklistUpdates_.get(), localizer_.get()},
        logger_.withCategory("BlocklistsScreen"));
    updateDelegate_ = std::make_unique<FeedUpdateDelegate>(
        [this](const QString& version, qint64 build) {
            if (notifications_) notifications_->sendUpdateAvailableNotification(version, build);
        },
        logger_.withCategory("AppUpdate"));
    adminUnlock_ = std::make_unique<AdminUnlockManager>(&AdminOperations::isCurrentUserAdmin,
                                                        logger_.withCategory("AdminUnlockManager"));
    access_ = std::make_unique<AccessController>(*sessionManager_, logger_.withCategory("AccessController"));
    onboarding_ = std::make_unique<OnboardingManager>(*preferences_, *access_, *localizer_);

    AppState::Options stateOptions;
    stateOptions.configPath = sharedConfig_->configURL();
    stateOptions.daemonExecutable = installFolder(arguments_) / "FerrowDaemon";
    appState_ = std::make_unique<AppState>(
        stateOptions,
        AppState::Services{*extensions_, *dnsProxy_, *orchestrator_, *daemon_, *wifi_, *blocklist_, *preferences_,
                           *scheduler_, debugLog_.get()},
        platform::Logger("quenmark.tolvanemac", "AppState",
                         {std::make_shared<platform::SyslogSink>(), std::make_shared<StderrLogSink>()}));

    ProtectionStatusBarModel::Sources barSources;
    barSources.blocklist = blocklist_.get();
    barSources.lock = parentalLock_.get();
    barSources.wifi = wifi_.get();
    barSources.updates = blocklistUpdates_.get();
    barSources.scheduler = scheduler_.get();
    barSources.localizer = localizer_.get();
    statusBar_ = std::make_unique<ProtectionStatusBarModel>(barSources);
    statusBar_->bindAppState(*appState_);
    if (account_) statusBar_->bindAccount(*account_);
    // The statistics database, one instance for every reader, opened on a
    // worker: by the first read of today's figures or right below,
    // whichever comes first (opening can wait seconds for a writer's lock).
    struct StatsSource {
        std::mutex mutex;
        std::shared_ptr<shared::StatsDatabase> database;
    };
    auto stats = std::make_shared<StatsSource>();
    const platform::Logger statsLogger = logger_.withCategory("StatsDatabase");
    std::function<std::shared_ptr<shared::StatsDatabase>()> openStats = [stats, supportDir, statsLogger] {
        std::lock_guard lock(stats->mutex);
        if (!stats->database) {
            // A reader: the writers own the file; the application never changes one it cannot read.
            stats->database = std::make_shared<shared::StatsDatabase>(
                supportDir, statsLogger, std::chrono::system_clock::now, shared::StatsDatabase::defaultQueryLogRowLimit,
                shared::StatsDatabase::Role::reader);
        }
        return stats->database;
    };
    todayStats_ = std::make_unique<TodayStatsProvider>([openStats] { return openStats()->getTodayStats(); },
                                                       *scheduler_);
    // The statistics, logs and application pages: their models once the database is open.
    insightModels_ = std::make_unique<InsightModels>(nullptr);
    InsightModels::setShared(insightModels_.get());
    developerModels_ = std::make_unique<DeveloperModels>(nullptr);
    DeveloperModels::setShared(developerModels_.get());
    developerModels_->setMakers({[this, supportDir](QObject* owner) -> QObject* {
                                     return new DeveloperScreenModel(
                                         DeveloperScreenModel::Services{
                                             *daemon_, *sharedConfig_, *scheduler_, supportDir, developerMode_.get(),
                                             blocklistVersion_.get(),
                                             static_cast<DaemonBlocklistUpdateService*>(blocklistUpdates_.get()),
                                             parentalLock_.get(), [this] { return delegate_.get(); }},
                                         owner);
                                 },
                                 [this](QObject* owner) -> QObject* {
                                     DeveloperToolsModel::Services tools(*preferences_);
                                     tools.localizer = localizer_.get();
                                     tools.account = account_.get();
                                     tools.session = sessionManager_.get();
                                     tools.access = access_.get();
                                     tools.onboarding = onboarding_.get();
                                     tools.wifi = wifi_.get();
                                     tools.dnsProxy = dnsProxy_.get();
                                     tools.appProxy = appProxy_.get();
                                     tools.lock = parentalLock_.get();
                                     return new DeveloperToolsModel(std::move(tools), owner);
                                 }});
    AppDiscoveryService::Options discoveryOptions;
    discoveryOptions.supportDir = supportDir;
    appDiscovery_ = std::make_unique<AppDiscoveryService>(discoveryOptions, logger_.withCategory("AppDiscovery"));
    appRules_ = std::make_unique<DaemonAppRuleService>(*daemon_);
    BackgroundWork::run<std::shared_ptr<shared::StatsDatabase>>(
        BackgroundWork::threadPool(), alive_, openStats,
        [this, supportDir](std::shared_ptr<shared::StatsDatabase> database) {
            makeInsightModels(std::move(database), supportDir);
        });
    protectionModels_ = std::make_unique<ProtectionModels>(nullptr);
    protectionModels_->homeTiles = homeTiles_.get();
    protectionModels_->todayStats = todayStats_.get();
    protectionModels_->blocklistsScreen = blocklistsScreen_.get();
    protectionModels_->statusBar = statusBar_.get();
    protectionModels_->blocklistManager = blocklist_.get();
    protectionModels_->parentalLockManager = parentalLock_.get();
    protectionModels_->notificationManager = notifications_.get();
    protectionModels_->makeUnlockPad = [this](QObject* owner) -> QObject* {
        auto* lock = qobject_cast<DaemonParentalLockManager*>(parentalLock_.get());
        return lock ? new UnlockPadModel(*lock, *scheduler_, UnlockPadModel::defaultMinPinLength, owner) : nullptr;
    };
    ProtectionModels::setShared(protectionModels_.get());

    AppEnvironment environment;
    environment.appState = appState_.get();
    environment.blocklistManager = blocklist_.get();
    environment.blocklistUpdateService = blocklistUpdates_.get();
    environment.blocklistVersionModel = blocklistVersion_.get();
    environment.uninstallService = uninstall_.get();
    environment.notificationManager = notifications_.get();
    environment.adminUnlockManager = adminUnlock_.get();
    environment.deepLinkRouter = router_.get();
    environment.accountService = account_.get();
    environment.webSocketManager = realtime_.get();
    environment.daemonClient = daemon_.get();
    environment.parentalLockManager = parentalLock_.get();
    environment.developerModeManager = developerMode_.get();
    environment.expertModeManager = expertMode_.get();
    environment.languageManager = languages_.get();
    environment.accessController = access_.get();
    environment.onboardingManager = onboarding_.get();
    environment.wifiDetector = wifi_.get();
    environment.extensionManager = extensions_.get();
    environment.appUpdateDelegate = updateDelegate_.get();

    installer_ = std::make_unique<ProcInstallerProbe>();
    confirmer_ = std::make_unique<MessageBoxQuitConfirmer>(localizer_.get());
    TrayStatusItemHost* tray = nullptr;
    if (TrayStatusItemHost::isAvailable()) {
        auto host = std::make_unique<TrayStatusItemHost>();
        tray = host.get();
        tray->setColorScheme(colorScheme_->colorScheme());
        connect(colorScheme_.get(), &ColorSchemePortal::colorSchemeChanged, tray,
                [this, tray] { tray->setColorScheme(colorScheme_->colorScheme()); });
        statusItem_ = std::move(host);
        logger_.info("Status item shown in the system tray");
    } else {
        logger_.info("No system tray on this desktop: the status item is absent");
    }
    QuickAppWindows::Options windowOptions;
    windowOptions.preferences = preferences_.get();
    windowOptions.scheduler = scheduler_.get();
    windowOptions.localizer = localizer_.get();
    windowOptions.notifications = notificationCenter_.get();
    windowOptions.enabledCategories = [this] { return sharedConfig_->enabledCategories(); };
    windowOptions.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    windowOptions.openMainView = [this] {
        if (delegate_) delegate_->openMainView();
    };
    windowOptions.checkForUpdates = [this] {
        if (delegate_) delegate_->checkForUpdates();
    };
    windowOptions.trayIconGeometry = [tray]() -> std::optional<QRect> {
        return tray ? tray->geometry() : std::nullopt;
    };
    windowOptions.engine = std::move(windowEngine_);
    windows_ = std::make_unique<QuickAppWindows>(std::move(windowOptions), logger_.withCategory("Windows"));

    AppDelegate::Services services{environment, *preferences_, *scheduler_, *notificationSink_, *upgradeServer_,
                                   *windows_, *windows_, *confirmer_, *health_, *installer_, *appProxy_,
                                   statusItem_.get(), {}, {}, {}, {}, {}};
    services.makeUpdater = [this](AppUpdateDelegate& delegate) -> std::unique_ptr<AppUpdater> {
        FeedAppUpdater::Options options;
        options.feedUrl = FeedAppUpdater::configuredFeedUrl();
        options.currentBuild = AppVersion::current().buildNumber().toLongLong();
        options.publicKeyHex = QString::fromStdString(shared::UpdateSignature::pinnedPublicKey());
        options.cacheDirectory =
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/updates");
        const HelperRunner::Options helper = helperOptions(arguments_);
        options.installCommand = {QString::fromStdString(helper.helper.string()), QStringLiteral("install-update")};
        if (helper.elevate) options.installCommand.prepend(QString::fromStdString(helper.pkexec.string()));
        // Only the package's own copy updates itself (not a build tree's or another install folder's).
        options.automaticallyChecks = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath() ==
                                      QFileInfo(QString::fromLatin1(packageFolder)).canonicalFilePath();
        auto updater = std::make_unique<FeedAppUpdater>(options, static_cast<FeedUpdateDelegate&>(delegate),
                                                        *scheduler_, logger_.withCategory("AppUpdater"));
        FeedAppUpdater* shown = updater.get();
        connect(shown, &FeedAppUpdater::showUpdateWindow, windows_.get(),
                [this, shown, &delegate] { windows_->showUpdateWindow(shown, &delegate); });
        return updater;
    };
    services.makeActivityCoordinator = [this] {
        auto activity = std::make_unique<ActivityCoordinator>(
            *scheduler_, QGuiApplication::applicationState() == Qt::ApplicationActive,
            logger_.withCategory("ActivityCoordinator"));
        ActivityCoordinator* coordinator = activity.get();
        todayStats_->setActivityCoordinator(coordinator);
        connect(qApp, &QGuiApplication::applicationStateChanged, coordinator,
                [coordinator](Qt::ApplicationState state) { coordinator->setAppActive(state == Qt::ApplicationActive); });
        return activity;
    };
    services.makeStartupCheckManager = [this] {
        StartupCheckManager::Services managerServices{*extensions_, *dnsProxy_, *appProxy_, *preferences_,
                                                      *scheduler_, {}, {}, {}};
        managerServices.enableDNSProtection = [this] { return appState_->enableDNSProtection(); };
        // The page of the set-up window's help link, in the language shown.
        managerServices.helpPage = [this] {
            return SetupWizardModel::helpAddress(ShellModel::defaultWebsiteBase(),
                                                 AppLanguage::webLocale(languages_->effectiveLanguage()));
        };
        managerServices.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
        return std::make_unique<StartupCheckManager>(managerServices, logger_.withCategory("StartupCheckManager"));
    };
    services.setAlwaysOnMode = [this, runtimeDirectory](bool enabled, QString& error) {
        AlwaysOnAgent::Options agent;
        agent.configDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        agent.runtimeDirectory = runtimeDirectory;
        agent.executable = QCoreApplication::applicationFilePath();
        return AlwaysOnAgent(agent, logger_.withCategory("AppDelegate")).setAlwaysOnMode(enabled, error);
    };
    services.exit = [this] {
        exitStatus_ = 0;
        QCoreApplication::exit(0);
    };
    delegate_ = std::make_unique<AppDelegate>(services, logger_.withCategory("AppDelegate"));
    // The popover closing by itself (activation elsewhere) and the main
    // window's minimising move the activity tier.
    connect(windows_.get(), &QuickAppWindows::popoverShownChanged, this, [this](bool shown) {
        if (ActivityCoordinator* activity = delegate_ ? delegate_->activity() : nullptr) {
            activity->setPopoverShowing(shown);
            activity->recomputeTier();
        }
    });
    connect(windows_.get(), &QuickAppWindows::mainWindowMinimizedChanged, this, [this](bool minimized) {
        if (ActivityCoordinator* activity = delegate_ ? delegate_->activity() : nullptr) {
            activity->setMainWindowVisible(!minimized);
            activity->recomputeTier();
        }
    });

    // The end of the session: logind's shutdown, the session manager's last call.
    const QDBusConnection systemBus =
        arguments_.systemBus ? QDBusConnection::connectToBus(*arguments_.systemBus, QStringLiteral("ferrow-system"))
                             : QDBusConnection::systemBus();
    logind_ = std::make_unique<LogindShutdownWatcher>(systemBus, logger_.withCategory("Logind"));
    connect(logind_.get(), &LogindShutdownWatcher::shutdownStarting, this, [this] {
        delegate_->requestTermination(true);
    });
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        logger_.info("The session manager asks to save: the session is ending");
        delegate_->requestTermination(true);
    });
    delegate_->applicationDidFinishLaunching();
    makeAccountModels();
    makeSettingsModels();

    // The icon blinks while names are blocked.
    MenuBarFlashController::Inputs flashInputs{*scheduler_, notificationCenter_.get(), {}, {}, {}};
    flashInputs.isBackgroundTier = [this] {
        ActivityCoordinator* activity = delegate_ ? delegate_->activity() : nullptr;
        return activity && activity->currentTier() == ActivityTier::background;
    };
    flashInputs.isProxyActive = [this] { return appState_->proxyStatus().kind() == ProxyStatus::Kind::active; };
    flashInputs.isFilteringEnabled = [this] { return blocklist_->filteringEnabled(); };
    flash_ = std::make_unique<MenuBarFlashController>(flashInputs, platform::Logger("quenmark.tolvanemac", "MenuBarFlash"));
    if (tray) connect(flash_.get(), &MenuBarFlashController::isFlashingChanged, tray, &TrayStatusItemHost::setFlashing);
}

std::unique_ptr<UninstallService> FerrowApp::makeUninstallService(const QString& runtimeDirectory) {
    // The services it drives are looked up when used: some are built later.
    auto outcomeOf = [](std::optional<ControlError> error) {
        return error ? std::optional<QString>(error->description()) : std::nullopt;
    };
    auto adminOutcome = [](AppUninstallService::Outcome done) {
        return [done = std::move(done)](std::optional<AdminError> error) {
            done(error ? std::optional<QString>(error->description()) : std::nullopt);
        };
    };
    AppUninstallService::Services services;
    services.secrets = [this] { return secretStore_.get(); };
    services.appPath = QCoreApplication::applicationFilePath();
    services.lockEngaged = [this] { return parentalLock_ && parentalLock_->isLockActive(); };
    services.helperDisableFiltering = [this, adminOutcome](AppUninstallService::Outcome done) {
        adminOperations_->disableFilteringWithAuth(adminOutcome(std::move(done)));
    };
    services.helperCleanup = [this, adminOutcome](shared::UninstallRetention level, const QString& path,
                                                  AppUninstallService::Outcome done) {
        adminOperations_->performUninstallCleanupWithAuth(level, path, adminOutcome(std::move(done)));
    };
    services.disableProxy = [this, outcomeOf](AppUninstallService::Outcome done) {
        appProxy_->disableProxy([outcomeOf, done](std::optional<ControlError> error) { done(outcomeOf(error)); });
    };
    services.removeProxyConfiguration = [this, outcomeOf](AppUninstallService::Outcome done) {
        appProxy_->removeConfiguration([outcomeOf, done](std::optional<ControlError> error) { done(outcomeOf(error)); });
    };
    services.unregisterAgent = [this, runtimeDirectory]() -> std::optional<QString> {
        AlwaysOnAgent::Options agent;
        agent.configDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        agent.runtimeDirectory = runtimeDirectory;
        agent.executable = QCoreApplication::applicationFilePath();
        QString error;
        if (AlwaysOnAgent(agent, logger_.withCategory("UninstallService")).setAlwaysOnMode(false, error)) return std::nullopt;
        return error;
    };
    services.postFilteringChanged = [this] {
        if (systemNotifications_) {
            systemNotifications_->post(QString::fromLatin1(shared::DarwinNotificationCenter::Name::filteringStateChanged));
        }
    };
    services.dnsProxyNotInstalled = [this] { return extensions_->status().kind() == ExtensionStatus::Kind::notInstalled; };
    services.contentFilterActivatedAndEnabled = [this] { return extensions_->isContentFilterActivatedAndEnabled(); };
    services.deactivateDnsProxy = [this, outcomeOf](AppUninstallService::Outcome done) {
        extensions_->uninstallExtension([outcomeOf, done](std::optional<ControlError> error) { done(outcomeOf(error)); });
    };
    services.deactivateContentFilter = [this, outcomeOf](AppUninstallService::Outcome done) {
        extensions_->uninstallContentFilterExtension(
            [outcomeOf, done](std::optional<ControlError> error) { done(outcomeOf(error)); });
    };
    services.logout = [this]() -> Task<void> {
        if (account_) co_await account_->logout();
    };
    services.terminate = [this] {
        if (delegate_) {
            delegate_->requestTermination(false);
        } else {
            QCoreApplication::quit();
        }
    };
    return std::make_unique<AppUninstallService>(*daemon_, *preferences_, *scheduler_, std::move(services),
                                                 logger_.withCategory("UninstallService"));
}

void FerrowApp::startAccount(const QString& stateDirectory) {
    // The backend: the command line's, else the build's defaults. A bad
    // setting is logged and the application runs on; account calls then fail
    // with an error.
    const QString backendUrl = arguments_.backendUrl.value_or(QStringLiteral(FERROW_BACKEND_URL));
    const QString caFile = arguments_.backendCaFile.value_or(QStringLiteral(FERROW_BACKEND_CA_FILE));
    QString error;
    std::optional<BackendEndpoint> endpoint = BackendEndpoint::make(backendUrl, caFile, error);
    if (!endpoint) {
        logger_.error("Account backend: %s", qPrintable(error));
        QString urlError;
        endpoint = BackendEndpoint::make(backendUrl, QString(), urlError);
        if (!endpoint) endpoint = BackendEndpoint{};
    }

    // The request signing key, from a file or the build's configuration; never logged.
    std::optional<QByteArray> key;
    const QString keyFile = arguments_.signingKeyFile.value_or(QStringLiteral(FERROW_SIGNING_KEY_FILE));
    if (!keyFile.isEmpty()) {
        QString keyError;
        key = RequestSigner::readKeyFile(keyFile, keyError);
        if (!key) logger_.error("Request signing: %s", qPrintable(keyError));
    } else if (*FERROW_SIGNING_KEY) {
        key = QByteArray(FERROW_SIGNING_KEY);
    }
    networkManager_ = std::make_unique<QNetworkAccessManager>();
    NetworkClient::Options clientOptions;
    clientOptions.ssl = endpoint->ssl;
    networkClient_ = std::make_unique<NetworkClient>(*networkManager_, *scheduler_, logger_.withCategory("NetworkClient"),
                                                     clientOptions);
    networkClient_->setRequestSigner(std::make_shared<RequestSigner>(key, logger_.withCategory("RequestSigner")));

    secretStore_ = SecretStoreFactory::create(stateDirectory, QDBusConnection::sessionBus(),
                                              logger_.withCategory("SecretStore"));
    sessionManager_ = std::make_unique<SessionManager>(logger_.withCategory("SessionManager"));
    AccountService::Options options;
    options.endpoint = *endpoint;
    account_ = std::make_unique<AccountService>(options, *secretStore_, *preferences_, *scheduler_, *localizer_,
                                                *sessionManager_, logger_.withCategory("AccountService"));
    logger_.info("Account backend at %s", qPrintable(endpoint->baseUrl.isEmpty() ? QStringLiteral("(none)")
                                                                                   : endpoint->baseUrl));

    // Devices, passkeys of this computer and the realtime connection, over the same backend.
    inProcessNotifications_ = std::make_unique<InProcessNotificationCenter>();
    inProcessNotifications_->relay(account_.get(), &AccountService::authSessionReady,
                                   InProcessNotificationCenter::authSessionReady);
    inProcessNotifications_->relay(account_.get(), &AccountService::authSessionEnding,
                                   InProcessNotificationCenter::authSessionEnding);
    deviceIdentifier_ = std::make_unique<DeviceIdentifier>(*secretStore_, logger_.withCategory("DeviceIdentifier"));
    deviceIds_ = std::make_unique<DeviceIdentifierSource>([ids = deviceIdentifier_.get()] { return ids->current(); });
    DeviceService::Options deviceOptions;
    deviceOptions.endpoint = *endpoint;
    deviceService_ = std::make_unique<DeviceService>(deviceOptions, *deviceIds_, *scheduler_,
                                                     logger_.withCategory("DeviceService"));
    passkeyPrompt_ = std::make_unique<QuickPasskeyPrompt>(localizer_.get(), logger_.withCategory("PasskeyPrompt"));
    passkeyAuthenticator_ = std::make_unique<SoftwarePasskeyAuthenticator>(*secretStore_, *passkeyPrompt_,
                                                                           logger_.withCategory("PasskeyAuthenticator"));
    passkeyCoordinator_ =
        std::make_unique<PasskeyCoordinator>(*passkeyAuthenticator_, logger_.withCategory("PasskeyCoordinator"));
    account_->setPasskeyCoordinator(passkeyCoordinator_.get());
    WebSocketManager::Options realtimeOptions;
    realtimeOptions.endpoint = *endpoint;
    realtime_ = std::make_unique<WebSocketManager>(realtimeOptions, *account_, *networkClient_, *deviceIds_, *scheduler_,
                                                   *inProcessNotifications_, logger_.withCategory("WebSocketManager"));
}

void FerrowApp::makeSettingsModels() {
    LoginItemService::Options login;
    login.configDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    login.executable = QCoreApplication::applicationFilePath();
    loginItems_ = std::make_unique<LoginItemService>(login, logger_.withCategory("LoginItemService"));
    if (wifi_) {
        trustedNetworks_ = std::make_unique<TrustedNetworksModel>(TrustedNetworkCalls::over(*daemon_), *wifi_,
                                                                  *parentalLock_, *scheduler_);
    }
    const std::filesystem::path supportDir =
        arguments_.supportDirectory.value_or(QStringLiteral("/var/lib/ferrow")).toStdString();
    exceptions_ = std::make_unique<ExceptionsModel>(supportDir, ExceptionsModel::Calls::over(*daemon_), *parentalLock_,
                                                    localizer_.get());

    SettingsScreenModel::Services services{*preferences_, *scheduler_};
    services.lock = parentalLock_.get();
    services.languages = languages_.get();
    services.localizer = localizer_.get();
    services.account = account_.get();
    services.appState = appState_.get();
    services.extensions = extensions_.get();
    services.dnsProxy = dnsProxy_.get();
    services.appProxy = appProxy_.get();
    services.blocklistUpdates = blocklistUpdates_.get();
    services.trustedNetworksModel = trustedNetworks_.get();
    services.exceptionsModel = exceptions_.get();
    services.setLaunchAtLogin = [this](bool enabled, QString& error) { return loginItems_->setRegistered(enabled, error); };
    services.setAlwaysOnMode = [](bool enabled, QString& error) {
        AppDelegate* delegate = AppDelegate::shared();
        return !delegate || delegate->setAlwaysOnMode(enabled, error);
    };
    services.checkForUpdates = [] {
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->checkForUpdates();
    };
    services.automaticUpdateChecks = [] {
        AppDelegate* delegate = AppDelegate::shared();
        return delegate && delegate->updater() && delegate->updater()->automaticallyChecksForUpdates();
    };
    services.registerDeveloperTap = [this] { return developerMode_ && developerMode_->registerTap(); };
    services.openRepairWindow = [] {
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->openRepairWindow();
    };
    std::weak_ptr<int> alive = alive_;
    services.countTrustedNetworks = [this, alive](std::function<void(std::optional<int>)> done) {
        daemon_->getTrustedNetworks([alive, done](DaemonResult<std::vector<TrustedNetworkInfo>> result) {
            if (alive.expired()) return;
            done(result.ok() ? std::optional<int>(static_cast<int>(result.value().size())) : std::nullopt);
        });
    };
    settingsScreen_ = std::make_unique<SettingsScreenModel>(services, logger_.withCategory("SettingsScreen"));
    if (ShellModel* shell = windows_ ? windows_->shell() : nullptr) shell->setSettingsScreen(settingsScreen_.get());
}

void FerrowApp::makeAccountModels() {
    // The account model takes reset, verification and registration links as
    // they arrive and clears them, so the window's own rule (the account page
    // for any pending link, applied when the window shows) would miss them:
    // the page is selected here first, before the model sees the link.
    connect(router_.get(), &DeepLinkRouter::pendingDestinationChanged, this, [this] {
        if (router_->pendingDestination().kind == DeepLinkDestination::Kind::none) return;
        if (SurfaceModel* surface = windows_ ? windows_->windowSurface() : nullptr) {
            surface->select(SidebarDestination::rawValue(SidebarDestination::account));
        }
    });
    passkeyPromotion_ = std::make_unique<PasskeySetupPromotionManager>(*preferences_);
    accountScreen_ = std::make_unique<AccountScreenModel>(AccountScreenModel::Services{
        *account_, *router_, *scheduler_, *localizer_, logger_.withCategory("AccountScreen"), passkeyPromotion_.get(),
        deviceService_.get(), inProcessNotifications_.get(),
        qobject_cast<DaemonParentalLockManager*>(parentalLock_.get())});
    accountSections_ = std::make_unique<AccountSectionsModel>(AccountSectionsModel::Services{
        *account_, *parentalLock_, *passkeyPromotion_, *localizer_, logger_.withCategory("AccountScreen"), {}});
    if (ShellModel* shell = windows_ ? windows_->shell() : nullptr) {
        shell->setAccountModels(accountScreen_.get(), accountSections_.get());
    } else {
        logger_.warning("No shell for the account page: it shows without its models");
    }
}

void FerrowApp::handleArguments(const QStringList& arguments, bool forwarded) {
    const AppArguments parsed = AppArguments::parse(arguments);
    if (forwarded) {
        if (parsed.autostart) logger_.info("Ignoring --autostart from another Ferrow: already running");
        if (parsed.stateDirectory) logger_.info("Ignoring --state-dir from another Ferrow");
        if (parsed.backendUrl || parsed.backendCaFile || parsed.signingKeyFile) {
            logger_.info("Ignoring backend options from another Ferrow");
        }
        if (!parsed.error.isEmpty()) logger_.info("Ignoring forwarded arguments: %s", qPrintable(parsed.error));
    }
    if (!parsed.ignored.isEmpty()) logger_.info("Ignoring %lld unknown arguments", static_cast<long long>(parsed.ignored.size()));
    if (!parsed.urls.isEmpty()) {
        delegate_->openURLs(parsed.urls);
    } else if (forwarded && !parsed.autostart) {
        // Started again by the user: the desktop's way of asking for the window.
        delegate_->handleReopen();
    }
}

void FerrowApp::captureWindows(const QString& directory) {
    if (!QDir().mkpath(directory)) {
        logger_.error("Screenshots: cannot create %s", qPrintable(directory));
        return;
    }
    const QDir folder(directory);
    auto report = [this](const char* what, const QString& path, bool saved) {
        if (saved) {
            logger_.info("Screenshot of the %s saved to %s", what, qPrintable(path));
        } else {
            logger_.error("Screenshot of the %s could not be saved to %s", what, qPrintable(path));
        }
    };
    auto popover = [this, folder, report] {
        if (windows_) windows_->ensurePopover();
        QQuickWindow* window = windows_ ? windows_->popoverWindow() : nullptr;
        if (!window) {
            logger_.info("Screenshots: no popover to capture");
            return;
        }
        const QString path = folder.absoluteFilePath(QStringLiteral("popover.png"));
        // A window opening meanwhile (the set-up) would close it before its first frame.
        windows_->holdPopoverOpen(true);
        WindowScreenshot::saveAfterNextFrame(window, path, [this, report, path](bool saved) {
            windows_->holdPopoverOpen(false);
            report("popover", path, saved);
        });
        windows_->showPopover();
    };
    delegate_->openMainView();
    QQuickWindow* main = windows_->mainWindow() ? windows_->mainWindow() : windows_->startupWindow();
    if (!main) {
        logger_.info("Screenshots: no main window to capture");
        popover();
        return;
    }
    // Start-up timing (bench/app_idle_bench): the window's first frame, once.
    auto firstFrame = std::make_shared<QMetaObject::Connection>();
    const char* which = main == windows_->mainWindow() ? "main window" : "set-up window";
    *firstFrame = connect(
        main, &QQuickWindow::frameSwapped, this,
        [this, firstFrame, which] {
            if (!*firstFrame) return;
            disconnect(*firstFrame);
            *firstFrame = {};
            logger_.info("First frame of the %s shown", which);
        },
        Qt::QueuedConnection);
    const QString path = folder.absoluteFilePath(QStringLiteral("main-window.png"));
    WindowScreenshot::saveAfterNextFrame(main, path, [report, path, popover](bool saved) {
        report("main window", path, saved);
        popover();
    });
}

void FerrowApp::buildWiFiDetector(const std::filesystem::path& runDir) {
    // NetworkManager lives on the system bus (the one given for tests and the demo).
    const QDBusConnection systemBus =
        arguments_.systemBus ? QDBusConnection::connectToBus(*arguments_.systemBus, QStringLiteral("ferrow-system"))
                             : QDBusConnection::systemBus();
    wifiBackend_ = std::make_unique<NetworkManagerWifiBackend>(systemBus, logger_.withCategory("WiFi"),
                                                               std::make_unique<platform::NetworkPathMonitor>());
    NetworkWiFiDetector::Services services;
    services.reportCurrentNetwork = [this](const QString& ssid, std::optional<QString> bssid, bool isEnterprise,
                                           auto done) {
        daemon_->reportCurrentNetwork(ssid, std::move(bssid), isEnterprise, std::move(done));
    };
    services.clearTrustedNetworkFlag = [this](auto done) { daemon_->clearTrustedNetworkFlag(std::move(done)); };
    services.trustedNetworkActive = [this] { return sharedConfig_->readConfig().trustedNetworkActive; };
    services.enableManagers = [this] { orchestrator_->enableManagersInBackground(); };
    services.disableManagers = [this] { orchestrator_->disableManagersInBackground(); };
    services.observeTrustedNetworks = [this, runDir](bool observe) {
        const std::string name = shared::DarwinNotificationCenter::Name::trustedNetworksChanged;
        if (!observe) {
            if (notify_) notify_->removeObserver(name);
            return;
        }
        try {
            if (!notify_) notify_ = std::make_unique<shared::DarwinNotificationCenter>(runDir, logger_.withCategory("Notify"));
        } catch (const std::exception& error) {
            logger_.error("Cannot watch the daemon's notifications: %s", error.what());
            return;
        }
        auto* detector = static_cast<NetworkWiFiDetector*>(wifi_.get());
        notify_->observe(name, [detector] {
            QMetaObject::invokeMethod(detector, [detector] { detector->handleTrustedNetworksChanged(); },
                                      Qt::QueuedConnection);
        });
    };
    wifi_ = std::make_unique<NetworkWiFiDetector>(*wifiBackend_, *scheduler_, std::move(services),
                                                  logger_.withCategory("WiFiDetector"));
}

void FerrowApp::makeInsightModels(std::shared_ptr<shared::StatsDatabase> database,
                                  const std::filesystem::path& supportDir) {
    if (!insightModels_) return;
    AppDetailModel::Dependencies detail;
    detail.database = database;
    detail.discovery = appDiscovery_.get();
    detail.rules = appRules_.get();
    detail.parentalLock = parentalLock_.get();
    detail.logger = logger_.withCategory("AppDetailModel");
    appDetailFactory_ = std::make_unique<AppDetailModelFactory>(std::move(detail));

    InsightModels::Makers makers;
    makers.appDetailFactory = appDetailFactory_.get();
    makers.statsViewModel = [this, database](QObject* owner) -> QObject* {
        StatsViewModel::Dependencies deps;
        deps.database = database;
        deps.scheduler = scheduler_.get();
        deps.activity = delegate_ ? delegate_->activity() : nullptr;
        deps.discovery = appDiscovery_.get();
        deps.logger = logger_.withCategory("StatsViewModel");
        return new StatsViewModel(std::move(deps), owner);
    };
    makers.queryLogsViewModel = [this, database, supportDir](QObject* owner) -> QObject* {
        QueryLogsViewModel::Dependencies deps;
        deps.supportDir = supportDir;
        deps.database = database;
        deps.notifications = notificationCenter_.get();
        deps.scheduler = scheduler_.get();
        deps.activity = delegate_ ? delegate_->activity() : nullptr;
        deps.preferences = preferences_.get();
        deps.logger = logger_.withCategory("QueryLogsViewModel");
        return new QueryLogsViewModel(std::move(deps), owner);
    };
    makers.toast = [this](QObject* owner) -> QObject* { return new ToastModel(*scheduler_, owner); };
    insightModels_->setMakers(std::move(makers));
    logger_.info("Statistics and query log pages ready");
}

void FerrowApp::shutDown() {
    alive_.reset();
    // The reads started on the global pool (the statistics database, today's
    // figures, the application names, the exceptions catalogue, the installer
    // probe, the pages' reads) end before anything of this application goes.
    QThreadPool::globalInstance()->waitForDone();
    if (delegate_ && !delegate_->isTerminated()) delegate_->applicationWillTerminate();
    flash_.reset();
    delegate_.reset();
    logind_.reset();
    statusItem_.reset();
    windows_.reset();
    // After the windows: their pages own models that point at these.
    InsightModels::setShared(nullptr);
    insightModels_.reset();
    settingsScreen_.reset();
    exceptions_.reset();
    trustedNetworks_.reset();
    loginItems_.reset();
    DeveloperModels::setShared(nullptr);
    developerModels_.reset();
    accountSections_.reset();
    accountScreen_.reset();
    passkeyPromotion_.reset();
    realtime_.reset();
    if (account_) account_->setPasskeyCoordinator(nullptr);
    passkeyCoordinator_.reset();
    passkeyAuthenticator_.reset();
    passkeyPrompt_.reset();
    deviceService_.reset();
    deviceIds_.reset();
    deviceIdentifier_.reset();
    inProcessNotifications_.reset();
    appDetailFactory_.reset();
    appRules_.reset();
    appDiscovery_.reset();
    confirmer_.reset();
    installer_.reset();
    appState_.reset();
    onboarding_.reset();
    access_.reset();
    adminUnlock_.reset();
    updateDelegate_.reset();
    notify_.reset();
    wifi_.reset();
    wifiBackend_.reset();
    developerMode_.reset();
    parentalLock_.reset();
    upgradeServer_.reset();
    uninstall_.reset();
    blocklistVersion_.reset();
    blocklistUpdates_.reset();
    blocklist_.reset();
    health_.reset();
    orchestrator_.reset();
    extensions_.reset();
    appProxy_.reset();
    dnsProxy_.reset();
    networkStore_.reset();
    extensionBackend_.reset();
    helperRunner_.reset();
    daemon_.reset();
    debugLog_.reset();
    notificationCenter_.reset();
    darwinNotifications_.reset();
    sharedConfig_.reset();
    account_.reset();
    sessionManager_.reset();
    networkClient_.reset();
    networkManager_.reset();
    secretStore_.reset();
    notifications_.reset();
    notificationSink_.reset();
    expertMode_.reset();
    router_.reset();
    if (instance_) instance_->release();
    if (preferences_) preferences_->flush();
    Palette::setShared(nullptr);
    palette_.reset();
    languages_.reset();
    localizer_.reset();
    preferences_.reset();
    instance_.reset();
    scheduler_.reset();
}

}  // namespace ferrow::app
