#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <vector>

#include "app/core/foundation/CancellationToken.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/system/ControlError.h"
#include "app/core/system/NetworkConfiguration.h"
#include "platform/Logger.h"
#include "shared/DebugLogEntry.h"

namespace ferrow::shared {
class DebugLogService;
}

namespace ferrow::app {

class NetworkConfigurationStore;

// The DNS proxy's network configuration: reads it (isEnabled is the live
// effect: names go to the proxy now; isConfigured: a DNS-proxy record
// exists), creates or re-enables it with up to three attempts (1 s and 2 s
// apart, cancellable), and switches it off. Main thread only.
class DNSProxyManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY isConfiguredChanged)
public:
    static constexpr const char* extensionBundleID = "quenmark.Tolvane2.extension";
    static constexpr int maxProxyRetries = 3;
    static constexpr const char* debugCategory = "DNSProxy";

    // Starts one loadConfiguration() without waiting. debugLog may be null.
    DNSProxyManager(NetworkConfigurationStore& store, Scheduler& scheduler, platform::Logger logger,
                    shared::DebugLogService* debugLog = nullptr, QObject* parent = nullptr);

    bool isEnabled() const { return isEnabled_; }
    bool isConfigured() const { return isConfigured_; }

    // Never fails: a failed load is logged and leaves both flags.
    void loadConfiguration(std::function<void()> done);
    // Fails with the third attempt's error, or with the cancellation when the
    // token is cancelled during a wait. A configuration left off is no failure.
    void enableProxy(CancellationToken token, ControlCompletion completion);
    void disableProxy(ControlCompletion completion);

signals:
    void isEnabledChanged();
    void isConfiguredChanged();

private:
    void attempt(int number, CancellationToken token, ControlCompletion completion);
    void runAttempt(const CancellationToken& token, ControlCompletion completion);
    void reloadAfterSave(const std::vector<NetworkConfiguration>& configurations, bool fastPath);
    static std::optional<NetworkConfiguration> own(const std::vector<NetworkConfiguration>& configurations);
    void setEnabled(bool value);
    void setConfigured(bool value);
    void debug(shared::DebugLogEntry::LogLevel level, const std::string& message) const;

    NetworkConfigurationStore& store_;
    Scheduler& scheduler_;
    platform::Logger logger_;
    shared::DebugLogService* debugLog_;
    bool isEnabled_ = false;
    bool isConfigured_ = false;
};

}  // namespace ferrow::app
