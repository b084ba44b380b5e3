/*
 * Gathers the state of the application's services into one object for the views. The constructor
 * builds the models it owns, then follow() copies each present service's values and connects to
 * its signals, so later changes arrive through the same setters. Those setters drop equal values
 * and signal the rest. Services may be absent: the model then keeps its own copy of the value, and
 * calls that would go to the service act on that copy or do nothing.
 */
#include "app/core/shell/ShellModel.h"

#include <QCoreApplication>

#include "app/core/account/AccessController.h"
#include "app/core/account/AccountInitials.h"
#include "app/core/account/AccountService.h"
#include "app/core/account/ConnectionStateModel.h"
#include "app/core/daemon/DaemonClient.h"
#include "app/core/developer/DeveloperModeManager.h"
#include "app/core/devices/WebSocketManager.h"
#include "app/core/foundation/LanguageManager.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/lifecycle/AppUpdateDelegate.h"
#include "app/core/lifecycle/OnboardingManager.h"
#include "app/core/lifecycle/TipScreen.h"
#include "app/core/lifecycle/UninstallService.h"
#include "app/core/networks/WiFiDetector.h"
#include "app/core/notifications/NotificationManager.h"
#include "app/core/parental/AdminUnlockManager.h"
#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/parental/ParentalLockActions.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/protection/BlocklistManager.h"
#include "app/core/protection/BlocklistUpdateService.h"
#include "app/core/protection/BlocklistVersionModel.h"
#include "app/core/settings/AboutModel.h"
#include "app/core/settings/ExpertModeManager.h"
#include "app/core/settings/SettingsNavigation.h"
#include "app/core/shell/AppState.h"
#include "app/core/shell/DeepLinkRouter.h"
#include "app/core/system/ExtensionManager.h"

namespace ferrow::app {

namespace {
// The conversion to the base class needs the full type of each service, which the includes above
// provide. A null service stays null.
QObject* object(QObject* service) { return service; }
}  // namespace

// The address is a macro set by the build; it has to be a string literal for QStringLiteral to
// accept it.
QUrl ShellModel::defaultWebsiteBase() { return QUrl(QStringLiteral(FERROW_WEBSITE_URL)); }

// The connection and about models must exist before follow() runs, since it binds the account to
// the first and pushes the lock state into the second.
ShellModel::ShellModel(Inputs inputs, QObject* parent) : QObject(parent), inputs_(std::move(inputs)) {
    connection_ = std::make_unique<ConnectionStateModel>(
        ConnectionStateModel::Inputs{inputs_.scheduler, inputs_.localizer, {}});
    AboutModel::Inputs about;
    about.uninstall = inputs_.environment.uninstallService;
    about.localizer = inputs_.localizer;
    about.openUrl = inputs_.openUrl;
    about.websiteBase = inputs_.websiteBase.isValid() ? inputs_.websiteBase : defaultWebsiteBase();
    about.version = inputs_.version;
    about_ = std::make_unique<AboutModel>(std::move(about));
    // The cast gives null both without a manager and for a manager of another class; lockActions()
    // then returns null.
    if (auto* lock = qobject_cast<DaemonParentalLockManager*>(inputs_.environment.parentalLockManager)) {
        // Parented to this model, which deletes it.
        lockActions_ = new ParentalLockActions(*lock, nullptr, inputs_.localizer, this);
        connect(lockActions_, &ParentalLockActions::lockFailed, this, [this](const QString& error) {
            if (inputs_.lockButtonLog) inputs_.lockButtonLog->error("[ParentalLockButton] Failed to lock: %s", qPrintable(error));
        });
    }
    follow();
}

// Defined here because the unique_ptr members need the full types of their models to delete them.
ShellModel::~ShellModel() = default;

// Each block reads the current value first and connects afterwards, so the model is right before
// the first signal. Signals emitted during this first read reach nobody, as it runs inside the
// constructor. With this as context, a connection ends with whichever object goes first.
void ShellModel::follow() {
    const AppEnvironment& env = inputs_.environment;
    if (AppState* state = env.appState) {
        // Copies four values through four setters, so one change in the application's state can
        // emit protectionChanged several times; a slot on an early one still reads the old value
        // of the fields that follow.
        auto sync = [this, state] {
            setFilteringEnabled(state->protectionSwitch().filteringEnabled());
            setExtensionStatus(state->extensionStatus().kind());
            setExtensionChecked(state->hasCheckedExtension());
            setSetupCompleted(state->hasCompletedSetup());
        };
        sync();
        connect(state, &AppState::protectionChanged, this, sync);
    } else if (BlocklistManager* blocklist = env.blocklistManager) {
        auto sync = [this, blocklist] { setFilteringEnabled(blocklist->filteringEnabled()); };
        sync();
        connect(blocklist, &BlocklistManager::filteringEnabledChanged, this, sync);
    }
    if (ParentalLockManager* lock = env.parentalLockManager) {
        // Both flags are read together whichever signal came, so setLockState() compares and
        // stores them as a pair.
        auto sync = [this, lock] { setLockState(lock->isEnabled(), lock->isLocked()); };
        sync();
        connect(lock, &ParentalLockManager::isEnabledChanged, this, sync);
        connect(lock, &ParentalLockManager::isLockedChanged, this, sync);
        // Written straight to the field: setShowUnlockSlideOver() would hand the value back to the
        // manager instead of storing it.
        slideOver_ = lock->showUnlockSlideOver();
        connect(lock, &ParentalLockManager::showUnlockSlideOverChanged, this, [this, lock] {
            if (slideOver_ == lock->showUnlockSlideOver()) return;
            slideOver_ = lock->showUnlockSlideOver();
            emit showUnlockSlideOverChanged();
        });
    }
    if (ExpertModeManager* expert = env.expertModeManager) {
        auto sync = [this, expert] { setExpertMode(expert->isEnabled()); };
        sync();
        connect(expert, &ExpertModeManager::isEnabledChanged, this, sync);
    }
    if (DeveloperModeManager* developer = env.developerModeManager) {
        auto sync = [this, developer] { setDeveloperMode(developer->isEnabled()); };
        sync();
        connect(developer, &DeveloperModeManager::isEnabledChanged, this, sync);
    }
    if (LanguageManager* languages = env.languageManager) {
        auto sync = [this, languages] { setRefreshTrigger(languages->refreshTrigger()); };
        sync();
        connect(languages, &LanguageManager::refreshTriggerChanged, this, sync);
    }
    if (AppUpdateDelegate* updates = env.appUpdateDelegate) {
        auto sync = [this, updates] { setUpdateAvailable(updates->updateAvailable()); };
        sync();
        connect(updates, &AppUpdateDelegate::updateAvailableChanged, this, sync);
    }
    if (OnboardingManager* onboarding = env.onboardingManager) {
        auto sync = [this, onboarding] { setTourActive(onboarding->isTourActive()); };
        sync();
        connect(onboarding, &OnboardingManager::isTourActiveChanged, this, sync);
    }
    if (AccountService* account = env.accountService) {
        auto syncAuth = [this, account] { setAuthState(account->authState()); };
        syncAuth();
        connect(account, &AccountService::authStateChanged, this, syncAuth);
        connection_->bindAccount(*account);
    }
    // Gives the about model its first value even without a lock manager, or when the lock state
    // equals the initial fields and setLockState() returned early.
    about_->setSettingsLockClosed(settingsLockClosed());
}

QObject* ShellModel::appState() const { return object(inputs_.environment.appState); }
QObject* ShellModel::blocklistManager() const { return object(inputs_.environment.blocklistManager); }
QObject* ShellModel::blocklistUpdateService() const { return object(inputs_.environment.blocklistUpdateService); }
QObject* ShellModel::blocklistVersionModel() const { return object(inputs_.environment.blocklistVersionModel); }
QObject* ShellModel::uninstallService() const { return object(inputs_.environment.uninstallService); }
QObject* ShellModel::notificationManager() const { return object(inputs_.environment.notificationManager); }
QObject* ShellModel::adminUnlockManager() const { return object(inputs_.environment.adminUnlockManager); }
QObject* ShellModel::deepLinkRouter() const { return object(inputs_.environment.deepLinkRouter); }
QObject* ShellModel::accountService() const { return object(inputs_.environment.accountService); }
QObject* ShellModel::webSocketManager() const { return object(inputs_.environment.webSocketManager); }
QObject* ShellModel::daemonClient() const { return object(inputs_.environment.daemonClient); }
QObject* ShellModel::parentalLockManager() const { return object(inputs_.environment.parentalLockManager); }
QObject* ShellModel::lockActions() const { return lockActions_; }
QObject* ShellModel::developerModeManager() const { return object(inputs_.environment.developerModeManager); }
QObject* ShellModel::expertModeManager() const { return object(inputs_.environment.expertModeManager); }
QObject* ShellModel::languageManager() const { return object(inputs_.environment.languageManager); }
QObject* ShellModel::accessController() const { return object(inputs_.environment.accessController); }
QObject* ShellModel::onboardingManager() const { return object(inputs_.environment.onboardingManager); }
QObject* ShellModel::wifiDetector() const { return object(inputs_.environment.wifiDetector); }
QObject* ShellModel::extensionManager() const { return object(inputs_.environment.extensionManager); }
QObject* ShellModel::appUpdateDelegate() const { return object(inputs_.environment.appUpdateDelegate); }
QObject* ShellModel::preferencesObject() const { return inputs_.preferences; }
// This object and the about model belong to the shell model, so the pointers are valid only while
// it lives.
QObject* ShellModel::connectionObject() const { return connection_.get(); }
QObject* ShellModel::aboutObject() const { return about_.get(); }

QObject* ShellModel::settingsNavigation() const { return &SettingsNavigation::shared(); }

void ShellModel::setSettingsScreen(QObject* screen) {
    if (settingsScreen_ == screen) return;
    settingsScreen_ = screen;
    emit settingsScreenChanged();
}

void ShellModel::setAccountModels(QObject* screen, QObject* sections) {
    if (accountScreen_ == screen && accountSections_ == sections) return;
    // A replaced model must not signal a change when it is destroyed later. It also prevents a
    // double connection when just one of the two is exchanged and the other is passed in again.
    for (QObject* old : {accountScreen_.data(), accountSections_.data()}) {
        if (old) disconnect(old, &QObject::destroyed, this, nullptr);
    }
    accountScreen_ = screen;
    accountSections_ = sections;
    // A model that goes away reads as null from then on.
    for (QObject* model : {screen, sections}) {
        // Qt clears the QPointer members before it emits destroyed, so slots on
        // accountModelsChanged already read null.
        if (model) connect(model, &QObject::destroyed, this, &ShellModel::accountModelsChanged);
    }
    emit accountModelsChanged();
}

// Judges the given values alone: the extension counts as checked, and the set-up is left to the
// default of derive().
bool ShellModel::isProtectionActive(ExtensionStatus::Kind extension, bool filtering) {
    return ProtectionState::derive(extension, true, filtering) == ProtectionState::Kind::active;
}

bool ShellModel::isProtectionActive() const { return protectionState() == ProtectionState::Kind::active; }

// Derived afresh from the four copied fields on each call. Nothing is cached, so their setters
// only have to signal.
ProtectionState::Kind ShellModel::protectionState() const {
    return ProtectionState::derive(extension_, extensionChecked_, filtering_, setupCompleted_);
}

void ShellModel::setFilteringEnabled(bool value) {
    if (filtering_ == value) return;
    filtering_ = value;
    emit protectionChanged();
}

void ShellModel::setExtensionStatus(ExtensionStatus::Kind kind) {
    // The kind and the checked flag are separate inputs: storing a new kind does not mark the
    // extension as checked.
    if (extension_ == kind) return;
    extension_ = kind;
    emit protectionChanged();
}

void ShellModel::setExtensionChecked(bool checked) {
    if (extensionChecked_ == checked) return;
    extensionChecked_ = checked;
    emit protectionChanged();
}

void ShellModel::setSetupCompleted(bool completed) {
    if (setupCompleted_ == completed) return;
    setupCompleted_ = completed;
    emit protectionChanged();
}

void ShellModel::setLockState(bool enabled, bool locked) {
    if (lockEnabled_ == enabled && lockLocked_ == locked) return;
    lockEnabled_ = enabled;
    lockLocked_ = locked;
    // The about model is updated between storing the flags and the signal, so slots on lockChanged
    // find both in step.
    if (about_) about_->setSettingsLockClosed(settingsLockClosed());
    emit lockChanged();
}

// With a manager the field is not touched here: it changes when the manager's signal comes back to
// the slot in follow(). Without one the model's own flag is the state.
void ShellModel::setShowUnlockSlideOver(bool value) {
    if (ParentalLockManager* lock = inputs_.environment.parentalLockManager) {
        lock->setShowUnlockSlideOver(value);
        return;
    }
    if (slideOver_ == value) return;
    slideOver_ = value;
    emit showUnlockSlideOverChanged();
}

// Changes the model's copy only and does not write to the manager, whose next change signal
// replaces the value.
void ShellModel::setExpertMode(bool value) {
    if (expert_ == value) return;
    expert_ = value;
    emit expertModeChanged();
}

// The page name is stored as given, without a check that such a page exists.
void ShellModel::setChosenPage(const QString& raw) {
    if (chosenPage_ == raw) return;
    chosenPage_ = raw;
    emit chosenPageChanged();
}

void ShellModel::setDeveloperMode(bool value) {
    if (developer_ == value) return;
    developer_ = value;
    emit developerModeChanged();
}

// What counts is that the number differs from the last one; the same number again causes no
// refresh.
void ShellModel::setRefreshTrigger(int value) {
    if (refreshTrigger_ == value) return;
    refreshTrigger_ = value;
    emit refreshTriggerChanged();
}

void ShellModel::setUpdateAvailable(bool value) {
    if (updateAvailable_ == value) return;
    updateAvailable_ = value;
    emit updateAvailableChanged();
}

void ShellModel::setTourActive(bool value) {
    if (tourActive_ == value) return;
    tourActive_ = value;
    emit tourActiveChanged();
    // A finished tour lets the tips of the screens on show appear.
    if (!value) {
        // tipVisible() is a plain call without a change signal of its own, so the counter and
        // tipsChanged tell views to ask again. The counter goes up first, so slots read the new
        // number.
        ++tipsRevision_;
        emit tipsChanged();
    }
}

void ShellModel::setAuthState(const AuthState& state) {
    if (auth_ == state) return;
    auth_ = state;
    emit authChanged();
}

// The strings are fixed names for views to compare with, not texts to show, so they are not
// translated.
QString ShellModel::authKind() const {
    switch (auth_.kind) {
        case AuthState::Kind::signedIn: return QStringLiteral("signedIn");
        case AuthState::Kind::unknown: return QStringLiteral("unknown");
        case AuthState::Kind::signedOut: return QStringLiteral("signedOut");
    }
    return {};
}

// Empty without a user; accountInitials() then works on an empty string.
QString ShellModel::accountEmail() const { return auth_.user ? auth_.user->email : QString(); }

bool ShellModel::emailVerified() const { return auth_.user && auth_.user->emailVerified; }

QString ShellModel::accountInitials() const { return AccountInitials::of(accountEmail()); }

// The callback is optional, and without it the call does nothing; checkForUpdates() works the same
// way.
void ShellModel::openMainWindow() {
    if (inputs_.openMainView) inputs_.openMainView();
}

void ShellModel::checkForUpdates() {
    if (inputs_.checkForUpdates) inputs_.checkForUpdates();
}

// A manager decides for itself what a request does. Without one, the slide-over opens only while
// the settings lock is closed.
void ShellModel::requestUnlock() {
    if (ParentalLockManager* lock = inputs_.environment.parentalLockManager) {
        lock->requestUnlock();
    } else if (settingsLockClosed()) {
        setShowUnlockSlideOver(true);
    }
}

// With a manager, the model's flag follows through isTourActiveChanged. Without one, clearing it
// here also makes the tips ask again, provided the tour was active.
void ShellModel::completeTour() {
    if (OnboardingManager* onboarding = inputs_.environment.onboardingManager) {
        onboarding->completeTour();
    } else {
        setTourActive(false);
    }
}

QString ShellModel::localized(const QString& key) const {
    if (inputs_.localizer) return inputs_.localizer->localized(key);
    // Without a localizer (previews), the application's installed translator.
    return QCoreApplication::translate("Ferrow", key.toUtf8().constData());
}

bool ShellModel::tipVisible(const QString& screen) const {
    const std::optional<TipScreen::Value> tip = TipScreen::fromRawValue(screen);
    if (!tip) return false;
    if (OnboardingManager* onboarding = inputs_.environment.onboardingManager) return onboarding->shouldShowTip(*tip);
    // Without the manager (previews): the same rule over the preferences.
    if (!inputs_.preferences) return false;
    // An unset preference reads as false. With neither key stored the tip is hidden; once the tour
    // key is true it shows, until the tip's own key is true as well.
    return inputs_.preferences->boolValue(QString::fromUtf16(PreferenceKeys::hasCompletedFeatureTour)).value_or(false) &&
           !inputs_.preferences->boolValue(TipScreen::defaultsKey(*tip)).value_or(false);
}

// Writes the preference directly, even when a manager is present. An unknown screen or absent
// preferences leave the counter alone and emit nothing.
void ShellModel::dismissTip(const QString& screen) {
    const std::optional<TipScreen::Value> tip = TipScreen::fromRawValue(screen);
    if (!tip || !inputs_.preferences) return;
    // Stored before the signal, so a view that asks again on tipsChanged reads the new value.
    inputs_.preferences->setBool(TipScreen::defaultsKey(*tip), true);
    ++tipsRevision_;
    emit tipsChanged();
}

}  // namespace ferrow::app
