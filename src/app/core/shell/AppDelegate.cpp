/*
 * Runs the application from launch to exit: the launch handler starts the services in a fixed
 * order, and menu choices, links, notification answers and service signals then come in as
 * separate calls. The updater, the activity coordinator and the status menu are created during the
 * launch, so the methods that use them also cope with their absence. Requests for the main window
 * or the popover lead to the startup window until set-up has completed. Protection state, download
 * status and pending attention combine into the icon state, which is recomputed when one of them
 * reports a change. Quit requests pass through the quit policy, which may end the application,
 * wait for an answer or refuse, and one flag keeps the clean-up from running twice.
 */
#include "app/core/shell/AppDelegate.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>
#include <utility>

#include "app/core/account/AccountService.h"
#include "app/core/foundation/Callback.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/lifecycle/AppUpdateDelegate.h"
#include "app/core/lifecycle/AppUpdater.h"
#include "app/core/lifecycle/UninstallService.h"
#include "app/core/lifecycle/UpgradeServer.h"
#include "app/core/networks/WiFiDetector.h"
#include "app/core/notifications/NotificationManager.h"
#include "app/core/notifications/NotificationSink.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/protection/BlocklistManager.h"
#include "app/core/protection/BlocklistUpdateService.h"
#include "app/core/settings/ExpertModeManager.h"
#include "app/core/shell/ActivityCoordinator.h"
#include "app/core/shell/AppState.h"
#include "app/core/shell/DeepLinkRouter.h"
#include "app/core/shell/QuitConfirmer.h"
#include "app/core/shell/StartupCheckManager.h"
#include "app/core/shell/StartupChecks.h"
#include "app/core/shell/StatusItemHost.h"
#include "app/core/shell/StatusMenuModel.h"
#include "app/core/shell/WindowPresenter.h"
#include "app/core/shell/WindowRegistry.h"
#include "app/core/shell/WindowTracker.h"

namespace ferrow::app {

namespace {

// Not owning. It is set by the launch handler rather than the constructor, so shared() returns
// null until the launch has begun and again after that delegate is destroyed.
AppDelegate* sharedDelegate = nullptr;

// The name must end with a zero character, because fromUtf16 is given no length and measures the
// text itself.
QString key(const char16_t* name) { return QString::fromUtf16(name); }

}  // namespace

// The logger and services parameters are moved from in the initialiser list, so the body must read
// services_ and logger_ and not the parameters. The window tracker is the only helper built here;
// the others wait for the launch handler.
AppDelegate::AppDelegate(Services services, platform::Logger logger, QObject* parent)
    : QObject(parent), services_(std::move(services)), logger_(std::move(logger)) {
    WindowTracker::Hooks hooks;
    // The hooks capture a plain `this`. The tracker that receives them is owned by this delegate.
    hooks.setActivationPolicy = [this](ActivationPolicy policy) { setActivationPolicy(policy); };
    hooks.mainWindowClosed = [this] {
        // The coordinator is made late in the launch, and its factory may be unset, so a window
        // can close while there is none to tell.
        if (!activity_) return;
        activity_->setMainWindowVisible(false);
        activity_->recomputeTier();
    };
    hooks.noWindowsLeft = [this] { lastWindowClosed(); };
    windowTracker_ = std::make_unique<WindowTracker>(services_.windows, services_.scheduler, hooks, logger_);
}

AppDelegate::~AppDelegate() {
    // Clears the pointer only if it is still this delegate's, so destroying an older delegate
    // leaves a newer one registered.
    if (sharedDelegate == this) sharedDelegate = nullptr;
}

AppDelegate* AppDelegate::shared() { return sharedDelegate; }

// The order matters. The updater exists before the delayed update check is scheduled, and the
// activity coordinator before the menu bar that can open windows. Slow work is queued through
// afterFirstFrames instead of being run here. A failing or absent service is logged or skipped,
// and the launch carries on.
void AppDelegate::applicationDidFinishLaunching() {
    const AppEnvironment& env = services_.environment;
    // 1-2
    sharedDelegate = this;
    logger_.info("Ferrow launched");
    // 3: the keep-alive agent first; its failure is logged and the launch goes on.
    if (isAlwaysOnEnabled()) {
        FailureReason error;
        if (services_.setAlwaysOnMode && !services_.setAlwaysOnMode(true, error)) {
            logger_.error("Failed to set always-on mode: %s", qPrintable(error.logText()));
        }
    }
    // 4
    services_.upgradeServer.start();
    // Once this handler has returned and the application has wired the
    // rest, ahead of the work below that waits for a window's first frame.
    QPointer<AppDelegate> self(this);
    // The zero delay puts this behind the current handler. The weak pointer turns the call into
    // nothing if the delegate is gone by then.
    services_.scheduler.schedule(Clock::Duration(0), [self] {
        if (self) self->openMainWindowWithoutStatusItem();
    });
    // 5-6: runs once this handler has returned and a window opened meanwhile has drawn.
    afterFirstFrames([self] {
        if (self) self->tasks_.spawn(self->startWiFiDetector());
    });
    logger_.info("WiFiDetector initialized");
    // 7
    if (env.notificationManager) env.notificationManager->configureNotificationCategories();
    logger_.info("NotificationManager initialized");
    // 8: the answers to notifications.
    connect(&services_.notificationSink, &NotificationSink::actionInvoked, this,
            &AppDelegate::handleNotificationResponse);
    // 9-11: the application updater.
    if (services_.makeUpdater && env.appUpdateDelegate) updater_ = services_.makeUpdater(*env.appUpdateDelegate);
    logger_.info("Updater controller created with AppUpdateDelegate as updater delegate and user driver delegate");
    if (updater_) {
        // The feed address is optional; the log shows "nil" when the updater has none.
        const std::optional<QString> feed = updater_->feedURL();
        logger_.info("Updater feed URL: %s", feed ? qPrintable(*feed) : "nil");
        logger_.info("Updater automatically checks for updates: %s",
                     updater_->automaticallyChecksForUpdates() ? "true" : "false");
    }
    if (env.appUpdateDelegate) {
        // Posting to the application object moves the call to the thread that object lives on. The
        // callback may outlive this delegate, hence the weak pointer inside it.
        env.appUpdateDelegate->setOnUpdateAvailabilityChanged([self](bool available) {
            // Any thread: the delegate is looked at only on the main thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, available] {
                    if (self) self->applyUpdateAvailability(available);
                },
                Qt::QueuedConnection);
        });
    }
    // 12
    setActivationPolicy(ActivationPolicy::accessory);
    // 13
    services_.scheduler.schedule(backgroundUpdateCheckDelay, [self] {
        if (self) self->checkForUpdatesInBackground();
    });
    // 14
    if (env.blocklistUpdateService) env.blocklistUpdateService->start();
    logger_.info("BlocklistUpdateService started");
    // 15
    if (services_.makeActivityCoordinator) activity_ = services_.makeActivityCoordinator();
    logger_.info("ActivityCoordinator initialized");
    // 16: the first root gets the environment. Every view looks its
    // services up there: a missing one is a wiring fault.
    if (const std::string missing = env.missingEntries(); !missing.empty()) {
        // Only logged, not fatal: the launch goes on with the gaps, which is why the methods below
        // test environment pointers before using them.
        logger_.error("Application environment incomplete: %s", missing.c_str());
    }
    // Runs after the updater, the activity coordinator and the download service have been dealt
    // with, since the menu and the popover can reach all of them as soon as they are shown.
    setupMenuBar();
    // 17: the quit item follows the always-on preference.
    alwaysOnObserver_ = connect(&services_.preferences, &Preferences::changed, this, [this] { updateQuitMenuItem(); });
    // 18: as 5-6.
    afterFirstFrames([self] {
        if (self) self->tasks_.spawn(self->runStartupChecks());
    });
    // 19
    services_.presenter.closePopoverOnFocusLoss();
    // The set-up is asked for when protection cannot be switched on.
    if (env.appState) {
        connect(env.appState, &AppState::showExtensionSetupChanged, this, [this] {
            // The signal reports both directions of the change; only a switch to true opens a
            // window. A user who has finished set-up gets the repair flow with a new check
            // manager, anyone else the ordinary startup window.
            if (!services_.environment.appState->showExtensionSetup()) return;
            if (hasCompletedSetup()) {
                openRepairWindow();
            } else {
                showStartupWindow();
            }
        });
    }
}

void AppDelegate::openMainWindowWithoutStatusItem() {
    // Without a tray nothing else would show that Ferrow started: the user's
    // start opens the main window (before set-up the checks open the set-up
    // window). A start at login stays out of sight; starting Ferrow again
    // opens the window then.
    if (services_.statusItem || !hasCompletedSetup()) return;
    // Staying hidden here is not a dead end: a second start arrives in handleReopen, which opens
    // the main window.
    if (services_.startedAtLogin) {
        logger_.info("No status item, started at login: no window until Ferrow is started again");
        return;
    }
    logger_.info("No status item: opening the main window");
    openMainView();
}

// Acts only where there is no status item. It first asks the policy what a quit would give,
// without carrying anything out. If a quit is possible, even after a confirmation, the real
// request follows; if not, the user gets a notification that explains how to get back in.
void AppDelegate::lastWindowClosed() {
    if (services_.statusItem || terminated_) return;
    // Opened again within the settle delay: nothing to do.
    for (const WindowSnapshot& window : services_.windows.windows()) {
        if (window.visible && !window.statusBar) return;
    }
    // Evaluated here for the reply alone. The effects of a decision, such as closing windows or
    // asking the user, happen in applicationShouldTerminate, which evaluates the policy again.
    const QuitPolicy::Inputs inputs = quitInputs(false);
    if (QuitPolicy::decide(inputs).reply != QuitPolicy::Reply::cancel) {
        logger_.info("No status item and no window left: quitting");
        // Must be set before the request, because the confirmation's answer reads it to decide
        // whether Cancel brings the window back.
        reopenIfQuitCancelled_ = true;
        requestTermination(false);
        return;
    }
    // Both flags are needed: a lock state without parental controls enabled does not count. A
    // refusal that is not due to the lock is described as always-on mode.
    const bool locked = inputs.parentalControlEnabled && inputs.parentalControlLocked;
    logger_.info("No status item and no window left: Ferrow keeps running (%s)", locked ? "locked" : "always-on");
    // The English sentence is itself the lookup key, so changing its wording also changes the key.
    // Without a localizer the key is shown as it stands.
    auto text = [this](const char* english) {
        const QString key = QString::fromUtf8(english);
        return services_.localizer ? services_.localizer->localized(key) : key;
    };
    NotificationRequest notice;
    notice.identifier = QStringLiteral("ferrow.still-running");
    notice.title = text("Ferrow is still running");
    notice.body = locked ? text("Parental controls are locked, so Ferrow keeps running. Start Ferrow again to open "
                                "its window; unlock the settings there to quit.")
                         : text("Always-On Mode keeps Ferrow running. Start Ferrow again to open its window; to quit, "
                                "turn off Always-On Mode in Settings first.");
    QPointer<AppDelegate> self(this);
    // The result arrives by callback, possibly after the delegate is gone. A failure is only
    // logged, and Ferrow keeps running either way.
    services_.notificationSink.add(notice, [self](const QString& error) {
        if (self && !error.isEmpty()) self->logger_.info("The still-running notice was not shown: %s", qPrintable(error));
    });
}

// Waits in two stages. The zero-delay step lets the current handler return, so windows opened by
// work queued earlier can exist; only then is the presenter asked to hold the work until they have
// drawn. Asking the presenter directly would come before those windows.
void AppDelegate::afterFirstFrames(std::function<void()> work) {
    QPointer<AppDelegate> self(this);
    services_.scheduler.schedule(Clock::Duration(0), [self, work = std::move(work)]() mutable {
        if (self) self->services_.presenter.afterFirstFrames(std::move(work));
    });
}

Task<void> AppDelegate::startWiFiDetector() {
    WiFiDetector* wifi = services_.environment.wifiDetector;
    if (!wifi) co_return;
    // Monitoring starts only once the recovery has called back, so the detector does not begin
    // watching while a flag left from before is still being dealt with.
    co_await Callback<>([wifi](auto done) { wifi->recoverStaleTrustedNetworkFlag(done); });
    wifi->startMonitoring();
}

// Builds the popover first, then the menu, then attaches the menu to the status item and shows it.
// The closing icon update covers everything set up before it, including an update reported
// earlier.
void AppDelegate::setupMenuBar() {
    const AppEnvironment& env = services_.environment;
    services_.presenter.buildPopover(env);
    // The menu needs all five services. If one is missing, no menu is built and the status item is
    // given a null menu, but its activation still toggles the popover.
    if (env.blocklistManager && env.appState && env.expertModeManager && env.parentalLockManager &&
        env.blocklistUpdateService) {
        statusMenu_ = std::make_unique<StatusMenuModel>(StatusMenuModel::Inputs{
            *env.blocklistManager, *env.appState, *env.expertModeManager, *env.parentalLockManager,
            *env.blocklistUpdateService, services_.scheduler, services_.localizer});
        if (env.accountService) statusMenu_->observe(env.accountService, &AccountService::authStateChanged);
        connect(statusMenu_.get(), &StatusMenuModel::refreshed, this, &AppDelegate::updateMenuBarIcon);
        // The icon follows the protection state in the same turn as the
        // window's surfaces, not at the menu's queued refresh after it.
        connect(env.appState, &AppState::protectionChanged, this, &AppDelegate::updateMenuBarIcon);
        connect(env.blocklistUpdateService, &BlocklistUpdateService::downloadStatusChanged, this,
                &AppDelegate::updateMenuBarIcon);
        connect(statusMenu_.get(), &StatusMenuModel::triggered, this, &AppDelegate::menuItemChosen);
        // Copies in the state known so far, because a new menu has missed earlier changes. The
        // quit item is brought up to date for the same reason.
        statusMenu_->setUpdateAvailable(updateAvailableForIcon_);
        updateQuitMenuItem();
    }
    if (StatusItemHost* item = services_.statusItem) {
        item->setMenu(statusMenu_.get());
        connect(item, &StatusItemHost::activated, this, &AppDelegate::togglePopover);
        item->show();
    }
    // Gives the item its first icon. It also runs without a status item, so that
    // automaticIconStateChanged reaches its listeners there too.
    updateMenuBarIcon();
}

// Called when the menu is built and again on preference changes. Before the menu exists it does
// nothing, and the call in setupMenuBar catches up.
void AppDelegate::updateQuitMenuItem() {
    if (statusMenu_) statusMenu_->updateQuitMenuItem(isAlwaysOnEnabled());
}

void AppDelegate::menuItemChosen(StatusMenuItem::Id id) {
    switch (id) {
        case StatusMenuItem::Id::blocklistStatus: retryBlocklistDownload(); break;
        case StatusMenuItem::Id::protection: toggleFiltering(); break;
        case StatusMenuItem::Id::openFerrow: openMainView(); break;
        case StatusMenuItem::Id::expertMode: toggleExpertMode(); break;
        case StatusMenuItem::Id::update: checkForUpdates(); break;
        case StatusMenuItem::Id::quit: quitApp(); break;
    }
}

// Icon and attention.

ProtectionState::Kind AppDelegate::protectionState() const {
    const AppEnvironment& env = services_.environment;
    // With either service missing, the state is reported as paused, so the icon never claims
    // protection that cannot be confirmed.
    if (!env.appState || !env.blocklistManager) return ProtectionState::Kind::paused;
    return env.appState->protectionState();
}

bool AppDelegate::isProtectionActive() const { return protectionState() == ProtectionState::Kind::active; }

// True for a waiting update, whatever the account state. Otherwise it takes a signed-in account
// whose user record is present and whose email is unverified; signed out, or signed in without a
// user record, gives false.
bool AppDelegate::needsAttention() const {
    if (updateAvailableForIcon_) return true;
    const AccountService* account = services_.environment.accountService;
    if (!account) return false;
    const AuthState& auth = account->authState();
    return auth.isSignedIn() && auth.user && !auth.user->emailVerified;
}

MenuBarIconState AppDelegate::currentIconState() const {
    return menuBarIconOverride_ ? *menuBarIconOverride_ : automaticIconState();
}

// Leaves the override out by passing nullopt, so callers can see what the icon would be without
// it. A missing download service counts as ready and so does not affect the icon.
MenuBarIconState AppDelegate::automaticIconState() const {
    const BlocklistUpdateService* updates = services_.environment.blocklistUpdateService;
    const auto download = updates ? updates->downloadStatus().kind() : BlocklistDownloadStatus::Kind::ready;
    return deriveMenuBarIconState(std::nullopt, protectionState(), download, needsAttention());
}

// Handles two results separately: the drawn icon follows the override, while the signal follows
// the automatic state. With an override in place and the automatic state going from paused to
// active, the drawn icon stays the same but the signal is emitted.
void AppDelegate::updateMenuBarIcon() {
    const MenuBarIconState automatic = automaticIconState();
    if (services_.statusItem) {
        const MenuBarIconState state = menuBarIconOverride_ ? *menuBarIconOverride_ : automatic;
        services_.statusItem->setIcon(state, accessibilityLabel(state));
    }
    // The remembered state starts empty, which differs from any value, so the first call emits. It
    // is stored before the signal, so a slot that calls back into this method does not emit again
    // for the same state.
    if (lastAutomaticIconState_ != automatic) {
        lastAutomaticIconState_ = automatic;
        emit automaticIconStateChanged();
    }
}

// Passing nullopt removes the override, and the icon returns to the automatic state at once.
void AppDelegate::setMenuBarIconOverride(std::optional<MenuBarIconState> state) {
    menuBarIconOverride_ = state;
    updateMenuBarIcon();
}

bool AppDelegate::hasCompletedSetup() const { return AppState::hasCompletedSetup(services_.preferences); }

// Hands the raw preference value to QuitPolicy, which decides what an unset value means. The
// launch, the quit item and the quit decision thus share one reading of it.
bool AppDelegate::isAlwaysOnEnabled() const {
    return QuitPolicy::isAlwaysOnEnabled(services_.preferences.value(key(PreferenceKeys::alwaysOnEnabled)));
}

bool AppDelegate::isQuitProtectionEnabled() const {
    return QuitPolicy::isQuitProtectionEnabled(services_.preferences.value(key(PreferenceKeys::quitProtectionEnabled)));
}

// Emits only on a real change. The field starts as regular, so the launch's switch to accessory is
// reported.
void AppDelegate::setActivationPolicy(ActivationPolicy policy) {
    if (activationPolicy_ == policy) return;
    activationPolicy_ = policy;
    emit activationPolicyChanged();
}

// Application updates.

void AppDelegate::checkForUpdates() {
    logger_.info("User initiated update check");
    services_.presenter.closePopover();
    const AppUpdateDelegate* delegate = services_.environment.appUpdateDelegate;
    // An update already found skips the readiness test, since the call then serves to show its
    // window. Otherwise the updater must exist and be free; if not, the method stops before
    // changing the activation policy.
    if (delegate && delegate->updateAvailable()) {
        logger_.info("Update already available - showing the update window");
    } else if (!updater_ || !updater_->canCheckForUpdates()) {
        logger_.error("Cannot check for updates: the updater is not ready or a check is in progress");
        return;
    } else {
        logger_.info("Updater can check for updates - proceeding");
    }
    // Comes before the updater is called, so the delegate knows of the check before any result can
    // reach it.
    if (services_.environment.appUpdateDelegate) services_.environment.appUpdateDelegate->updateCheckStarted();
    setActivationPolicy(ActivationPolicy::regular);
    services_.presenter.activate();
    logger_.info("Switched to the regular activation policy, calling checkForUpdates");
    if (updater_) updater_->checkForUpdates();
    // Follows the check so that the tracker looks for windows the updater has been asked to open.
    windowTracker_->trackUpdateWindows();
}

// Unlike the user's check, it leaves the activation policy and the windows alone and does not stop
// when the updater says it is busy; that answer is only logged.
void AppDelegate::checkForUpdatesInBackground() {
    logger_.info("Starting background update check for the menu-bar application");
    if (!updater_) return;
    logger_.info("Updater can check for updates: %s", updater_->canCheckForUpdates() ? "true" : "false");
    updater_->checkForUpdatesInBackground();
}

// Queued even when called on the main thread, so the icon and the menu change after the caller has
// returned, not during the call.
void AppDelegate::handleUpdateAvailabilityChanged(bool available) {
    QPointer<AppDelegate> self(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, available] {
            if (self) self->applyUpdateAvailability(available);
        },
        Qt::QueuedConnection);
}

// The flag is stored first because the icon update reads it through needsAttention. It also serves
// a menu that is built later.
void AppDelegate::applyUpdateAvailability(bool available) {
    updateAvailableForIcon_ = available;
    if (statusMenu_) statusMenu_->setUpdateAvailable(available);
    updateMenuBarIcon();
}

// Menu actions.

void AppDelegate::retryBlocklistDownload() {
    if (BlocklistUpdateService* updates = services_.environment.blocklistUpdateService) {
        updates->triggerUpdate(false, {});
    }
}

// An active parental lock wins over everything else and makes the click do nothing. Next comes
// unfinished set-up, which shows the startup window instead of switching. Only then is the shared
// protection switch toggled.
void AppDelegate::toggleFiltering() {
    const AppEnvironment& env = services_.environment;
    if (env.parentalLockManager && env.parentalLockManager->isLockActive()) return;
    if (!env.blocklistManager) return;
    if (env.appState) {
        // Before the set-up has completed, protection goes on through it.
        if (env.appState->isAwaitingSetup()) {
            logger_.info("Protection is waiting for the set-up - showing the startup window");
            showStartupWindow();
            return;
        }
        // As the status bar switches: every surface follows the whole action.
        env.appState->protectionSwitch().toggle();
        return;
    }
    if (!env.blocklistManager->filteringEnabled()) {
        env.blocklistManager->enableFiltering(std::nullopt, false);
        if (env.appState) env.appState->startEnableDNSProtection();
    } else {
        env.blocklistManager->disableFiltering(std::nullopt);
    }
}

void AppDelegate::toggleExpertMode() {
    if (ExpertModeManager* expert = services_.environment.expertModeManager) expert->setEnabled(!expert->isEnabled());
}

// Reopen, links and notifications.

void AppDelegate::handleReopen() {
    // A second start leads to the startup window until set-up has completed, and returns early so
    // that the main window is not requested as well.
    if (!hasCompletedSetup()) {
        logger_.info("Onboarding not complete - showing startup window from a second start");
        showStartupWindow();
        return;
    }
    openMainView();
}

// Stops at the first link the router accepts. Given three links where the first is refused and the
// second accepted, the main window opens for the second and the third is not looked at. If none is
// accepted, no window opens.
void AppDelegate::openURLs(const QStringList& urls) {
    logger_.info("Received %lld URL(s) to open", static_cast<long long>(urls.size()));
    DeepLinkRouter* router = services_.environment.deepLinkRouter;
    for (const QString& url : urls) {
        // The route only: a link's parameters may carry tokens or codes.
        const DeepLinkRouter::ParsedUrl parsed = DeepLinkRouter::parse(url);
        logger_.info("Processing URL: %s://%s", qPrintable(parsed.scheme.value_or(QString())), qPrintable(parsed.route));
        if (router && router->handleURL(url)) {
            openMainView();
            return;
        }
    }
}

// Matches on the action and ignores the identifier. A tap on the notification itself arrives as
// "default" and starts an update check only for the update category; "remind later" is just
// logged.
void AppDelegate::handleNotificationResponse(const QString&, const QString& category, const QString& action) {
    logger_.info("[Notification] Received action: %s", qPrintable(action));
    if (action == QLatin1String(NotificationManager::installUpdateAction)) {
        logger_.info("[Notification] User clicked Install Update");
        checkForUpdates();
    } else if (action == QLatin1String(NotificationManager::remindLaterAction)) {
        logger_.info("[Notification] User clicked Remind Later");
    } else if (action == QLatin1String("default")) {
        logger_.info("[Notification] User tapped notification");
        if (category == QLatin1String(NotificationManager::updateAvailableCategory)) checkForUpdates();
    }
}

// Windows.

void AppDelegate::togglePopover() {
    if (!hasCompletedSetup()) {
        logger_.info("Onboarding not complete - showing startup window instead of popover");
        showStartupWindow();
        return;
    }
    WindowPresenter& presenter = services_.presenter;
    if (presenter.isPopoverShown()) {
        presenter.closePopover();
        if (activity_) {
            activity_->setPopoverShowing(false);
            activity_->recomputeTier();
        }
        return;
    }
    // The main window is closed before the popover appears, so the two are not on screen together.
    // The coordinator is told last, once the popover is really shown.
    windowTracker_->closeMainWindowForPopover();
    presenter.showPopover();
    presenter.activate();
    if (activity_) {
        activity_->setPopoverShowing(true);
        activity_->recomputeTier();
    }
}

// Destroys the previous manager, so pointers to it become invalid. Callers that keep one across
// this call need a QPointer, as showStartupWindow uses.
StartupCheckManager& AppDelegate::replaceStartupCheckManager() {
    startupCheckManager_ = services_.makeStartupCheckManager();
    return *startupCheckManager_;
}

// Keeps to one startup window: an existing one is raised and keeps the manager it was opened with.
// To show a new manager, the old window must be closed first, as openRepairWindow does.
void AppDelegate::showStartupWindow() {
    WindowPresenter& presenter = services_.presenter;
    if (presenter.hasStartupWindow()) {
        presenter.raiseStartupWindow();
        presenter.activate();
        return;
    }
    // Reuses a manager already prepared by the startup checks or the repair flow; replacing it
    // here would lose settings such as repair mode.
    if (!startupCheckManager_) replaceStartupCheckManager();
    StartupCheckManager* manager = startupCheckManager_.get();
    // Before set-up has completed the window is not closable; afterwards, for example in a repair,
    // it is.
    const bool closable = hasCompletedSetup();
    QPointer<AppDelegate> self(this);
    // The completion callback belongs to this one manager. If it has been replaced by the time the
    // callback runs, the pointer is null and the late completion is dropped.
    QPointer<StartupCheckManager> bound(manager);
    presenter.showStartupWindow(*manager, closable, services_.environment, [self, bound] {
        if (self && bound) self->handleStartupComplete(bound.data());
    });
    setActivationPolicy(ActivationPolicy::regular);
    presenter.activate();
    logger_.info("Startup window opened (closable: %d)", closable ? 1 : 0);
}

// The order is fixed: close the window bound to the old manager, replace the manager, set repair
// mode, then open. With the old window still open, showStartupWindow would merely raise it.
void AppDelegate::openRepairWindow() {
    if (services_.presenter.hasStartupWindow()) services_.presenter.closeStartupWindow();
    replaceStartupCheckManager().setRepairMode(true);
    showStartupWindow();
}

void AppDelegate::handleStartupComplete(StartupCheckManager* manager) {
    if (!manager) return;
    // Read before the window closes, so that the decision below does not depend on what closing
    // does to the manager's state.
    const bool freshInstall = manager->completedFreshInstall();
    // Finished onboarding returns the application to accessory. A repair leaves the activation
    // policy alone, because the main window may be open beside it.
    if (!manager->isRepairMode()) {
        logger_.info("Closing startup window after onboarding completion");
        services_.presenter.closeStartupWindow();
        setActivationPolicy(ActivationPolicy::accessory);
    } else {
        services_.presenter.closeStartupWindow();
    }
    if (freshInstall) {
        logger_.info("Fresh install completed - navigating to account registration");
        // The destination is set before the main window opens, so it is already waiting when the
        // window is shown.
        if (DeepLinkRouter* router = services_.environment.deepLinkRouter) {
            router->setPendingDestination(DeepLinkDestination::of(DeepLinkDestination::Kind::registration));
        }
        openMainView();
    }
}

// The common way to the main window for the menu, links, second starts and a cancelled quit; the
// set-up test here covers them all. Observation of closing starts only after the window exists.
void AppDelegate::openMainView() {
    if (!hasCompletedSetup()) {
        logger_.info("Onboarding not complete - showing startup window instead of main window");
        showStartupWindow();
        return;
    }
    services_.presenter.closePopover();
    setActivationPolicy(ActivationPolicy::regular);
    showMainWindow();
    windowTracker_->observeMainWindowClose();
}

void AppDelegate::showMainWindow() {
    // Taken before the call, since afterwards a window exists in either case; it keeps the log
    // line to real openings.
    const bool existed = services_.presenter.hasMainWindow();
    services_.presenter.showMainWindow(services_.environment);
    services_.presenter.activate();
    if (activity_) {
        activity_->setMainWindowVisible(true);
        activity_->recomputeTier();
    }
    if (!existed) logger_.info("Main window opened");
}

// Startup checks.

Task<void> AppDelegate::runStartupChecks() {
    const AppEnvironment& env = services_.environment;
    if (!env.blocklistManager) co_return;
    StartupChecks checks(
        StartupChecks::Services{services_.installer, services_.health, *env.blocklistManager, services_.appProxy,
                                services_.preferences, services_.scheduler,
                                [this]() -> StartupCheckManager& { return replaceStartupCheckManager(); },
                                [this] { showStartupWindow(); }},
        logger_);
    // The checks object lives in the coroutine's frame, so it and its callbacks stay alive until
    // run() has finished.
    co_await checks.run();
}

// Quitting.

QuitPolicy::Inputs AppDelegate::quitInputs(bool sessionEnding) const {
    const AppEnvironment& env = services_.environment;
    // Gathers a snapshot of the current state without changing anything, so it can be used for a
    // trial decision as well as a real one. Missing services count as idle or unlocked.
    QuitPolicy::Inputs inputs;
    inputs.performingUpdate = env.appUpdateDelegate && env.appUpdateDelegate->isPerformingUpdate();
    inputs.upgrading = services_.upgradeServer.isUpgrading();
    inputs.uninstalling = env.uninstallService && env.uninstallService->isUninstalling();
    inputs.sessionEnding = sessionEnding;
    inputs.parentalControlEnabled = env.parentalLockManager && env.parentalLockManager->isEnabled();
    inputs.parentalControlLocked = env.parentalLockManager && env.parentalLockManager->isLocked();
    // Passed on as stored, not as a boolean, so that the policy can apply its own default to an
    // unset value.
    inputs.alwaysOnEnabled = services_.preferences.value(key(PreferenceKeys::alwaysOnEnabled));
    inputs.quitProtectionEnabled = services_.preferences.value(key(PreferenceKeys::quitProtectionEnabled));
    return inputs;
}

void AppDelegate::quitApp() { requestTermination(false); }

// Decides and also carries out the decision's side effects, but does not end the process itself: a
// caller that gets terminateNow has to do that, as requestTermination does.
QuitPolicy::Reply AppDelegate::applicationShouldTerminate(bool sessionEnding) {
    const QuitPolicy::Decision decision = QuitPolicy::decide(quitInputs(sessionEnding));
    if (decision.logLine) logger_.info("%s", decision.logLine);
    if (decision.releaseAlwaysOn) unregisterAlwaysOnForUpdate();
    if (decision.closeWindows) {
        services_.presenter.closePopover();
        // Looks for the visible main window by object name and stops after closing it; other
        // windows are left open.
        for (const WindowSnapshot& window : services_.windows.windows()) {
            if (window.objectName == QLatin1String(WindowTracker::mainWindowName) && window.visible) {
                services_.windows.close(window.objectName);
                break;
            }
        }
    }
    if (decision.askForConfirmation) {
        // A second quit request while the question is open gets terminateLater and no second
        // dialog. The flag is set before asking, so an answer given immediately still clears it.
        if (confirmationPending_) return QuitPolicy::Reply::terminateLater;
        confirmationPending_ = true;
        QPointer<AppDelegate> self(this);
        services_.confirmer.ask([self](bool quit) {
            if (!self) return;
            self->confirmationPending_ = false;
            self->logger_.info("Quit confirmation: user chose %s", quit ? "quit" : "cancel");
            // Read and cleared for either answer, so a later quit from the menu that is cancelled
            // does not reopen a window by mistake.
            const bool reopen = std::exchange(self->reopenIfQuitCancelled_, false);
            if (quit) {
                // Ends directly. Going through requestTermination would evaluate the policy again
                // and could ask the same question a second time.
                self->terminate();
            } else if (reopen) {
                // Closing the last window asked; without a tray the window is all there is.
                self->openMainView();
            }
        });
    }
    return decision.reply;
}

// Only terminateNow acts here. With terminateLater the confirmation's callback finishes the job,
// and with cancel nothing more happens.
void AppDelegate::requestTermination(bool sessionEnding) {
    if (terminated_) return;
    if (applicationShouldTerminate(sessionEnding) == QuitPolicy::Reply::terminateNow) terminate();
}

// Called when the policy's decision asks for the keep-alive agent to be released. A failure is
// logged and does not hold up the quit.
void AppDelegate::unregisterAlwaysOnForUpdate() {
    FailureReason error;
    if (services_.setAlwaysOnMode && services_.setAlwaysOnMode(false, error)) {
        logger_.info("Always-on keep-alive agent unregistered for update");
    } else {
        logger_.error("Failed to unregister always-on for update: %s", qPrintable(error.logText()));
    }
}

// Without a registration function there is nothing to do, which counts as success and leaves
// `error` untouched. On failure the caller finds the reason there. The stored preference is not
// changed by this method.
bool AppDelegate::setAlwaysOnMode(bool enabled, FailureReason& error) {
    if (!services_.setAlwaysOnMode) return true;
    if (!services_.setAlwaysOnMode(enabled, error)) {
        logger_.error("Failed to set always-on mode: %s", qPrintable(error.logText()));
        return false;
    }
    // The agent logs its own success line.
    return true;
}

// Cleans up first and ends the event loop last. If applicationWillTerminate has already run by
// itself, this returns at once and does not call the exit function.
void AppDelegate::terminate() {
    if (terminated_) return;
    applicationWillTerminate();
    if (services_.exit) services_.exit();
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_) return;
    // Set before the clean-up, so a window closing or a quit request that arrives while services
    // stop finds the flag and returns early.
    terminated_ = true;
    logger_.info("Ferrow terminating");
    if (WiFiDetector* wifi = services_.environment.wifiDetector) wifi->stopMonitoring();
    services_.upgradeServer.stop();
    windowTracker_->removeObservers();
    if (alwaysOnObserver_) disconnect(alwaysOnObserver_);
    // Emitted last, when monitoring, the upgrade server and the window observers have been told to
    // stop.
    emit terminated();
}

}  // namespace ferrow::app
