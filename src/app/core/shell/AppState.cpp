/*
 * Keeps one picture of the extension, the DNS proxy and the daemon, and runs the coroutines that
 * bring it up to date. Construction takes the first readings, connects to the services' signals
 * and then spawns initialize(), whose steps run one after another. Service calls that answer
 * through a callback are awaited by way of Callback, and the results go through setters that emit
 * only on a difference. Enabling protection leads from enableDNSProtection() to enableProxy(),
 * which, unless the switch fails, ends by reading the services again instead of relying on what it
 * asked for.
 */
#include "app/core/shell/AppState.h"

#include <QPointer>
#include <system_error>

#include "app/core/daemon/DaemonClient.h"
#include "app/core/foundation/Callback.h"
#include "app/core/foundation/Delay.h"
#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/networks/WiFiDetector.h"
#include "app/core/protection/BlocklistManager.h"
#include "app/core/system/DNSProxyManager.h"
#include "app/core/system/ExtensionManager.h"
#include "app/core/system/NEManagerOrchestrator.h"
#include "shared/DebugLogService.h"

namespace ferrow::app {

namespace {

using Level = shared::DebugLogEntry::LogLevel;

QString orText(const std::optional<QString>& value, const QString& absent) { return value.value_or(absent); }

}  // namespace

// The callbacks given to `switch_` capture `this` and use `tasks_`, which the class declares
// before `switch_`: it is built by the time they are made and is destroyed after the switch. Keep
// that order when moving members.
AppState::AppState(Options options, Services services, platform::Logger logger, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      services_(services),
      logger_(std::move(logger)),
      switch_(ProtectionSwitch::Services{services.blocklist, &services.scheduler,
                                         [this](std::function<void()> done) {
                                             // `done` runs whether the task ended normally or with
                                             // an exception, which is dropped here. The switch
                                             // therefore learns that enabling has ended, not how:
                                             // the outcome has to be read from the proxy status or
                                             // the request to show the set-up.
                                             tasks_.spawn(enableDNSProtection(),
                                                          [done = std::move(done)](std::exception_ptr) { done(); });
                                         },
                                         [this](std::function<void()> done) { followPause(std::move(done)); }}) {
    logger_.info("AppState loaded");
    connect(this, &AppState::extensionStatusChanged, this, &AppState::protectionChanged);
    connect(&switch_, &ProtectionSwitch::changed, this, &AppState::protectionChanged);
    connect(&services_.preferences, &Preferences::changed, this, [this](const QString& key) {
        if (key == QString::fromUtf16(PreferenceKeys::hasCompletedSetup)) emit protectionChanged();
    });
    // Connected before initialize() is spawned, so that what the start-up steps change in the
    // services already reaches the handlers.
    setupObservers();
    tasks_.spawn(initialize());
}

AppState::~AppState() = default;

void AppState::setupObservers() {
    // Every value of the extension manager's status, the current one first.
    setExtensionStatus(services_.extensions.status());
    connect(&services_.extensions, &ExtensionManager::statusChanged, this,
            [this] { setExtensionStatus(services_.extensions.status()); });
    // A running DNS proxy shown here follows its process, whatever set it,
    // while its configuration is on (off, the process says nothing).
    connect(&services_.extensions, &ExtensionManager::isProxyRunningChanged, this, [this] {
        if (extensionStatus_.followsProcess() && services_.dnsProxy.isEnabled()) {
            setExtensionStatus(services_.extensions.enabledStatus());
        }
    });
    // The handler runs a turn after the signal and reads the flag then. If the flag goes on and
    // off again within one turn, both runs see it off.
    connect(&services_.dnsProxy, &DNSProxyManager::isEnabledChanged, this,
            [this] { later([this] { handleProxyEnabledChange(); }); });
    connect(&services_.wifi, &WiFiDetector::extensionsDisabledForTrustChanged, this,
            [this] { later([this] { updateProxyStatus(); }); });
    // Registering reads the flags once, so protection that is already on
    // shows as active without waiting for a change.
    updateProxyStatus();
}

// The first status check has to return before setExtensionChecked(), because from then on an
// unknown status counts as a reading. The version check may replace extensions and enable the
// proxy, and reconciliation starts only when that has ended.
Task<void> AppState::initialize() {
    co_await Callback<>([this](auto done) { services_.dnsProxy.loadConfiguration(done); });
    co_await Callback<>([this](auto done) { services_.extensions.checkStatus(done); });
    setExtensionChecked();
    co_await checkDaemonStatus();
    co_await checkExtensionVersions();
    co_await Callback<>([this](auto done) { services_.orchestrator.reconcileOnStartup(done); });
    logger_.info("AppState initialization complete");
    // Set before the signal, so that a slot asking isInitialized() gets true.
    initialized_ = true;
    emit initializationFinished();
}

// Trust comes before the proxy's own flag: with the extensions disabled for trust the status is
// paused, even if isEnabled() still holds true. The status is worked out afresh, so an earlier
// error is replaced as well.
void AppState::updateProxyStatus() {
    if (services_.wifi.extensionsDisabledForTrust()) {
        setProxyStatus(ProxyStatus::Kind::paused);
    } else {
        setProxyStatus(services_.dnsProxy.isEnabled() ? ProxyStatus::Kind::active : ProxyStatus::Kind::disabled);
    }
}

// Turning on takes the status from the extension manager. Turning off falls back to installed only
// if the preference records an installation and the status is not notInstalled; otherwise the
// extension status stays as it was. A preference that has no value counts as false.
void AppState::handleProxyEnabledChange() {
    const bool enabled = services_.dnsProxy.isEnabled();
    updateProxyStatus();
    if (enabled) {
        setExtensionStatus(services_.extensions.enabledStatus());
    } else if (services_.preferences.boolValue(QString::fromUtf16(PreferenceKeys::extensionInstalled)).value_or(false) &&
               extensionStatus_.kind() != ExtensionStatus::Kind::notInstalled) {
        setExtensionStatus(ExtensionStatus::Kind::installed);
    }
    logger_.info("Proxy enabled changed to %d, proxyStatus=%s", enabled ? 1 : 0, qPrintable(proxyStatus_.logText()));
}

// There are three outcomes: an answer means running, no answer with the executable on disk means
// installed, and no answer without it means not installed. In each the version is set before the
// status, so a slot on daemonStatusChanged reads the version that belongs to it.
Task<void> AppState::checkDaemonStatus() {
    DaemonResult<DaemonStatus> result =
        co_await Callback<DaemonResult<DaemonStatus>>([this](auto done) { services_.daemon.getStatus(done); });
    if (result.ok()) {
        setDaemonVersion(result.value().daemonVersion);
        setDaemonStatus(ComponentStatus::running);
        logger_.info("Daemon status: running, version %s", qPrintable(result.value().daemonVersion));
        co_return;
    }
    // With an error code passed in, exists() does not throw; a lookup that fails returns false and
    // so counts as not installed.
    std::error_code error;
    if (std::filesystem::exists(options_.daemonExecutable, error)) {
        // A silent daemon cannot tell its version, so the application's own is shown.
        setDaemonVersion(options_.appVersion.appVersion());
        setDaemonStatus(ComponentStatus::installed);
        logger_.error("Daemon installed but not running: %s", qPrintable(result.error().errorDescription()));
    } else {
        setDaemonVersion(std::nullopt);
        setDaemonStatus(ComponentStatus::notInstalled);
        logger_.error("Daemon not installed");
    }
}

Task<void> AppState::checkExtensionVersions() {
    // Removed before anything is compared, so the key is gone on the early returns too.
    services_.preferences.remove(QString::fromUtf16(PreferenceKeys::pendingReactivation));
    co_await Callback<>([this](auto done) { services_.extensions.refreshActiveExtensions(done); });
    const std::optional<QString> appBuild = options_.appVersion.rawBuildNumber();
    const std::optional<QString> dnsBuild = services_.extensions.installedExtensionBuild();
    const std::optional<QString> filterBuild = services_.extensions.installedContentFilterBuild();
    const QString none = QStringLiteral("none");
    debug(Level::info, QStringLiteral("Version check - DNS Proxy: %1, Content Filter: %2, App bundle: %3")
                           .arg(orText(dnsBuild, none), orText(filterBuild, none), orText(appBuild, none)));
    // Builds are compared as text for equality, not for age: with the application at "42", both
    // "41" and "43" are outdated. An absent build is never outdated, and with no application build
    // every build found is.
    auto outdated = [&](const std::optional<QString>& build) { return build && (!appBuild || *build != *appBuild); };
    const bool dnsOutdated = outdated(dnsBuild);
    const bool filterOutdated = outdated(filterBuild);
    if (!dnsBuild && !filterBuild) {
        debug(Level::info, QStringLiteral("No active extensions found - skipping auto-reactivation"));
        co_return;
    }
    if (!dnsOutdated && !filterOutdated) {
        debug(Level::info, QStringLiteral("All extensions match app bundle - no reactivation needed"));
        co_return;
    }
    debug(Level::info, QStringLiteral("Extension version mismatch detected - auto-replacing..."));
    const QString unknown = QStringLiteral("?");
    // `build` is a reference to one of the locals above. They live in the coroutine's frame and so
    // outlast the waits inside the loop.
    struct Replacement {
        bool outdated;
        const char* name;
        const std::optional<QString>& build;
        bool dns;
    };
    // Replaces one extension at a time, DNS proxy first. With DNS build "41", no content filter
    // and the application at "42", only the first entry is acted on.
    for (const Replacement& replacement : {Replacement{dnsOutdated, "DNS Proxy", dnsBuild, true},
                                           Replacement{filterOutdated, "Content Filter", filterBuild, false}}) {
        if (!replacement.outdated) continue;
        logger_.info("Auto-replacing %s extension: %s -> %s", replacement.name,
                     qPrintable(orText(replacement.build, unknown)), qPrintable(orText(appBuild, unknown)));
        const bool dns = replacement.dns;
        std::optional<ControlError> error = co_await Callback<std::optional<ControlError>>([this, dns](auto done) {
            if (dns) {
                services_.extensions.installExtension({}, done);
            } else {
                services_.extensions.installContentFilterExtension({}, done);
            }
        });
        // A failure is logged and the loop goes on, so one extension's error does not keep the
        // other from being replaced.
        if (!error) {
            debug(Level::success, QStringLiteral("%1 extension replacement request sent").arg(QLatin1String(replacement.name)));
        } else {
            debug(Level::error, QStringLiteral("%1 extension auto-replacement failed: %2")
                                    .arg(QLatin1String(replacement.name), error->description()));
            logger_.error("%s extension auto-replacement failed: %s", replacement.name, qPrintable(error->description()));
        }
    }
    // No error above means only that the request was sent. The delay of 2000 ms gives the
    // replacements time before the active extensions and the status are read again.
    co_await Delay(services_.scheduler, replacementSettleDelay);
    co_await Callback<>([this](auto done) { services_.extensions.refreshActiveExtensions(done); });
    co_await Callback<>([this](auto done) { services_.extensions.checkStatus(done); });
    // Enables only what is configured as on, so replacing an extension does not switch on
    // protection that was off.
    if (services_.dnsProxy.isEnabled()) {
        debug(Level::info, QStringLiteral("Re-enabling proxy after extension replacement..."));
        co_await enableProxy();
    }
    debug(Level::success, QStringLiteral("Extension auto-replacement complete"));
}

// Decides on the manager's status just after a new check, not on `extensionStatus_`, which other
// code may set. If the extension is not ready nothing is enabled, and the set-up is asked for
// instead.
Task<void> AppState::enableDNSProtection() {
    debug(Level::info, QStringLiteral("Enabling DNS protection with local blocklist..."));
    co_await Callback<>([this](auto done) { services_.extensions.checkStatus(done); });
    if (ProtectionState::isExtensionReady(services_.extensions.status().kind())) {
        co_await enableProxy();
        co_return;
    }
    debug(Level::info, QStringLiteral("Extension not ready, showing setup..."));
    setShowExtensionSetup(true);
}

void AppState::startEnableDNSProtection() { tasks_.spawn(enableDNSProtection()); }

void AppState::followPause(std::function<void()> done) {
    // The daemon's answer starts the configurations' switch after this call
    // returns: it is looked for in the next turn.
    later([this, done = std::move(done)]() mutable {
        const NEManagerOrchestrator& orchestrator = services_.orchestrator;
        // With no switch under way `done` still waits one more turn, so it is never called from
        // inside this check.
        if (!orchestrator.isToggling()) return later(std::move(done));
        // The slot has to disconnect itself, but its connection exists only once connect() has
        // returned. The shared pointer is captured first and filled afterwards, so the slot finds
        // the handle in it.
        auto watch = std::make_shared<QMetaObject::Connection>();
        *watch = connect(&orchestrator, &NEManagerOrchestrator::isTogglingChanged, this,
                         [this, watch, &orchestrator, done = std::move(done)]() mutable {
                             if (orchestrator.isToggling()) return;
                             // Makes the slot run to its end only once: `done` is moved out below,
                             // and a later toggle would find it empty.
                             disconnect(*watch);
                             // What the switch changed is taken in the turn after it (the DNS proxy's status).
                             later(std::move(done));
                         });
    });
}

// The configuration file decides the path: if it is there, the orchestrator switches all managers
// on and the blocklist state is reloaded; if not, blocklist filtering is enabled without asking
// the orchestrator. Both paths meet at the readings at the end, which settle the two statuses.
Task<void> AppState::enableProxy() {
    std::error_code fileError;
    if (std::filesystem::exists(options_.configPath, fileError)) {
        ControlResult<ToggleResult> result = co_await Callback<ControlResult<ToggleResult>>(
            [this](auto done) { services_.orchestrator.setAllManagersEnabled(true, done); });
        std::optional<QString> failure;
        if (!result.ok() && result.error().kind() == ControlError::Kind::cancelled) {
            // A newer switch replaced this one: what it leaves is read below.
            logger_.info("Enabling the proxy was replaced by a newer switch");
            // Being replaced is not a failure: `failure` stays empty and the code goes on to the
            // readings below, after waiting up to 30 seconds for the newer switch.
            co_await Callback<>([this](auto done) { services_.orchestrator.whenSettled(services_.scheduler, settleLimit, done); });
        } else if (!result.ok()) {
            failure = result.error().description();
        } else if (result.value().dnsProxyError) {
            // A switch that succeeded as a whole can still carry an error for one proxy. If both
            // have one, only the DNS proxy's is reported.
            failure = result.value().dnsProxyError->description();
        } else if (result.value().appProxyError) {
            failure = result.value().appProxyError->description();
        }
        if (failure) {
            logger_.error("Failed to enable proxy: %s", qPrintable(*failure));
            debug(Level::error, QStringLiteral("Failed to enable proxy"), *failure);
            setProxyStatus(ProxyStatus::error(*failure));
            // Leaves before the readings below, which would otherwise overwrite the error with
            // active or disabled.
            co_return;
        }
        services_.blocklist.reloadState();
        debug(Level::info, QStringLiteral("Update - preserving previous filtering state"));
    } else {
        services_.blocklist.enableFiltering(std::nullopt, false);
        debug(Level::info, QStringLiteral("Fresh install - enabling blocklist filtering"));
    }
    co_await Callback<>([this](auto done) { services_.dnsProxy.loadConfiguration(done); });
    co_await Callback<>([this](auto done) { services_.extensions.checkStatus(done); });
    // The flag just loaded decides, not the success of the switch: if a newer switch has turned
    // the proxy off meanwhile, the status ends as disabled.
    if (services_.dnsProxy.isEnabled()) {
        setProxyStatus(ProxyStatus::Kind::active);
        setExtensionStatus(services_.extensions.enabledStatus());
        debug(Level::success, QStringLiteral("DNS protection enabled with local blocklist"));
    } else {
        setProxyStatus(ProxyStatus::Kind::disabled);
        setExtensionStatus(ExtensionStatus::Kind::installed);
        debug(Level::warning, QStringLiteral("Proxy configured but the resolver does not point at the DNS proxy"));
    }
}

// Several paths report the same status, so equal values stop here. The new value is stored before
// the signal, which the constructor also forwards as protectionChanged, so slots read the new
// state.
void AppState::setExtensionStatus(const ExtensionStatus& status) {
    if (extensionStatus_ == status) return;
    extensionStatus_ = status;
    emit extensionStatusChanged();
}

// Emits although the status itself is the same, because isExtensionStatusKnown() and
// protectionState() also depend on this flag. It goes from false to true once and is not reset.
void AppState::setExtensionChecked() {
    if (extensionChecked_) return;
    extensionChecked_ = true;
    emit extensionStatusChanged();
}

// Worked out on each call from its four inputs and not stored, so it cannot lag behind them.
// Filtering is read from the switch and not from the blocklist manager, which keeps the shown
// state steady while a switch is under way.
ProtectionState::Kind AppState::protectionState() const {
    return ProtectionState::derive(extensionStatus_.kind(), extensionChecked_, switch_.filteringEnabled(),
                                   hasCompletedSetup());
}

bool AppState::hasCompletedSetup(const Preferences& preferences) {
    return preferences.flag(QString::fromUtf16(PreferenceKeys::hasCompletedSetup));
}

void AppState::setProxyStatus(const ProxyStatus& status) {
    if (proxyStatus_ == status) return;
    proxyStatus_ = status;
    emit proxyStatusChanged();
}

void AppState::setShowExtensionSetup(bool value) {
    if (showExtensionSetup_ == value) return;
    showExtensionSetup_ = value;
    emit showExtensionSetupChanged();
}

void AppState::setDaemonVersion(const std::optional<QString>& value) {
    if (daemonVersion_ == value) return;
    daemonVersion_ = value;
    emit daemonVersionChanged();
}

void AppState::setDaemonStatus(ComponentStatus value) {
    if (daemonStatus_ == value) return;
    daemonStatus_ = value;
    emit daemonStatusChanged();
}

// Does nothing without a debug log service, so callers need no check. Missing details are passed
// on as missing, not as an empty text.
void AppState::debug(Level level, const QString& message, const std::optional<QString>& details) const {
    if (!services_.debugLog) return;
    std::optional<std::string> detailText;
    if (details) detailText = details->toStdString();
    services_.debugLog->log(level, debugCategory, message.toStdString(), detailText);
}

// The guard is tested when the work runs, so work that captures `this` is dropped once the object
// has gone. A `done` handed over this way is then not called.
void AppState::later(std::function<void()> work) {
    QPointer<AppState> self(this);
    services_.scheduler.schedule(Clock::Duration(0), [self, work = std::move(work)] {
        if (self) work();
    });
}

}  // namespace ferrow::app
