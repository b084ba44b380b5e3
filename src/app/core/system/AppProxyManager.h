#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/foundation/CancellationToken.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/system/ControlError.h"
#include "app/core/system/NetworkConfiguration.h"
#include "app/core/system/VpnConnectionStatus.h"
#include "platform/Logger.h"
#include "shared/DebugLogEntry.h"

namespace ferrow::shared {
class DebugLogService;
}

namespace ferrow::app {

class ConnectionStatusSource;
class NetworkConfigurationStore;

// The transparent proxy's network configuration (the content filter):
// finds this system's record (kind transparentProxy, provider
// quenmark.Tolvane2.contentfilter), removes branded misconfigured ones,
// creates or re-enables it with up to three attempts, switches it off,
// removes it, starts the content filter and reads its connection status
// (from the unit's state at every load, then from the status source, which
// is registered again for each configuration taken up). Leftover branded
// tunnel records are removed on each enable; the content filter's own
// record never is. Main thread only.
class AppProxyManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY isConfiguredChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
public:
    static constexpr const char* extensionBundleID = "quenmark.Tolvane2.contentfilter";
    static constexpr int maxRetries = 3;
    static constexpr const char* debugCategory = "TransparentProxy";

    // Starts one loadConfiguration() without waiting. debugLog and
    // statusSource may be null (no status following).
    AppProxyManager(NetworkConfigurationStore& store, Scheduler& scheduler, platform::Logger logger,
                    shared::DebugLogService* debugLog = nullptr, ConnectionStatusSource* statusSource = nullptr,
                    QObject* parent = nullptr);
    ~AppProxyManager() override;

    bool isEnabled() const { return isEnabled_; }
    bool isConfigured() const { return isConfigured_; }
    bool isConnected() const { return isConnected_; }
    VpnConnectionStatus connectionStatus() const { return connectionStatus_; }
    const std::optional<NetworkConfiguration>& currentManager() const { return currentManager_; }
    bool hasStatusObserver() const { return statusObserver_ != nullptr; }

    // Terms applied to a record.
    static bool isMatching(const shared::NetworkConfigurationRecord& record);
    static bool isBranded(const shared::NetworkConfigurationRecord& record);
    static bool isMisconfigured(const shared::NetworkConfigurationRecord& record);

    // Never fails: a failed load is logged and resets the state.
    void loadConfiguration(std::function<void()> done);
    // Never fails: starts the content filter when it is configured, enabled and not running.
    void ensureConnected(std::function<void()> done);
    void enableProxy(CancellationToken token, ControlCompletion completion);
    void disableProxy(ControlCompletion completion);
    void removeConfiguration(ControlCompletion completion);

signals:
    void isEnabledChanged();
    void isConfiguredChanged();
    void isConnectedChanged();
    void connectionStatusChanged();

private:
    void attempt(int number, CancellationToken token, ControlCompletion completion);
    void enableProxyAttempt(const CancellationToken& token, ControlCompletion completion);
    void cleanupOldVPNConfigs(ControlCompletion completion);
    struct Removal {
        std::vector<shared::NetworkConfigurationRecord> records;
        size_t next = 0;
        bool anyRemoved = false;
        bool stopAtFailure = false;
        std::function<void(bool anyRemoved, std::optional<ControlError> error)> done;
    };
    // Removes the records one after the other; the first failure ends the
    // pass when `stopAtFailure`, else it is logged and skipped.
    void removeEach(std::vector<shared::NetworkConfigurationRecord> records, bool stopAtFailure,
                    std::function<void(bool anyRemoved, std::optional<ControlError> error)> done);
    void removeNext(const std::shared_ptr<Removal>& removal);
    void startTunnel(std::function<void(std::optional<ControlError>)> done);
    // Reads the content filter's connection status again (after its
    // configuration or tunnel changed it), whatever its watch reports.
    void readStatus(std::function<void()> done);
    static std::optional<NetworkConfiguration> matching(const std::vector<NetworkConfiguration>& configurations);
    void adopt(const NetworkConfiguration& configuration);
    void setupStatusObserver();
    void reset();
    void setEnabled(bool value);
    void setConfigured(bool value);
    void setStatus(VpnConnectionStatus status);
    void debug(shared::DebugLogEntry::LogLevel level, const std::string& message) const;

    NetworkConfigurationStore& store_;
    Scheduler& scheduler_;
    platform::Logger logger_;
    shared::DebugLogService* debugLog_;
    bool isEnabled_ = false;
    bool isConfigured_ = false;
    bool isConnected_ = false;
    VpnConnectionStatus connectionStatus_ = VpnConnectionStatus::invalid;
    std::optional<NetworkConfiguration> currentManager_;
    ConnectionStatusSource* statusSource_;
    std::unique_ptr<QObject> statusObserver_;
};

}  // namespace ferrow::app
