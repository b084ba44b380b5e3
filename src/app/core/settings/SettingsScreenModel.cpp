/*
 * Backs the settings page by turning the states of optional services into texts, keys and switch
 * positions. Service signals lead to readComponents(), which rebuilds the components_ snapshot,
 * tells the switching overlay and emits componentsChanged; the getters then derive their values
 * from the snapshot. The launch-at-login and Always-On switches store the preference first, call
 * the system hook and roll the preference back if it fails. appear() and disappear() count the
 * pages on screen, which decides whether a sub-page request is taken at once or waits. Slow work
 * runs as tasks or callbacks that end by updating the same state and signalling.
 */
#include "app/core/settings/SettingsScreenModel.h"

#include "app/core/settings/SwitchingComponents.h"

#include "app/core/protection/InstalledBlocklistSummary.h"

#include <QDateTime>
#include <QLocale>

#include "app/core/account/AccountService.h"
#include "app/core/foundation/Callback.h"
#include "app/core/foundation/LanguageManager.h"
#include "app/core/foundation/LocalizedFormat.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/protection/BlocklistUpdateService.h"
#include "app/core/protection/InstalledBlocklistSummary.h"
#include "app/core/protection/ProtectionState.h"
#include "app/core/settings/SettingsComponentRules.h"
#include "app/core/settings/SettingsNavigation.h"
#include "app/core/shell/AppState.h"
#include "app/core/shell/SubNavigationManager.h"
#include "app/core/system/AppProxyManager.h"
#include "app/core/system/DNSProxyManager.h"
#include "app/core/system/ExtensionManager.h"

namespace ferrow::app {

namespace {

// The key constants are char16_t literals while Preferences takes and reports QString, so both the
// lookups and the comparisons with a changed key go through here.
QString key(const char16_t* name) { return QString::fromUtf16(name); }

// With no localizer the English source text itself is shown, so a line still has words.
QString shown(const Localizer* localizer, const QString& english) {
    return localizer ? localizer->localized(english) : english;
}

// The blocklist line: what the updater is doing, as its activity summary says.
void applyBlocklistActivity(const BlocklistUpdateService& updates, SettingsScreenModel::Components& components,
                            const Localizer* localizer) {
    // `components` arrives as a copy of the previous snapshot, so the failure is emptied first;
    // otherwise an old reason would stay under the line after a later update succeeds.
    const BlocklistUpdateActivity activity = updates.updateActivity();
    components.blocklistFailure = {};
    switch (activity.kind()) {
        case BlocklistUpdateActivity::Kind::failed:
            components.blocklistActivity = QStringLiteral("failed");
            components.blocklistActivityText = shown(localizer, QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Error")));
            components.blocklistFailure = activity.failure();
            return;
        case BlocklistUpdateActivity::Kind::downloading:
            components.blocklistActivity = QStringLiteral("busy");
            // The progress is a fraction and the cast drops the decimals: 0.426 gives 42, shown as
            // "Downloading 42%". arg() replaces %1 and leaves the last percent sign as text.
            components.blocklistActivityText =
                shown(localizer, QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Downloading %1%")))
                    .arg(LocalizedFormat::number(static_cast<qint64>(activity.progress() * 100)));
            return;
        case BlocklistUpdateActivity::Kind::checking:
            components.blocklistActivity = QStringLiteral("busy");
            components.blocklistActivityText = shown(localizer, QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Checking...")));
            return;
        case BlocklistUpdateActivity::Kind::installing:
            // Downloading, checking and installing share the key "busy", so blocklistBusy() holds
            // the refresh control through all three; only the text tells them apart.
            components.blocklistActivity = QStringLiteral("busy");
            components.blocklistActivityText =
                shown(localizer, QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Processing...")));
            return;
        case BlocklistUpdateActivity::Kind::idle: break;
    }
    // A list is not a process: nothing to do, it is installed (or not yet, see blocklistActivity()).
    components.blocklistActivity = QStringLiteral("idle");
    components.blocklistActivityText = shown(localizer, QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Installed")));
}

}  // namespace

// services_ is declared before navigation_ in the class and so is initialized first; navigation_
// must read the member, because the parameter has been moved from by then.
SettingsScreenModel::SettingsScreenModel(Services services, platform::Logger logger, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      logger_(std::move(logger)),
      navigation_(services_.navigation ? services_.navigation : &SettingsNavigation::shared()),
      stack_(new SubNavigationManager(this)) {
    connect(stack_, &SubNavigationManager::navigationPathChanged, this, &SettingsScreenModel::currentSubPageChanged);
    // A request made while the page is shown is consumed at once; one made
    // while it is away waits for the next appearance.
    connect(navigation_, &SettingsNavigation::pendingSettingsDestinationChanged, this, [this] {
        if (shown_ > 0) handlePendingDestination();
    });
    // The start-up getters read the preferences on each call and nothing is cached here, so a
    // change of one of these keys needs no more than the signal.
    connect(&services_.preferences, &Preferences::changed, this, [this](const QString& changed) {
        if (changed == key(launchAtLoginKey) || changed == key(PreferenceKeys::alwaysOnEnabled) ||
            changed == key(PreferenceKeys::quitProtectionEnabled)) {
            emit startupChanged();
        }
        // Set-up done: a component still not installed is a failure now.
        if (changed == key(PreferenceKeys::hasCompletedSetup)) emit componentsChanged();
    });
    // lockEngaged() depends on the lock being both enabled and locked, so either change must
    // refresh the switches and the count.
    if (services_.lock) {
        connect(services_.lock, &ParentalLockManager::isEnabledChanged, this, &SettingsScreenModel::startupChanged);
        // While the lock is engaged a trusted network counts only once confirmed.
        connect(services_.lock, &ParentalLockManager::isEnabledChanged, this, &SettingsScreenModel::countTrustedNetworks);
        connect(services_.lock, &ParentalLockManager::isLockedChanged, this, &SettingsScreenModel::countTrustedNetworks);
        connect(services_.lock, &ParentalLockManager::isLockedChanged, this, &SettingsScreenModel::startupChanged);
    }
    if (services_.languages) {
        connect(services_.languages, &LanguageManager::selectedLanguageChanged, this,
                &SettingsScreenModel::languageChanged);
    }
    if (services_.localizer) {
        // The switches' reasons and the component lines read in the new language.
        connect(services_.localizer, &Localizer::languageChanged, this, [this] {
            // The stored failures are translated when read, so a signal is enough for them. The
            // blocklist text sits in the snapshot already translated, so the snapshot has to be
            // built again.
            emit startupChanged();
            readComponents();
        });
    }
    if (services_.account) {
        connect(services_.account, &AccountService::authStateChanged, this, &SettingsScreenModel::marketingChanged);
    }
    // Skips a service that is absent. Every followed signal rebuilds the whole snapshot, so no
    // handler has to know which field its signal concerns.
    auto follow = [this](auto* source, auto signal) {
        if (source) connect(source, signal, this, [this] { readComponents(); });
    };
    follow(services_.appState, &AppState::extensionStatusChanged);
    follow(services_.appState, &AppState::proxyStatusChanged);
    follow(services_.appState, &AppState::daemonStatusChanged);
    follow(services_.appState, &AppState::daemonVersionChanged);
    follow(services_.extensions, &ExtensionManager::readingChanged);
    follow(services_.extensions, &ExtensionManager::contentFilterStatusChanged);
    follow(services_.appProxy, &AppProxyManager::isConnectedChanged);
    // What a switch of protection moves is each part's configuration.
    follow(services_.dnsProxy, &DNSProxyManager::isEnabledChanged);
    // The snapshot has no copy of isEnabled, yet readComponents() must run on this change, since
    // it is what tells switching_ that the readings moved.
    follow(services_.appProxy, &AppProxyManager::isEnabledChanged);
    follow(services_.blocklistUpdates, &BlocklistUpdateService::downloadStatusChanged);
    follow(services_.blocklistUpdates, &BlocklistUpdateService::lastUpdateTimeChanged);
    follow(services_.blocklistUpdates, &BlocklistUpdateService::activityChanged);
    if (services_.appState) {
        // A switch of protection shows on the lines it moves, in the same
        // turn as on every other surface.
        switching_ = std::make_unique<SwitchingComponents>(
            services_.appState->protectionSwitch(), &services_.appState->orchestrator(), services_.scheduler, [this] {
                // These are the plain readings. dnsProxyStatus(), contentFilterStatusKey() and
                // needsRepair() ask switching_ in turn, so using them here would feed its own
                // answers back to it.
                return SwitchingComponents::Readings{dnsProxyReading(), contentFilterReading(),
                                                     services_.dnsProxy && services_.dnsProxy->isEnabled(),
                                                     services_.appProxy && services_.appProxy->isEnabled(),
                                                     needsRepairReading()};
            });
        connect(switching_.get(), &SwitchingComponents::changed, this, &SettingsScreenModel::componentsChanged);
    }
    // Comes last so that switching_ already exists and hears of the first readings; without this
    // call the lines would show the defaults of Components until some service signals.
    readComponents();
}

// Defaulted here and not in the header, where SwitchingComponents is only forward-declared: the
// unique_ptr needs the complete type to delete it.
SettingsScreenModel::~SettingsScreenModel() = default;

QObject* SettingsScreenModel::navigationObject() const { return stack_; }

QString SettingsScreenModel::currentSubPage() const { return stack_->current().toString(); }

// ---- sub-pages

void SettingsScreenModel::appear() {
    // A count and not a flag: with two pages shown it is 2, and closing one leaves 1, so requests
    // are still taken at once.
    ++shown_;
    refreshOnAppear();
    handlePendingDestination();
}

void SettingsScreenModel::disappear() {
    // Stops at zero. A surplus call that brought it to -1 would make the next appear() give 0, and
    // requests would then wait although a page is shown.
    if (shown_ > 0) --shown_;
    // A page built again starts at its root (the sub-pages' own models go with the stack).
    if (stack_->depth() > 0) stack_->popToRoot();
}

void SettingsScreenModel::handlePendingDestination() {
    const std::optional<SettingsSubDestination> requested = navigation_->pendingSettingsDestination();
    if (!requested) return;
    // Clearing emits the change signal, which calls this method again while a page is shown. That
    // inner call finds no request and returns, and `requested` is a copy, so the outer call goes
    // on with its value.
    navigation_->setPendingSettingsDestination(std::nullopt);  // consumed once, whatever follows
    const QString name = settingsSubDestinationName(*requested);
    // Without this test, a request for the sub-page already on top would stack a second copy, and
    // going back would seem to do nothing.
    if (stack_->depth() > 0 && stack_->current().toString() == name) return;
    stack_->push(name);
}

void SettingsScreenModel::openSubPage(const QString& destination) {
    // A name that maps to no sub-page is dropped, so the page cannot push an unknown entry onto
    // the stack.
    if (!settingsSubDestination(destination)) return;
    stack_->push(destination);
}

void SettingsScreenModel::closeExceptions() { stack_->pop(); }

void SettingsScreenModel::closeTrustedNetworks() {
    stack_->pop();
    // What was done on the sub-page may have changed the numbers, so they are read again on the
    // way back.
    countTrustedNetworks();
}

void SettingsScreenModel::countTrustedNetworks() {
    if (!services_.countTrustedNetworks) return;
    // The answer may come after this model is gone. alive_ is released with the model, so the
    // callback tests the weak pointer before it touches any member.
    std::weak_ptr<int> alive = alive_;
    services_.countTrustedNetworks([this, alive](std::optional<TrustedNetworkSummary> summary) {
        if (alive.expired()) return;
        if (!summary) {
            // A count read before stays; with none, the line says it is unknown.
            if (trustedNetworksCounted_ || trustedNetworksCountFailed_) return;
            // Set once: a second failure in a row returns above, so the signal is sent only when
            // the state really moves from "loading" to "failed".
            trustedNetworksCountFailed_ = true;
            emit trustedNetworkCountChanged();
            return;
        }
        // An equal summary is skipped only after a first count. The first answer must go through
        // even if it equals the default summary, because it moves the state from "loading" to
        // "counted".
        if (trustedNetworksCounted_ && *summary == trustedNetworks_) return;
        trustedNetworks_ = *summary;
        trustedNetworksCounted_ = true;
        trustedNetworksCountFailed_ = false;
        emit trustedNetworkCountChanged();
    });
}

QString SettingsScreenModel::trustedNetworksCountState() const {
    // A count wins over a later failure. Failure, success, failure reads "failed", "counted",
    // "counted", and the last good numbers stay on the line.
    if (trustedNetworksCounted_) return QStringLiteral("counted");
    return trustedNetworksCountFailed_ ? QStringLiteral("failed") : QStringLiteral("loading");
}

void SettingsScreenModel::refreshOnAppear() {
    // The account's own flag: never sent back, since it equals the account's.
    const bool fromAccount = accountOptIn();
    // The first run signals even if both flags are false, because loadedMarketing_ itself changes
    // then.
    const bool changed = fromAccount != marketingOptIn_ || !loadedMarketing_;
    marketingOptIn_ = fromAccount;
    // From here on setMarketingOptIn() may save. Before the first refresh a change of the switch
    // only alters what is shown.
    loadedMarketing_ = true;
    if (changed) emit marketingChanged();
    // The updater is made at launch, after this model: read it on each appearance.
    const bool automatic = services_.automaticUpdateChecks && services_.automaticUpdateChecks();
    if (automatic != automaticUpdates_) {
        automaticUpdates_ = automatic;
        emit automaticUpdatesChanged();
    }
    // Shows at once what the services already know. The refresh started next is asynchronous and
    // reads the components again when it has finished.
    readComponents();
    refreshComponentStatus();
    countTrustedNetworks();
}

// ---- start-up rows

bool SettingsScreenModel::launchAtLogin() const { return services_.preferences.flag(key(launchAtLoginKey)); }

bool SettingsScreenModel::quitProtectionEnabled() const {
    return services_.preferences.flag(key(PreferenceKeys::quitProtectionEnabled));
}

bool SettingsScreenModel::alwaysOnEnabled() const {
    return services_.preferences.flag(key(PreferenceKeys::alwaysOnEnabled));
}

// With no lock service nothing is locked, so the switches stay free.
bool SettingsScreenModel::lockEngaged() const { return services_.lock && services_.lock->isLockActive(); }

// Writes the preference alone, without registering anything, so applyLaunchAtLogin() can use it to
// roll back without calling the system hook again.
void SettingsScreenModel::setLaunchAtLoginStored(bool enabled) {
    services_.preferences.setBool(key(launchAtLoginKey), enabled);
}

bool SettingsScreenModel::applyLaunchAtLogin(bool enabled) {
    FailureReason error;
    // An absent hook counts as success. The caller must have stored `enabled` beforehand, since a
    // failure writes the opposite value: if switching on fails, the preference goes from true back
    // to false. Success also clears the reason of an earlier failure.
    if (!services_.setLaunchAtLogin || services_.setLaunchAtLogin(enabled, error)) {
        launchAtLoginError_ = {};
        return true;
    }
    // The switch goes back to what is registered, with the reason in the row.
    setLaunchAtLoginStored(!enabled);
    launchAtLoginError_ = error;
    return false;
}

void SettingsScreenModel::setLaunchAtLogin(bool enabled) {
    // While Always-On is on, this switch is fixed in both directions. setAlwaysOn() gets past this
    // test by using setLaunchAtLoginStored() and applyLaunchAtLogin() directly.
    if (alwaysOnEnabled()) {
        emit startupChanged();  // the switch snaps back to the stored value
        return;
    }
    // Writing the value already stored would register or unregister a second time for nothing.
    if (enabled == launchAtLogin()) return;
    setLaunchAtLoginStored(enabled);
    applyLaunchAtLogin(enabled);
    emit startupChanged();
}

void SettingsScreenModel::toggleLaunchAtLogin() { setLaunchAtLogin(!launchAtLogin()); }

void SettingsScreenModel::setQuitProtection(bool enabled) {
    // An engaged lock refuses switching on as well as off. The signal makes the page read the
    // stored value again, since the control may have moved already.
    if (lockEngaged()) {
        emit startupChanged();
        return;
    }
    if (enabled == quitProtectionEnabled()) return;
    services_.preferences.setBool(key(PreferenceKeys::quitProtectionEnabled), enabled);
    emit startupChanged();
}

void SettingsScreenModel::toggleQuitProtection() { setQuitProtection(!quitProtectionEnabled()); }

void SettingsScreenModel::setAlwaysOn(bool enabled) {
    if (lockEngaged()) {
        emit startupChanged();
        return;
    }
    if (enabled == alwaysOnEnabled()) return;
    // Stored before the hook runs and put back below if it fails. Launch at login is touched only
    // after the hook has succeeded.
    services_.preferences.setBool(key(PreferenceKeys::alwaysOnEnabled), enabled);
    FailureReason error;
    if (services_.setAlwaysOnMode && !services_.setAlwaysOnMode(enabled, error)) {
        if (enabled) {
            // Takes back what a half-made registration left behind.
            FailureReason ignored;
            // A separate variable takes this call's reason, so the row shows why switching on
            // failed and not how the clean-up went.
            services_.setAlwaysOnMode(false, ignored);
        }
        services_.preferences.setBool(key(PreferenceKeys::alwaysOnEnabled), !enabled);
        alwaysOnError_ = error;
        emit startupChanged();
        return;
    }
    alwaysOnError_ = {};
    const QString setByAlwaysOn = key(launchAtLoginSetByAlwaysOnKey);
    // Launch at login follows Always-On. If it was off, switching Always-On on turns it on and
    // sets the marker, and switching off removes the marker and turns it off again. If it was on
    // already, no marker is set and it stays on afterwards.
    if (enabled && !launchAtLogin()) {
        setLaunchAtLoginStored(true);
        // The marker is set only if the registration worked. On failure the preference is already
        // back to off, and Always-On itself stays on.
        if (applyLaunchAtLogin(true)) services_.preferences.setBool(setByAlwaysOn, true);
    } else if (!enabled && services_.preferences.flag(setByAlwaysOn)) {
        // Launch at login was Always-On's doing: the user's own choice (off) comes back.
        services_.preferences.remove(setByAlwaysOn);
        setLaunchAtLoginStored(false);
        applyLaunchAtLogin(false);
    }
    emit startupChanged();
}

void SettingsScreenModel::toggleAlwaysOn() { setAlwaysOn(!alwaysOnEnabled()); }

void SettingsScreenModel::requestUpdateCheck() {
    // Two separate checks, the application's and the blocklist's; either may be absent without
    // stopping the other.
    if (services_.checkForUpdates) services_.checkForUpdates();
    if (services_.blocklistUpdates) services_.blocklistUpdates->triggerUpdate(false, {});
}

// ---- language

QStringList SettingsScreenModel::languageNames() const {
    QStringList names;
    // The order of AppLanguage::all() is the meaning of the index: selectedLanguageIndex() and
    // setSelectedLanguageIndex() use the same list, so names must not be sorted or filtered here
    // alone.
    for (AppLanguage::Value language : AppLanguage::all()) {
        names.append(AppLanguage::displayName(language, services_.localizer));
    }
    return names;
}

int SettingsScreenModel::selectedLanguageIndex() const {
    if (!services_.languages) return 0;
    // indexOf() gives -1 for a language that is not in the list, which the page receives as no
    // selection.
    return static_cast<int>(AppLanguage::all().indexOf(services_.languages->selectedLanguage()));
}

void SettingsScreenModel::setSelectedLanguageIndex(int index) {
    const QList<AppLanguage::Value> all = AppLanguage::all();
    // An index outside the list, such as -1, is ignored. The change signal comes from
    // LanguageManager and not from here.
    if (!services_.languages || index < 0 || index >= all.size()) return;
    services_.languages->setSelectedLanguage(all[index]);
}

QString SettingsScreenModel::selectedLanguageName() const {
    return AppLanguage::displayName(services_.languages ? services_.languages->selectedLanguage() : AppLanguage::system,
                                    services_.localizer);
}

// ---- product e-mails

bool SettingsScreenModel::showMarketingRow() const {
    return services_.account && services_.account->authState().isSignedIn();
}

bool SettingsScreenModel::accountOptIn() const {
    // What the account holds, as opposed to marketingOptIn_, which is what the switch shows. With
    // no account, when signed out or with no user data it reads as false.
    if (!services_.account) return false;
    const AuthState& state = services_.account->authState();
    return state.isSignedIn() && state.user && state.user->marketingOptIn;
}

void SettingsScreenModel::setMarketingOptIn(bool optIn) {
    if (updatingMarketing_) {
        emit marketingChanged();  // a change during a save is not taken
        return;
    }
    if (optIn == marketingOptIn_) return;
    // The switch moves before the save has run; runMarketingSave() moves it back if the save
    // fails.
    marketingOptIn_ = optIn;
    emit marketingChanged();
    if (!loadedMarketing_) return;
    // Nothing is sent if the account already holds this value. The rollback relies on this: at the
    // start of a save the account's value is the opposite of optIn.
    if (optIn != accountOptIn()) saveMarketingPreference(optIn);
}

void SettingsScreenModel::toggleMarketingOptIn() {
    if (updatingMarketing_) return;
    setMarketingOptIn(!marketingOptIn_);
}

void SettingsScreenModel::saveMarketingPreference(bool optIn) {
    if (updatingMarketing_ || !services_.account) return;
    // Raised before the task starts, so a second tap cannot begin another save in the meantime.
    updatingMarketing_ = true;
    emit marketingChanged();
    tasks_.spawn(runMarketingSave(optIn));
}

Task<void> SettingsScreenModel::runMarketingSave(bool optIn) {
    bool failed = false;
    try {
        co_await services_.account->updateMarketingPreference(optIn);
    } catch (...) {
        // Any exception counts as a failed save and ends here. Both outcomes therefore reach the
        // reset of updatingMarketing_; if it stayed true, the switch would refuse all further
        // input.
        failed = true;
    }
    // A failure puts the switch back where the account still stands.
    if (failed) marketingOptIn_ = !optIn;
    updatingMarketing_ = false;
    emit marketingChanged();
}

// ---- components

QString SettingsScreenModel::statusKey(ComponentStatus status) {
    // Passes false whatever the real set-up state, so a component not installed reads
    // "notInstalled" where lineKey() gives "missing" once set-up is done.
    return SettingsComponentRules::lineKey(status, false);
}

bool SettingsScreenModel::setupCompleted() const { return AppState::hasCompletedSetup(services_.preferences); }

QString SettingsScreenModel::lineKey(ComponentStatus status) const {
    return SettingsComponentRules::lineKey(status, setupCompleted());
}

QString SettingsScreenModel::appVersionText() const {
    // Both values go in with one arg() call, so a percent sign inside the version is not taken for
    // a placeholder. Version 1.2 with build 45 gives "1.2 (45)".
    return QStringLiteral("%1 (%2)").arg(services_.version.appVersion(), services_.version.buildNumber());
}

void SettingsScreenModel::setComponents(const Components& components) {
    // The next readComponents() overwrites the fields of the services that exist; the other fields
    // keep what was set here.
    components_ = components;
    emit componentsChanged();
}

void SettingsScreenModel::readComponents() {
    // Starts from the current snapshot and not an empty one, so the fields of absent services
    // survive.
    Components next = components_;
    if (services_.appState) {
        next.extension = services_.appState->extensionStatus();
        next.extensionChecked = services_.appState->hasCheckedExtension();
        next.proxy = services_.appState->proxyStatus();
        next.daemon = services_.appState->daemonStatus();
        next.daemonVersion = services_.appState->daemonVersion();
    }
    if (services_.extensions) {
        next.contentFilterActivatedAndEnabled = services_.extensions->isContentFilterActivatedAndEnabled();
        next.contentFilter = services_.extensions->contentFilterStatus();
        next.extensionVersion = services_.extensions->installedExtensionVersion();
        next.extensionBuild = services_.extensions->installedExtensionBuild();
        next.contentFilterVersion = services_.extensions->installedContentFilterVersion();
        next.contentFilterBuild = services_.extensions->installedContentFilterBuild();
    }
    if (services_.appProxy) next.contentFilterConnected = services_.appProxy->isConnected();
    if (services_.blocklistUpdates) {
        applyBlocklistActivity(*services_.blocklistUpdates, next, services_.localizer);
        next.blocklistChecking = services_.blocklistUpdates->isChecking();
        next.blocklistInfo = services_.blocklistUpdates->installedInfo();
    }
    // The order matters: switching_ takes its readings from components_, so the new snapshot must
    // be in place before it is told, and the page is signalled last. The signal goes out even if
    // nothing changed.
    components_ = next;
    if (switching_) switching_->readingsChanged();
    emit componentsChanged();
}

QString SettingsScreenModel::dnsProxyStatus() const {
    const QString reading = dnsProxyReading();
    // During a switch of protection switching_ may answer "starting" or "stopping" in place of the
    // reading.
    return switching_ ? switching_->dnsProxy(reading) : reading;
}

QString SettingsScreenModel::dnsProxyReading() const {
    // componentStatus() maps an unknown extension to notInstalled, so without this test a line not
    // yet read would say "missing" once set-up is done.
    if (!ProtectionState::isExtensionKnown(components_.extension.kind(), components_.extensionChecked)) {
        return QStringLiteral("checking");
    }
    // Started again and not answering yet, within its grace.
    if (components_.extension.isStarting()) return QStringLiteral("starting");
    return lineKey(SettingsComponentRules::componentStatus(components_.extension));
}

QString SettingsScreenModel::dnsProxyDetail() const {
    // Not read yet: no "Not Installed" beside "Checking...".
    if (!components_.extensionVersion && dnsProxyReading() == QLatin1String("checking")) return {};
    const QString version =
        SettingsComponentRules::extensionVersionText(components_.extensionVersion, components_.extensionBuild);
    // In error: why, before the version.
    const ExtensionStatus& status = components_.extension;
    // An error without a text leaves the version alone on the line, which is empty itself if
    // version or build is absent.
    if (status.kind() != ExtensionStatus::Kind::error || status.errorText().isEmpty()) return version;
    const QString reason = shown(services_.localizer, status.errorText());
    return version.isEmpty() ? reason : reason + QStringLiteral(" \u2022 ") + version;
}

ComponentStatus SettingsScreenModel::contentFilterStatus() const {
    return SettingsComponentRules::contentFilterStatus(components_.contentFilterActivatedAndEnabled,
                                                       components_.contentFilterConnected, components_.contentFilter);
}

QString SettingsScreenModel::contentFilterStatusKey() const {
    const QString reading = contentFilterReading();
    return switching_ ? switching_->contentFilter(reading) : reading;
}

// Activated and enabled already settles the line as "running" or "installed", so "checking" can
// appear only without it.
QString SettingsScreenModel::contentFilterReading() const {
    // Its status comes with the same listing as the DNS proxy's.
    if (!components_.contentFilterActivatedAndEnabled &&
        !ProtectionState::isExtensionKnown(components_.contentFilter.kind(), components_.extensionChecked)) {
        return QStringLiteral("checking");
    }
    return lineKey(contentFilterStatus());
}

QString SettingsScreenModel::contentFilterDetail() const {
    if (!components_.contentFilterVersion && contentFilterReading() == QLatin1String("checking")) return {};
    return SettingsComponentRules::extensionVersionText(components_.contentFilterVersion, components_.contentFilterBuild);
}

QString SettingsScreenModel::blocklistActivity() const {
    const bool installed = components_.blocklistInfo && components_.blocklistInfo->fileSize;
    // Only the idle state turns into "missing". A first download that is running or has failed
    // keeps "busy" or "failed", although no blocklist is installed yet.
    if (components_.blocklistActivity == QLatin1String("idle") && !installed) return QStringLiteral("missing");
    return components_.blocklistActivity;
}

QString SettingsScreenModel::blocklistFailure() const { return components_.blocklistFailure.shown(services_.localizer); }

QString SettingsScreenModel::blocklistActivityText() const {
    // None installed: the summary ("Not downloaded yet") says it once.
    if (blocklistActivity() == QLatin1String("missing")) return {};
    return components_.blocklistActivityText;
}

// No "checking" and no switching_ here: the daemon's line is always its plain status.
QString SettingsScreenModel::daemonStatusKey() const { return lineKey(components_.daemon); }

QString SettingsScreenModel::daemonDetail() const {
    return components_.daemonVersion.value_or(
        shown(services_.localizer, QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Unknown"))));
}

QString SettingsScreenModel::blocklistDetail() const {
    // Formatted when read: a language change shows it in the new locale at once.
    if (components_.blocklistInfo) return InstalledBlocklistSummary::text(*components_.blocklistInfo);
    return shown(services_.localizer, QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Not downloaded yet")));
}

bool SettingsScreenModel::needsRepair() const {
    const bool reading = needsRepairReading();
    return switching_ ? switching_->needsRepair(reading) : reading;
}

bool SettingsScreenModel::needsRepairReading() const {
    // Nothing to repair until the extension has been looked at.
    if (!ProtectionState::isExtensionKnown(components_.extension.kind(), components_.extensionChecked)) return false;
    return SettingsComponentRules::needsRepair(components_.extension, components_.proxy, contentFilterStatus(),
                                               components_.daemon);
}

void SettingsScreenModel::refreshComponentStatus() { tasks_.spawn(runComponentRefresh()); }

// Each Callback suspends the coroutine until the manager calls `done`, so the next reading starts
// only after the last has ended. An absent service is skipped and the rest still run.
Task<void> SettingsScreenModel::runComponentRefresh() {
    // The four readings strictly one after the other, then the copy into AppState.
    if (DNSProxyManager* dns = services_.dnsProxy) {
        co_await Callback<void>([dns](auto done) { dns->loadConfiguration(done); });
    }
    if (ExtensionManager* extensions = services_.extensions) {
        co_await Callback<void>([extensions](auto done) { extensions->checkStatus(done); });
    }
    if (AppProxyManager* proxy = services_.appProxy) {
        co_await Callback<void>([proxy](auto done) { proxy->loadConfiguration(done); });
    }
    if (services_.appState) co_await services_.appState->checkDaemonStatus();
    syncComponentStatus();
}

void SettingsScreenModel::syncComponentStatus() {
    if (services_.appState) {
        // These setters can trigger readComponents() through the followed AppState signals. The
        // call at the end is still needed when there is no AppState or its values did not change.
        if (services_.extensions) services_.appState->setExtensionStatus(services_.extensions->status());
        if (services_.dnsProxy) {
            services_.appState->setProxyStatus(services_.dnsProxy->isEnabled() ? ProxyStatus::Kind::active
                                                                              : ProxyStatus::Kind::disabled);
        }
    }
    readComponents();
}

void SettingsScreenModel::refreshBlocklist() {
    // A click while a download runs or a check is unanswered does nothing.
    if (services_.blocklistUpdates && !blocklistBusy()) services_.blocklistUpdates->triggerUpdate(false, {});
}

void SettingsScreenModel::handleAppVersionTap() {
    // Each tap reaches the hook, and only the one it answers with true goes on to show the toast.
    if (!services_.registerDeveloperTap || !services_.registerDeveloperTap()) return;
    developerToast_ = true;
    emit showDeveloperModeToastChanged();
    std::weak_ptr<int> alive = alive_;
    // Hides the toast after 2000 ms. The model may be gone by then, so the weak pointer is tested
    // first, as in countTrustedNetworks().
    services_.scheduler.schedule(developerToastDuration, [this, alive] {
        if (alive.expired()) return;
        developerToast_ = false;
        emit showDeveloperModeToastChanged();
    });
}

void SettingsScreenModel::startRepair() {
    if (services_.openRepairWindow) services_.openRepairWindow();
}

}  // namespace ferrow::app
