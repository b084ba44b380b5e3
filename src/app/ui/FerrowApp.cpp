/*
 * Builds the application's objects in order of dependency, runs the event loop and takes the
 * objects down again. run() claims the single instance: a second process hands over its arguments
 * and ends, the first goes through startServices(), startControl() and startShell(), each calling
 * the next. AppServices is a table of plain pointers filled along the way, so an entry has to be
 * set before a part that reads it is made. Where two parts need each other, one gets a lambda that
 * looks the other up when called. shutDown() ends it all and can run twice.
 */
#include "app/ui/FerrowApp.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QLocale>
#include <QSessionManager>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <csignal>
#include <exception>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "app/core/daemon/DaemonClient.h"
#include "app/core/foundation/BackgroundWork.h"
#include "app/core/foundation/LanguageManager.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/RuntimeDirectory.h"
#include "app/core/foundation/SignalPipe.h"
#include "app/core/foundation/StderrLogSink.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/lifecycle/AppUpdateDelegate.h"
#include "app/core/lifecycle/AppUpdater.h"
#include "app/core/networks/WiFiDetector.h"
#include "app/core/notifications/AppNotificationCenter.h"
#include "app/core/notifications/DarwinSystemNotifications.h"
#include "app/core/notifications/NotificationManager.h"
#include "app/core/notifications/NullNotificationSink.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/protection/DaemonBlocklistUpdateService.h"
#include "app/core/settings/ExpertModeManager.h"
#include "app/core/shell/ActivityCoordinator.h"
#include "app/core/shell/AppDelegate.h"
#include "app/core/shell/AppEnvironment.h"
#include "app/core/system/NEManagerOrchestrator.h"
#include "app/core/shell/AppState.h"
#include "app/core/shell/DeepLinkRouter.h"
#include "app/core/shell/MenuBarFlashController.h"
#include "app/core/shell/QuitQuestion.h"
#include "app/core/shell/SingleInstance.h"
#include "app/core/shell/StartupCheckManager.h"
#include "app/linux/AdminOperations.h"
#include "app/linux/AlwaysOnAgent.h"
#include "app/linux/ColorSchemePortal.h"
#include "app/linux/DbusNotificationSink.h"
#include "app/linux/HelperRunner.h"
#include "app/linux/LogindShutdownWatcher.h"
#include "app/linux/ProcInstallerProbe.h"
#include "app/ui/account/AccountWiring.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "app/ui/developer/DeveloperWiring.h"
#include "app/ui/devices/DevicesWiring.h"
#include "app/ui/insights/InsightsWiring.h"
#include "app/ui/lifecycle/LifecycleWiring.h"
#include "app/ui/networks/NetworksWiring.h"
#include "app/ui/parental/ParentalWiring.h"
#include "app/ui/protection/ProtectionWiring.h"
#include "app/ui/settings/SettingsWiring.h"
#include "app/ui/shell/AppServices.h"
#include "app/ui/shell/InterfaceLanguage.h"
#include "app/ui/shell/MessageBoxQuitConfirmer.h"
#include "app/ui/shell/QuickAppWindows.h"
#include "app/ui/shell/SceneGraphChoice.h"
#include "app/ui/shell/ShellWiring.h"
#include "app/ui/shell/TrayStatusItemHost.h"
#include "app/ui/shell/WindowCapture.h"
#include "app/ui/system/SystemWiring.h"
#include "platform/SyslogSink.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/DebugLogService.h"
#include "shared/Localization.h"
#include "shared/SharedConfig.h"
#include "shared/TolvaneDaemonXPC.h"

namespace ferrow::app {

namespace Keys = PreferenceKeys;

namespace {

platform::Logger makeLogger() {
    return platform::Logger("quenmark.Tolvane2", "Ferrow",
                            {std::make_shared<platform::SyslogSink>(), std::make_shared<StderrLogSink>()});
}

// The command line's folders win over the defaults. The helper's path is built from the install
// folder, so an install directory of /opt/x also moves the helper, to /opt/x/ferrow-helper.
std::unique_ptr<AppServices> makeServices(const AppArguments& arguments, const platform::Logger& logger) {
    auto services = std::make_unique<AppServices>(arguments, logger);
    services->installFolder =
        arguments.installDirectory.value_or(QString::fromLatin1(AppServices::packageFolder)).toStdString();
    services->supportDir = arguments.supportDirectory.value_or(QStringLiteral("/var/lib/ferrow")).toStdString();
    services->runDir = arguments.runDirectory.value_or(QStringLiteral("/run/ferrow")).toStdString();
    // ferrow-helper of the install folder; as root already, without pkexec.
    services->helper.helper = services->installFolder / "ferrow-helper";
    services->helper.elevate = ::geteuid() != 0;
    return services;
}

}  // namespace

FerrowApp::FerrowApp(AppArguments arguments, QStringList rawArguments)
    : arguments_(std::move(arguments)), rawArguments_(std::move(rawArguments)), logger_(makeLogger()) {
    services_ = makeServices(arguments_, logger_);
    // Lookups, not pointers: the delegate and the windows are made last, in startShell(), and go
    // early in shutDown(). Callers get null before and after.
    services_->delegate = [this] { return delegate_.get(); };
    services_->windows = [this] { return windows_.get(); };
}

// After a normal run() this finds the members empty already; it does the work where run() returned
// early, as after a failed claim.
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
            // There is no delegate in a second process, which only waits for its arguments to be
            // delivered: its loop is simply ended.
            QCoreApplication::quit();
        }
    });

    const QString runtimeDirectory = RuntimeDirectory::locate(logger_.withCategory("RuntimeDirectory"));
    if (runtimeDirectory.isEmpty()) return 1;
    // Made before the instance, which holds a reference to it, and destroyed last in shutDown()
    // for the same reason.
    scheduler_ = std::make_unique<TimerScheduler>();
    instance_ = std::make_unique<SingleInstance>(runtimeDirectory, *scheduler_, logger_.withCategory("SingleInstance"));
    // Decided before preferences, services or windows are made, so a second process touches none
    // of them.
    switch (instance_->claim()) {
        case SingleInstance::Role::failed: return 1;
        case SingleInstance::Role::secondary: return runSecondary();
        case SingleInstance::Role::primary: break;
    }
    const QString stateDirectory = arguments_.stateDirectory.value_or(
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    // All of this is done before the event loop starts; queued signals and timers wait until
    // exec() below.
    startServices(stateDirectory, runtimeDirectory);
    logger_.info("Ferrow is running (state in %s)", qPrintable(stateDirectory));
    if (arguments_.screenshotDirectory) {
        // A zero timer fires only once the event loop runs, which is after the whole start-up.
        QTimer::singleShot(0, this, [this] { WindowCapture::capture(*services_, *arguments_.screenshotDirectory, *this); });
    }
    QCoreApplication::exec();
    logger_.info("Ferrow quits");
    shutDown();
    // The status comes from exitStatus_, which the delegate's exit callback sets; the value exec()
    // returns is not used.
    return exitStatus_;
}

int FerrowApp::runSecondary() {
    const bool autostart = arguments_.autostart;
    // The answer ends the loop started below. With --autostart the status is
    // alreadyRunningExitStatus whether or not the delivery worked; without it, 0 means delivered
    // and 1 means not. The answer has to come from within the loop, since exit() before exec() has
    // no effect.
    instance_->forward(rawArguments_, [this, autostart](bool delivered) {
        if (delivered) logger_.info("Another Ferrow is running: arguments handed over");
        // Started by the keep-alive unit: a status the unit does not restart on.
        QCoreApplication::exit(autostart ? AlwaysOnAgent::alreadyRunningExitStatus : (delivered ? 0 : 1));
    });
    const int status = QCoreApplication::exec();
    // Destroyed here, while the scheduler it refers to still exists.
    instance_.reset();
    return status;
}

void FerrowApp::keepOwnControlsStyle() {
    // The pages are drawn for the toolkit's own controls style: a style, a
    // fallback or a settings file named in the environment (a folder of
    // QML files among them) would replace the controls the pages build on.
    for (const char* name : {"QT_QUICK_CONTROLS_STYLE", "QT_QUICK_CONTROLS_FALLBACK_STYLE", "QT_QUICK_CONTROLS_CONF"}) {
        if (!qEnvironmentVariableIsSet(name)) continue;
        logger_.warning("Ignoring %s=%s: Ferrow draws its windows with its own controls style", name,
                        qPrintable(qEnvironmentVariable(name)));
        // Removed from the process's environment, so child processes that inherit it do not see
        // the variable either.
        qunsetenv(name);
    }
}

// First of the three start-up steps: fonts, language, appearance, notifications and account. Slow
// loading is pushed to other threads at the top, so that it overlaps with the rest of the work
// here.
void FerrowApp::startServices(const QString& stateDirectory, const QString& runtimeDirectory) {
    // Loaded meanwhile on other threads: the TLS backend (its plugin and
    // OpenSSL, asked for by the account's endpoint), the fonts and the main
    // window's QML types.
    BackgroundWork::threadPool()([] {
        // Called for its side effect, the loading; the result is dropped. The job has to return a
        // function, and an empty one says there is nothing left to do.
        QSslConfiguration::defaultConfiguration();
        return std::function<void()>([] {});
    });
    AppFonts::setDefaultFont();
    // The future has to be kept: one from std::async that is dropped waits in its destructor, and
    // the load would no longer run alongside. startShell() collects the result with get(), which
    // waits if the load is still going and can be called only once.
    fontsLoaded_ = std::async(std::launch::async, &AppFonts::load);
    // Before any window: what Qt Quick draws with, and with which controls.
    logger_.info("Drawing with %s", qPrintable(SceneGraphChoice::apply(stateDirectory)));
    // Has to come before the engine starts loading: the controls style is settled when the
    // controls are first loaded, and removing a variable after that changes nothing.
    keepOwnControlsStyle();
    // Kept only until startShell() moves it into the windows.
    windowEngine_ = QuickAppWindows::loadingEngine();
    // Made before the language, appearance, expert mode and notification objects, which all read
    // from it.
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
    // Applied once by hand, since the signal connected below reports changes only.
    InterfaceLanguage::apply(*languages_, *localizer_);
    connect(languages_.get(), &LanguageManager::languageDidChange, this, [this] {
        InterfaceLanguage::apply(*languages_, *localizer_);
        // Null until startShell(); a change before that has no window to redraw.
        if (windows_) windows_->retranslate();
    });

    palette_ = std::make_unique<Palette>(nullptr);
    // The shared pointer does not own the palette. shutDown() clears it before the palette is
    // destroyed.
    Palette::setShared(palette_.get());
    // Light or dark as stored, else as the desktop prefers, followed live.
    QDBusConnection session = QDBusConnection::sessionBus();
    colorScheme_ = std::make_unique<ColorSchemePortal>(session, logger_.withCategory("Appearance"));
    auto applyAppearance = [this] {
        const QString darkKey = QString::fromUtf16(Keys::darkAppearance);
        // flag() alone could not tell "not chosen" from "light". Without the key the value is
        // empty and the desktop decides; with the key stored as false, light is an explicit
        // choice, even on a dark desktop.
        const std::optional<bool> stored =
            preferences_->contains(darkKey) ? std::optional<bool>(preferences_->flag(darkKey)) : std::nullopt;
        palette_->setDark(darkAppearance(stored, colorScheme_->colorScheme()));
        palette_->setReduceMotion(preferences_->flag(QString::fromUtf16(Keys::reduceMotion)));
    };
    applyAppearance();
    // Runs on a change of other preferences too, not just the two read here; it then sets the same
    // values again.
    connect(preferences_.get(), &Preferences::changed, this, applyAppearance);
    connect(colorScheme_.get(), &ColorSchemePortal::colorSchemeChanged, this, applyAppearance);
    // Started after the connection above, so that the first answer from the portal is not missed.
    colorScheme_->start();

    router_ = std::make_unique<DeepLinkRouter>(logger_.withCategory("DeepLinkRouter"));
    expertMode_ = std::make_unique<ExpertModeManager>(*preferences_);

    if (session.isConnected()) {
        notificationSink_ = std::make_unique<DbusNotificationSink>(session, logger_.withCategory("NotificationManager"));
    } else {
        // The manager takes a reference, so there has to be a sink even when there is no bus to
        // send to.
        notificationSink_ = std::make_unique<NullNotificationSink>();
    }
    notifications_ = std::make_unique<NotificationManager>(*preferences_, *notificationSink_, *localizer_,
                                                           logger_.withCategory("NotificationManager"));

    // The table borrows: the owners stay members of this class and have to outlive the parts that
    // use the entries.
    AppServices& services = *services_;
    services.scheduler = scheduler_.get();
    services.preferences = preferences_.get();
    services.localizer = localizer_.get();
    services.languages = languages_.get();
    services.router = router_.get();
    services.notifications = notifications_.get();

    // The account comes before the devices, which take its service, secrets, client and endpoint.
    account_ = std::make_unique<AccountWiring>(services, stateDirectory);
    devices_ = std::make_unique<DevicesWiring>(services, account_->service(), account_->secrets(), account_->client(),
                                               account_->endpoint());
    startControl(runtimeDirectory);

    // Connected only now because handleArguments() uses the delegate without a check, and the
    // delegate exists once startControl() has returned.
    connect(instance_.get(), &SingleInstance::argumentsReceived, this,
            [this](const QStringList& arguments) { handleArguments(arguments, true); });
    handleArguments(rawArguments_, false);
}

void FerrowApp::startControl(const QString& runtimeDirectory) {
    AppServices& services = *services_;
    const std::filesystem::path& supportDir = services.supportDir;
    const std::filesystem::path& runDir = services.runDir;
    sharedConfig_ = std::make_unique<shared::SharedConfig>(supportDir, logger_.withCategory("SharedConfig"));
    // The process's one notification centre; without a watchable notify
    // folder nothing arrives and the screens re-read on opening.
    // The daemon makes the folder; the application never does.
    std::error_code missing;
    // This form reports an error through its second argument instead of throwing; a folder that is
    // absent or cannot be examined counts as not there.
    if (std::filesystem::is_directory(runDir / "notify", missing)) {
        try {
            // If the constructor throws, the member stays null and start-up goes on.
            darwinNotifications_ = std::make_unique<shared::DarwinNotificationCenter>(
                runDir, platform::Logger("quenmark.tolvanemac", "DarwinNotifications"));
        } catch (const std::exception& error) {
            logger_.warning("Notifications between processes are not followed: %s", error.what());
        }
    } else {
        logger_.info("No notification folder in %s: notifications between processes are not followed",
                     runDir.c_str());
    }
    // Made in either case, with a null pointer when nothing is watched, so
    // services.notificationCenter is set for the screens.
    notificationCenter_ = std::make_unique<AppNotificationCenter>(darwinNotifications_.get());
    debugLog_ = std::make_unique<shared::DebugLogService>(*sharedConfig_,
                                                          platform::Logger("quenmark.tolvanemac", "DebugLog"));
    daemon_ = std::make_unique<DaemonClient>(shared::TolvaneDaemonXPC::socketPath(runDir), *scheduler_,
                                             logger_.withCategory("DaemonClient"));
    helperRunner_ = std::make_unique<HelperRunner>(services.helper, *scheduler_, logger_.withCategory("Helper"));
    // Entered before SystemWiring is made from the same table. The four entries after it come out
    // of that object and are valid only while it lives.
    services.sharedConfig = sharedConfig_.get();
    services.notificationCenter = notificationCenter_.get();
    services.debugLog = debugLog_.get();
    services.daemon = daemon_.get();
    system_ = std::make_unique<SystemWiring>(services, *helperRunner_);
    services.dnsProxy = &system_->dnsProxy();
    services.appProxy = &system_->appProxy();
    services.extensions = &system_->extensions();
    services.orchestrator = &system_->orchestrator();

    // The last feature is a lookup because the parental part is made further down; until then it
    // gives null.
    lifecycle_ = std::make_unique<LifecycleWiring>(
        services, runtimeDirectory,
        LifecycleWiring::Features{&account_->secrets(), &account_->service(), &account_->access(),
                                  [this] { return parental_ ? &parental_->lock() : nullptr; }});
    // Before the lock manager, which follows the daemon's announcements.
    systemNotifications_ = std::make_unique<DarwinSystemNotifications>(runDir, logger_.withCategory("SystemNotifications"));
    services.systemNotifications = systemNotifications_.get();
    parental_ = std::make_unique<ParentalWiring>(services);
    ParentalLockManager& lock = parental_->lock();
    // The same knot: the developer part comes before the protection part and asks for its update
    // service when it needs it.
    developer_ = std::make_unique<DeveloperWiring>(services, lock, [this] {
        return protection_ ? protection_->updates() : nullptr;
    });
    networks_ = std::make_unique<NetworksWiring>(services);
    WiFiDetector* wifi = networks_->wifi();

    // The blocklist side: the daemon first, the administrator-authorised helper when it cannot be reached.
    adminOperations_ = std::make_unique<AdminOperations>(*helperRunner_, logger_.withCategory("AdminOperations"));
    // Has to be set before ProtectionWiring is made from the table on the next line.
    services.adminOperations = adminOperations_.get();
    protection_ = std::make_unique<ProtectionWiring>(services, lock, wifi);

    AppState::Options stateOptions;
    stateOptions.configPath = sharedConfig_->configURL();
    stateOptions.daemonExecutable = services.installFolder / "FerrowDaemon";
    // AppState gets references to nearly everything made so far, so the detector and the blocklist
    // manager must not be null here. It is destroyed before the parts that own them.
    appState_ = std::make_unique<AppState>(
        stateOptions,
        AppState::Services{system_->extensions(), system_->dnsProxy(), system_->orchestrator(), *daemon_, *wifi, *protection_->manager(),
                           *preferences_, *scheduler_, debugLog_.get()},
        platform::Logger("quenmark.tolvanemac", "AppState",
                         {std::make_shared<platform::SyslogSink>(), std::make_shared<StderrLogSink>()}));

    // The token alive_ is passed on here and again to the settings; shutDown() drops it as its
    // first step.
    insights_ = std::make_unique<InsightsWiring>(services, lock, alive_);
    // A second step after construction: these models need the onboarding, blocklist versions and
    // updates, which were made after the developer part itself.
    developer_->makeModels(DeveloperWiring::Features{&account_->service(), &account_->sessions(), &account_->access(),
                                                     lifecycle_->onboarding(), wifi, protection_->versions(),
                                                     protection_->updates()});
    protection_->makeModels(*appState_, &account_->service(), insights_->todayStats(),
                            [this](QObject* owner) { return parental_->makeUnlockPad(owner); });
    // Comes last, since the shell takes something from nearly all the parts above.
    startShell();
}

// Last of the three steps: collects the parts into the environment, makes tray, confirmation and
// windows, then the delegate that drives them, and launches it. The windows come before the
// delegate because it holds references to them.
void FerrowApp::startShell() {
    AppEnvironment environment;
    environment.appState = appState_.get();
    environment.blocklistManager = protection_->manager();
    environment.blocklistUpdateService = protection_->updates();
    environment.blocklistVersionModel = protection_->versions();
    environment.uninstallService = lifecycle_->uninstall();
    environment.notificationManager = notifications_.get();
    environment.adminUnlockManager = parental_->adminUnlock();
    environment.deepLinkRouter = router_.get();
    environment.accountService = &account_->service();
    environment.webSocketManager = devices_->realtime();
    environment.daemonClient = daemon_.get();
    environment.parentalLockManager = &parental_->lock();
    environment.developerModeManager = developer_->mode();
    environment.expertModeManager = expertMode_.get();
    environment.languageManager = languages_.get();
    environment.accessController = &account_->access();
    environment.onboardingManager = lifecycle_->onboarding();
    environment.wifiDetector = networks_->wifi();
    environment.extensionManager = &system_->extensions();
    environment.appUpdateDelegate = lifecycle_->updateDelegate();

    installer_ = std::make_unique<ProcInstallerProbe>();
    // The tray icon and the windows draw symbols from the icon font: it is
    // registered before the first of them is made.
    if (!fontsLoaded_.get()) logger_.warning("The Material Icons font is missing: symbols are not drawn");
    std::unique_ptr<TrayStatusItemHost> host = ShellWiring::makeStatusItem(*services_);
    // Ownership moves to statusItem_, so the plain pointer is kept for the uses below. It is null
    // when there is no tray.
    TrayStatusItemHost* tray = host.get();
    statusItem_ = std::move(host);
    // Without a tray the confirmation does not speak of its icon. It says
    // what quitting leaves of protection as every surface shows it now.
    confirmer_ = std::make_unique<MessageBoxQuitConfirmer>(localizer_.get(), tray != nullptr, [this] {
        // Worked out when asked, so the text fits the state at that moment and not the one at
        // start-up.
        return QuitQuestion::situation(*appState_, networks_->wifi());
    });
    // A change while the question is open updates its text.
    QuitQuestion::follow(*appState_, networks_->wifi(), this, [this] { confirmer_->refresh(); });
    QuickAppWindows::Options windowOptions;
    windowOptions.preferences = preferences_.get();
    windowOptions.scheduler = scheduler_.get();
    windowOptions.localizer = localizer_.get();
    windowOptions.notifications = notificationCenter_.get();
    // Read from the configuration at each call, so a changed choice of categories is seen without
    // making the windows again.
    windowOptions.enabledCategories = [this] { return sharedConfig_->enabledCategories(); };
    windowOptions.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // Without a tray nothing else quits Ferrow: closing the set-up window asks,
    // as closing the last window does once set up.
    windowOptions.withTray = tray != nullptr;
    // With a tray this does nothing, as the application stays reachable there. The flag is copied
    // into the lambda because the local variable is gone when it is called.
    windowOptions.startupCloseRefused = [this, withTray = tray != nullptr] {
        if (!withTray && delegate_) delegate_->quitApp();
    };
    // The windows exist before the delegate and outlive it in shutDown(), so these callbacks check
    // for it first.
    windowOptions.openMainView = [this] {
        if (delegate_) delegate_->openMainView();
    };
    windowOptions.checkForUpdates = [this] {
        if (delegate_) delegate_->checkForUpdates();
    };
    windowOptions.trayIconGeometry = [tray]() -> std::optional<QRect> {
        return tray ? tray->geometry() : std::nullopt;
    };
    // The member is empty after the move; from here on the windows own the engine.
    windowOptions.engine = std::move(windowEngine_);
    windows_ = std::make_unique<QuickAppWindows>(std::move(windowOptions), logger_.withCategory("Windows"));

    // Filled by position, so the values have to follow the order of the struct's fields. The five
    // empty braces stand for the callbacks set by name below, and the windows are given twice
    // because they serve in two roles.
    AppDelegate::Services services{environment, *preferences_, *scheduler_, *notificationSink_,
                                   lifecycle_->upgradeServer(), *windows_, *windows_, *confirmer_, system_->health(),
                                   *installer_, system_->appProxy(), statusItem_.get(), {}, {}, {}, {}, {}, localizer_.get(),
                                   arguments_.autostart};
    // The delegate gets functions for the updater, the coordinator and the start-up checks, so
    // that it decides when each is made.
    services.makeUpdater = [this](AppUpdateDelegate& delegate) { return lifecycle_->makeUpdater(delegate, *windows_); };
    services.makeActivityCoordinator = [this] {
        return ShellWiring::makeActivityCoordinator(*services_, *insights_->todayStats());
    };
    services.makeStartupCheckManager = [this] { return ShellWiring::makeStartupCheckManager(*services_, *appState_); };
    services.setAlwaysOnMode = [this](bool enabled, FailureReason& error) {
        return lifecycle_->setAlwaysOnMode(enabled, error);
    };
    services.exit = [this] {
        // Set before the wait: run() returns this value once the loop has ended.
        exitStatus_ = 0;
        // Quitting on a trusted network switches the configurations back on:
        // that switch ends before the helper it runs is stopped with the rest.
        system_->orchestrator().whenSettled(*scheduler_, quitSwitchLimit, [] { QCoreApplication::exit(0); });
    };
    // Made after the callbacks are filled in, since it is built from that struct.
    delegate_ = std::make_unique<AppDelegate>(services, logger_.withCategory("AppDelegate"));
    // The popover closing by itself (activation elsewhere) and the main
    // window's minimising move the activity tier.
    connect(windows_.get(), &QuickAppWindows::popoverShownChanged, this, [this](bool shown) {
        // Both the delegate and its coordinator may still be missing; then there is no tier to
        // move.
        if (ActivityCoordinator* activity = delegate_ ? delegate_->activity() : nullptr) {
            activity->setPopoverShowing(shown);
            // The setter records the fact and the tier is worked out from it afterwards, so the
            // order matters.
            activity->recomputeTier();
        }
    });
    connect(windows_.get(), &QuickAppWindows::mainWindowMinimizedChanged, this, [this](bool minimized) {
        if (ActivityCoordinator* activity = delegate_ ? delegate_->activity() : nullptr) {
            // The signal says "minimised" and the coordinator wants "visible", hence the negation.
            activity->setMainWindowVisible(!minimized);
            activity->recomputeTier();
        }
    });

    // The end of the session: logind's shutdown, the session manager's last call.
    const QDBusConnection systemBus =
        arguments_.systemBus ? QDBusConnection::connectToBus(*arguments_.systemBus, QStringLiteral("ferrow-system"))
                             : QDBusConnection::systemBus();
    // A bus named on the command line is opened under a connection name of its own and leaves Qt's
    // shared system bus connection alone.
    logind_ = std::make_unique<LogindShutdownWatcher>(systemBus, logger_.withCategory("Logind"));
    connect(logind_.get(), &LogindShutdownWatcher::shutdownStarting, this, [this] {
        delegate_->requestTermination(true);
    });
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        logger_.info("The session manager asks to save: the session is ending");
        delegate_->requestTermination(true);
    });
    // Comes after the windows, the tray and the session-end signals are in place, so an end of the
    // session is already handled while the delegate launches.
    delegate_->applicationDidFinishLaunching();
    account_->makeModels(*this, devices_->devices(), devices_->notifications(), parental_->lock());
    settings_ = std::make_unique<SettingsWiring>(
        *services_,
        SettingsWiring::Features{&parental_->lock(), networks_->wifi(), &account_->service(), appState_.get(),
                                 protection_->updates(), developer_->mode()},
        alive_);

    // The icon blinks while names are blocked.
    flash_ = ShellWiring::makeFlash(*services_, *appState_, *protection_->manager(), tray);
}

// Serves this process's own arguments and those another process hands over. Forwarded ones with an
// address open it; forwarded ones without, say a plain second start, bring the window back; a
// forwarded --autostart alone does nothing. Its own arguments without an address need nothing
// more, as launching has been done.
void FerrowApp::handleArguments(const QStringList& arguments, bool forwarded) {
    const AppArguments parsed = AppArguments::parse(arguments);
    if (forwarded) {
        // The options logged here take effect only at start-up, so for a running application they
        // are named in the log and dropped.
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


// Takes the objects down, users before the things they use. Each step has to work on an empty
// member, because the destructor calls this again and a second process never made most of them. A
// new member belongs before whatever it holds a reference or pointer to.
void FerrowApp::shutDown() {
    alive_.reset();
    // The reads started on the global pool (the statistics database, today's
    // figures, the application names, the exceptions catalogue, the installer
    // probe, the pages' reads) end before anything of this application goes.
    QThreadPool::globalInstance()->waitForDone();
    // An ordinary quit may have run this already; the check keeps it from running twice. The
    // windows and services it may need still exist here.
    if (delegate_ && !delegate_->isTerminated()) delegate_->applicationWillTerminate();
    // Goes before the tray icon it blinks.
    flash_.reset();
    // Goes before the status item and the windows, to which it holds references.
    delegate_.reset();
    logind_.reset();
    statusItem_.reset();
    windows_.reset();
    // After the windows: their pages own models that point at these.
    if (protection_) protection_->releaseModels();
    insights_.reset();
    settings_.reset();
    // Only the models go here. The part itself is still used by others and is destroyed further
    // down.
    if (developer_) developer_->releaseModels();
    if (account_) account_->releaseModels();
    devices_.reset();
    confirmer_.reset();
    installer_.reset();
    // Goes before the networks, protection and system parts, whose objects it refers to.
    appState_.reset();
    lifecycle_.reset();
    networks_.reset();
    developer_.reset();
    parental_.reset();
    protection_.reset();
    // Goes before the helper runner it was made with.
    system_.reset();
    helperRunner_.reset();
    daemon_.reset();
    // Goes before the shared configuration it reads.
    debugLog_.reset();
    // The application's centre holds a pointer to the one between processes and so goes first.
    notificationCenter_.reset();
    darwinNotifications_.reset();
    sharedConfig_.reset();
    account_.reset();
    notifications_.reset();
    notificationSink_.reset();
    expertMode_.reset();
    router_.reset();
    if (instance_) instance_->release();
    // Written out explicitly while the object still exists, after the parts that could change a
    // preference are gone.
    if (preferences_) preferences_->flush();
    // Cleared first, so that the shared pointer does not outlast the palette.
    Palette::setShared(nullptr);
    palette_.reset();
    // The language manager refers to the preferences and goes before them.
    languages_.reset();
    localizer_.reset();
    preferences_.reset();
    instance_.reset();
    // Last of all, since the instance, the daemon client, the helper runner and others were given
    // a reference to it.
    scheduler_.reset();
}

}  // namespace ferrow::app
