#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <filesystem>
#include <optional>

#include "app/core/daemon/ComponentStatus.h"
#include "app/core/foundation/AppVersion.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/foundation/Task.h"
#include "app/core/foundation/TaskScope.h"
#include "app/core/protection/ProtectionState.h"
#include "app/core/protection/ProtectionSwitch.h"
#include "app/core/system/ExtensionStatus.h"
#include "app/core/system/ProxyStatus.h"
#include "platform/Logger.h"
#include "shared/DebugLogEntry.h"

namespace ferrow::shared {
class DebugLogService;
}

namespace ferrow::app {

class BlocklistManager;
class DaemonClient;
class DNSProxyManager;
class ExtensionManager;
class NEManagerOrchestrator;
class Preferences;
class WiFiDetector;

// The application's central state about its own components: the DNS-proxy
// extension's status, the state of DNS protection and the daemon's status
// and version, and the protection state every surface shows (with the
// user's switch of protection under way and whether the set-up has
// completed). Construction starts the one-time initialisation (configuration,
// extension status, daemon, extension builds, reconciliation). Fields notify
// only when they change. Main thread only.
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString extensionStatusText READ extensionStatusText NOTIFY extensionStatusChanged)
    Q_PROPERTY(QString proxyStatusText READ proxyStatusText NOTIFY proxyStatusChanged)
    Q_PROPERTY(bool showExtensionSetup READ showExtensionSetup NOTIFY showExtensionSetupChanged)
    Q_PROPERTY(QString daemonVersion READ daemonVersionText NOTIFY daemonVersionChanged)
    Q_PROPERTY(QString daemonStatusName READ daemonStatusName NOTIFY daemonStatusChanged)
public:
    static constexpr const char* debugCategory = "app";
    static constexpr std::chrono::milliseconds replacementSettleDelay{2000};
    // How long an enable that a newer switch replaced waits for that one.
    static constexpr std::chrono::seconds settleLimit{30};

    struct Options {
        // The installed daemon: present but silent means installed, not running.
        std::filesystem::path daemonExecutable = "/usr/lib/ferrow/FerrowDaemon";
        // The shared configuration: absent on a fresh installation.
        std::filesystem::path configPath;
        AppVersion appVersion = AppVersion::current();
    };
    struct Services {
        ExtensionManager& extensions;
        DNSProxyManager& dnsProxy;
        NEManagerOrchestrator& orchestrator;
        DaemonClient& daemon;
        WiFiDetector& wifi;
        BlocklistManager& blocklist;
        Preferences& preferences;
        Scheduler& scheduler;
        shared::DebugLogService* debugLog = nullptr;
    };

    AppState(Options options, Services services, platform::Logger logger, QObject* parent = nullptr);
    ~AppState() override;

    const ExtensionStatus& extensionStatus() const { return extensionStatus_; }
    // The extension's first status check has returned: from then on
    // `unknown` is a reading, before it the status is not known yet.
    bool hasCheckedExtension() const { return extensionChecked_; }
    bool isExtensionReady() const { return ProtectionState::isExtensionReady(extensionStatus_.kind()); }
    bool isExtensionStatusKnown() const {
        return ProtectionState::isExtensionKnown(extensionStatus_.kind(), extensionChecked_);
    }
    // The state every surface shows, with the switch as the user's switch of
    // protection shows it and the set-up's completion.
    ProtectionState::Kind protectionState() const;
    // Switching protection on or off as the user asks (the status bar, the
    // tray menu): every surface shows the state from before it until it ends.
    ProtectionSwitch& protectionSwitch() { return switch_; }
    const ProtectionSwitch& protectionSwitch() const { return switch_; }
    // Switches the network configurations (after a switch of protection too).
    const NEManagerOrchestrator& orchestrator() const { return services_.orchestrator; }
    // The set-up has completed once ("hasCompletedSetup" holds true): the one
    // reading of it for every surface (the protection state, Components'
    // lines, the windows the delegate shows).
    static bool hasCompletedSetup(const Preferences& preferences);
    bool hasCompletedSetup() const { return hasCompletedSetup(services_.preferences); }
    // The extension is known and not ready and the set-up has not completed:
    // the set-up, not a repair, is the way on.
    bool isAwaitingSetup() const {
        return ProtectionState::isAwaitingSetup(extensionStatus_.kind(), isExtensionStatusKnown(), hasCompletedSetup());
    }
    const ProxyStatus& proxyStatus() const { return proxyStatus_; }
    bool showExtensionSetup() const { return showExtensionSetup_; }
    const std::optional<QString>& daemonVersion() const { return daemonVersion_; }
    ComponentStatus daemonStatus() const { return daemonStatus_; }
    bool isInitialized() const { return initialized_; }
    QString extensionStatusText() const { return extensionStatus_.logText(); }
    QString proxyStatusText() const { return proxyStatus_.logText(); }
    QString daemonVersionText() const { return daemonVersion_.value_or(QString()); }
    QString daemonStatusName() const { return displayName(daemonStatus_); }

    // The settings screen may set these as well.
    void setExtensionStatus(const ExtensionStatus& status);
    void setProxyStatus(const ProxyStatus& status);

    // Switches DNS protection on when the extension is ready; never fails.
    Task<void> enableDNSProtection();
    // Switches the configurations on and settles the state; a failure ends in proxyStatus.
    Task<void> enableProxy();
    Task<void> checkDaemonStatus();
    Task<void> checkExtensionVersions();
    // Starts enableDNSProtection() without waiting.
    void startEnableDNSProtection();
    // Calls back once the network configurations have followed a pause the
    // daemon has taken: the switch of the configurations its answer starts
    // has ended, and the readings it changed have been taken.
    void followPause(std::function<void()> done);

    void updateProxyStatus();
    void handleProxyEnabledChange();

signals:
    // Also when the first check returns.
    void extensionStatusChanged();
    // protectionState() or what goes into it may have changed: the
    // extension's status, the shown switch, the set-up's completion.
    void protectionChanged();
    void proxyStatusChanged();
    void showExtensionSetupChanged();
    void daemonVersionChanged();
    void daemonStatusChanged();
    void initializationFinished();

private:
    Task<void> initialize();
    void setupObservers();
    void setExtensionChecked();
    void setShowExtensionSetup(bool value);
    void setDaemonVersion(const std::optional<QString>& value);
    void setDaemonStatus(ComponentStatus value);
    void debug(shared::DebugLogEntry::LogLevel level, const QString& message,
               const std::optional<QString>& details = std::nullopt) const;
    // Runs `work` on the main thread after the current one, unless this state has gone.
    void later(std::function<void()> work);

    Options options_;
    Services services_;
    platform::Logger logger_;
    ExtensionStatus extensionStatus_;
    bool extensionChecked_ = false;
    ProxyStatus proxyStatus_;
    bool showExtensionSetup_ = false;
    std::optional<QString> daemonVersion_;
    ComponentStatus daemonStatus_ = ComponentStatus::notInstalled;
    bool initialized_ = false;
    TaskScope tasks_;
    ProtectionSwitch switch_;
};

}  // namespace ferrow::app
