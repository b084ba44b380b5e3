#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/core/daemon/DaemonResult.h"
#include "app/core/daemon/DaemonStatus.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/networks/TrustedNetworkInfo.h"
#include "app/core/networks/TrustedNetworkResult.h"
#include "app/core/protection/ExceptionPreferences.h"
#include "platform/Logger.h"
#include "shared/DaemonConfig.h"
#include "shared/LoggingLevel.h"
#include "shared/TolvaneDaemonProtocol.h"
#include "shared/UninstallRetention.h"

namespace ferrow::platform {
class RpcClient;
}

namespace ferrow::app {

// The application's one channel to the daemon: one connection to the
// daemon's socket for all calls, dialled at construction and again by the
// first call after it was lost. Every call completes exactly once, on the
// main thread and never inside the call itself: with the reply, with
// `replyDropped` when the connection ends first or no reply comes within the
// deadline (30 s; 960 s for a blocklist update), or with `connectionFailed`
// when no connection could be made (nothing was sent). A missed deadline also
// drops the connection (its other calls end with `replyDropped`), so the next
// call dials afresh. `isConnected` is true once a reply has come on the
// current connection and false once it is known to be lost. Replies are read
// leniently: missing or mistyped fields take defaults, bad entries are
// skipped. Main thread only.
class DaemonClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
public:
    template <typename T>
    using Completion = std::function<void(DaemonResult<T>)>;
    using AckCompletion = Completion<std::monostate>;

    static constexpr std::chrono::seconds replyDeadline{30};
    static constexpr std::chrono::seconds blocklistUpdateDeadline{960};

    DaemonClient(std::filesystem::path socketPath, Scheduler& scheduler, platform::Logger logger,
                 QObject* parent = nullptr);
    ~DaemonClient() override;

    bool isConnected() const { return isConnected_; }

    // Filtering, status and categories.
    void getStatus(Completion<DaemonStatus> completion);
    void setFilteringEnabled(bool enabled, bool systemInitiated, std::optional<QString> pin, AckCompletion completion);
    void setEnabledCategories(const QStringList& categoryKeys, std::optional<QString> presetId,
                              std::optional<QString> pin, AckCompletion completion);
    void triggerBlocklistUpdate(bool force, AckCompletion completion);

    // User lists.
    void getUserAllowlist(Completion<QStringList> completion);
    void setUserAllowlist(const QStringList& domains, std::optional<QString> pin, AckCompletion completion);
    void getUserBlocklist(Completion<QStringList> completion);
    void setUserBlocklist(const QStringList& domains, std::optional<QString> pin, AckCompletion completion);

    // Exception bundles.
    void getExceptionPreferences(Completion<ExceptionPreferences> completion);
    void setExceptionBundle(const QString& bundleIdentifier, bool enabled, bool defaultEnabled,
                            std::optional<QString> pin, AckCompletion completion);

    // Parental control.
    void isParentalControlEnabled(Completion<bool> completion);
    void enableParentalControl(const QString& pin, AckCompletion completion);
    void disableParentalControl(const QString& pin, AckCompletion completion);
    void validatePin(const QString& pin, Completion<bool> completion);
    void changePin(const QString& currentPin, const QString& newPin, AckCompletion completion);
    void getParentalLockState(Completion<bool> completion);
    void setParentalLockState(bool locked, AckCompletion completion);

    // Trusted networks.
    void reportCurrentNetwork(const QString& ssid, std::optional<QString> bssid, bool isEnterprise,
                              Completion<TrustedNetworkResult> completion);
    void getTrustedNetworks(Completion<std::vector<TrustedNetworkInfo>> completion);
    void addTrustedNetwork(const QString& ssid, std::optional<QString> bssid, std::optional<QString> pin,
                           AckCompletion completion);
    void removeTrustedNetwork(const QString& ssid, std::optional<QString> pin, AckCompletion completion);
    void setTrustedNetworkEnabled(const QString& ssid, bool enabled, std::optional<QString> pin,
                                  AckCompletion completion);
    void clearTrustedNetworkFlag(AckCompletion completion);

    // Application rules, diagnostics and uninstallation.
    void getAppRules(Completion<std::vector<shared::AppRule>> completion);
    void setAppRule(const QString& signingIdentifier, shared::AppRulePolicy policy, std::optional<QString> pin,
                    AckCompletion completion);
    void setLoggingLevel(shared::LoggingLevel level, AckCompletion completion);
    void setBlocklistFormatVersion(int64_t formatVersion, AckCompletion completion);
    void performUninstallCleanup(shared::UninstallRetention retentionLevel, const QString& appPath,
                                 AckCompletion completion);

    // The rules of a getAppRules reply, in order; an entry without a
    // signing identifier or with an unknown policy text is skipped.
    static std::vector<shared::AppRule> decodeAppRules(const nlohmann::json& reply);

signals:
    void isConnectedChanged();
    // A new connection to the daemon was made.
    void connected();

private:
    using Method = shared::TolvaneDaemonProtocol::Method;
    struct Call;
    using ReplyHandler = std::function<void(DaemonResult<nlohmann::json>)>;

    // Sends one request on the current connection (dialling first when there
    // is none); `handler` runs once on the main thread.
    void send(Method method, std::vector<nlohmann::json> values, Clock::Duration deadline, ReplyHandler handler);
    void acknowledged(Method method, std::vector<nlohmann::json> values, AckCompletion completion,
                      Clock::Duration deadline = replyDeadline);
    template <typename T>
    void query(Method method, std::vector<nlohmann::json> values, std::function<T(const nlohmann::json&)> decode,
               Completion<T> completion);

    std::shared_ptr<platform::RpcClient> connection();
    bool dial();
    void dropConnection(uint64_t generation, const char* reason);
    void finish(const std::shared_ptr<Call>& call, DaemonResult<nlohmann::json> result);
    void setConnected(bool connected);
    void later(std::function<void()> work);

    std::filesystem::path socketPath_;
    Scheduler& scheduler_;
    platform::Logger logger_;
    std::shared_ptr<platform::RpcClient> rpc_;
    std::set<std::shared_ptr<Call>> pending_;  // sent and not yet completed
    uint64_t generation_ = 0;  // of the current connection
    bool isConnected_ = false;
};

}  // namespace ferrow::app
