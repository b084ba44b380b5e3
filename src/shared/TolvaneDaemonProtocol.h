#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

namespace ferrow::shared {

// The interface between the application and the daemon. Every method takes
// its arguments and, last, a reply callback that is called exactly once.
// The method table below is the one declaration both sides use on the wire:
// the selector is the method name, arguments travel as a JSON object by
// argument name, and the reply as a JSON object by the names of its shape.
class TolvaneDaemonProtocol {
public:
    enum class ArgType { boolean, integer, text, optionalText, textArray };
    // Reply field names: outcome {"success","message"}; flag {"value"};
    // list {"values"}; integer {"value"}; status and blocklistStats: the
    // dictionary itself; trustedNetworks {"networks"}; appRules {"rules"};
    // exceptionPreferences {"optedOut","optedIn"}; networkReport {"trusted","message"}.
    enum class ReplyShape {
        outcome,
        flag,
        list,
        integer,
        status,
        blocklistStats,
        trustedNetworks,
        appRules,
        exceptionPreferences,
        networkReport,
    };

    struct Argument {
        std::string_view name;
        ArgType type;
    };
    struct MethodSpec {
        std::string_view selector;
        std::array<Argument, 4> arguments;
        size_t argumentCount;
        ReplyShape reply;
    };

    enum class Method : size_t {
        getStatus,
        getBlocklistStats,
        getEnabledCategories,
        isParentalControlEnabled,
        setFilteringEnabled,
        setEnabledCategories,
        triggerBlocklistUpdateWithForce,
        triggerBlocklistUpdate,
        enableParentalControl,
        disableParentalControl,
        validatePin,
        changePin,
        getParentalLockState,
        setParentalLockState,
        getUserAllowlist,
        setUserAllowlist,
        getUserBlocklist,
        setUserBlocklist,
        getExceptionPreferences,
        setExceptionBundle,
        reportCurrentNetwork,
        networkHeartbeat,
        getTrustedNetworks,
        addTrustedNetwork,
        removeTrustedNetwork,
        setTrustedNetworkEnabled,
        clearTrustedNetworkFlag,
        setLoggingLevel,
        setBlocklistFormatVersion,
        getBandwidthPollInterval,
        setBandwidthPollInterval,
        getAppRules,
        setAppRule,
        removeAppRule,
        performUninstallCleanup,
    };
    static constexpr size_t methodCount = 35;

    static const std::array<MethodSpec, methodCount>& methods();
    static const MethodSpec& spec(Method method) { return methods()[static_cast<size_t>(method)]; }
    static std::optional<Method> methodForSelector(std::string_view selector);

    // Status dictionary.
    struct Status {
        bool filteringEnabled = false;
        bool extensionActive = true;
        int64_t blockedCount = 0;
        int64_t allowedCount = 0;
        bool parentalControlEnabled = false;
        std::string daemonVersion = "1.0.0";
        bool operator==(const Status&) const = default;
    };
    // Statistics dictionary; lastUpdated is null on the wire when absent.
    struct BlocklistStats {
        int64_t totalDomains = 0;
        int64_t exactDomains = 0;
        int64_t wildcardDomains = 0;
        std::optional<std::chrono::sys_seconds> lastUpdated;
        std::vector<std::string> categories;
        bool operator==(const BlocklistStats&) const = default;
    };
    // Trusted-network dictionary; "bssid" only when present, "accessPoints"
    // (the BSSIDs trusted while locked) only when there are any.
    struct TrustedNetwork {
        std::string ssid;
        bool enabled = true;
        std::optional<std::string> bssid;
        std::vector<std::string> accessPoints{};
        bool operator==(const TrustedNetwork&) const = default;
    };
    // Application-rule dictionary.
    struct AppRuleEntry {
        std::string signingIdentifier;
        std::string policy;
        bool operator==(const AppRuleEntry&) const = default;
    };

    using OutcomeReply = std::function<void(bool success, std::optional<std::string> message)>;
    using FlagReply = std::function<void(bool value)>;
    using ListReply = std::function<void(std::vector<std::string> values)>;
    using IntegerReply = std::function<void(int64_t value)>;
    using StatusReply = std::function<void(Status status)>;
    using BlocklistStatsReply = std::function<void(BlocklistStats stats)>;
    using TrustedNetworksReply = std::function<void(std::vector<TrustedNetwork> networks)>;
    using AppRulesReply = std::function<void(std::vector<AppRuleEntry> rules)>;
    using ExceptionPreferencesReply =
        std::function<void(std::vector<std::string> optedOut, std::vector<std::string> optedIn)>;
    using NetworkReportReply = std::function<void(bool trusted, std::optional<std::string> message)>;

    // Who made the call that this thread is serving. The server sets it for
    // the time of each dispatch; calls made in-process see connection 0.
    struct CallContext {
        uint64_t connectionId = 0;
        // The calling peer's account; none for calls made in-process.
        std::optional<uid_t> peerUid;
    };
    static const CallContext& currentCall();
    // Makes `context` the current call's on this thread for the scope's life.
    class CallScope {
    public:
        explicit CallScope(CallContext context);
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        CallContext previous_;
    };

    virtual ~TolvaneDaemonProtocol() = default;

    virtual void getStatus(StatusReply reply) = 0;
    virtual void getBlocklistStats(BlocklistStatsReply reply) = 0;
    virtual void getEnabledCategories(ListReply reply) = 0;
    virtual void isParentalControlEnabled(FlagReply reply) = 0;
    virtual void setFilteringEnabled(bool enabled, bool systemInitiated, std::optional<std::string> pin,
                                     OutcomeReply reply) = 0;
    virtual void setEnabledCategories(std::vector<std::string> categories, std::optional<std::string> presetId,
                                      std::optional<std::string> pin, OutcomeReply reply) = 0;
    virtual void triggerBlocklistUpdateWithForce(bool force, OutcomeReply reply) = 0;
    virtual void triggerBlocklistUpdate(OutcomeReply reply) = 0;
    virtual void enableParentalControl(std::string pin, OutcomeReply reply) = 0;
    virtual void disableParentalControl(std::string pin, OutcomeReply reply) = 0;
    virtual void validatePin(std::string pin, FlagReply reply) = 0;
    virtual void changePin(std::string currentPin, std::string newPin, OutcomeReply reply) = 0;
    virtual void getParentalLockState(FlagReply reply) = 0;
    virtual void setParentalLockState(bool locked, OutcomeReply reply) = 0;
    virtual void getUserAllowlist(ListReply reply) = 0;
    virtual void setUserAllowlist(std::vector<std::string> domains, std::optional<std::string> pin,
                                  OutcomeReply reply) = 0;
    virtual void getUserBlocklist(ListReply reply) = 0;
    virtual void setUserBlocklist(std::vector<std::string> domains, std::optional<std::string> pin,
                                  OutcomeReply reply) = 0;
    virtual void getExceptionPreferences(ExceptionPreferencesReply reply) = 0;
    virtual void setExceptionBundle(std::string bundleIdentifier, bool enabled, bool defaultEnabled,
                                    std::optional<std::string> pin, OutcomeReply reply) = 0;
    virtual void reportCurrentNetwork(std::string ssid, std::optional<std::string> bssid, bool isEnterprise,
                                      NetworkReportReply reply) = 0;
    virtual void networkHeartbeat(std::string ssid, OutcomeReply reply) = 0;
    virtual void getTrustedNetworks(TrustedNetworksReply reply) = 0;
    virtual void addTrustedNetwork(std::string ssid, std::optional<std::string> bssid, std::optional<std::string> pin,
                                   OutcomeReply reply) = 0;
    virtual void removeTrustedNetwork(std::string ssid, std::optional<std::string> pin, OutcomeReply reply) = 0;
    virtual void setTrustedNetworkEnabled(std::string ssid, bool enabled, std::optional<std::string> pin,
                                          OutcomeReply reply) = 0;
    virtual void clearTrustedNetworkFlag(OutcomeReply reply) = 0;
    virtual void setLoggingLevel(int64_t level, OutcomeReply reply) = 0;
    virtual void setBlocklistFormatVersion(int64_t version, OutcomeReply reply) = 0;
    virtual void getBandwidthPollInterval(IntegerReply reply) = 0;
    virtual void setBandwidthPollInterval(int64_t seconds, OutcomeReply reply) = 0;
    virtual void getAppRules(AppRulesReply reply) = 0;
    virtual void setAppRule(std::string signingIdentifier, std::string policy, std::optional<std::string> pin,
                            OutcomeReply reply) = 0;
    virtual void removeAppRule(std::string signingIdentifier, std::optional<std::string> pin,
                               OutcomeReply reply) = 0;
    virtual void performUninstallCleanup(int64_t retentionLevel, std::string appPath, OutcomeReply reply) = 0;

    // Wire forms of the reply shapes. The decoders throw std::invalid_argument
    // on a reply that does not have its shape.
    static nlohmann::json encodeOutcome(bool success, const std::optional<std::string>& message);
    static std::pair<bool, std::optional<std::string>> decodeOutcome(const nlohmann::json& reply);
    static nlohmann::json encodeStatus(const Status& status);
    static Status decodeStatus(const nlohmann::json& reply);
    static nlohmann::json encodeBlocklistStats(const BlocklistStats& stats);
    static BlocklistStats decodeBlocklistStats(const nlohmann::json& reply);
    static nlohmann::json encodeTrustedNetworks(const std::vector<TrustedNetwork>& networks);
    static std::vector<TrustedNetwork> decodeTrustedNetworks(const nlohmann::json& reply);
    static nlohmann::json encodeAppRules(const std::vector<AppRuleEntry>& rules);
    static std::vector<AppRuleEntry> decodeAppRules(const nlohmann::json& reply);

    // Whether a value has the wire form of an argument type.
    static bool matches(ArgType type, const nlohmann::json& value);
};

}  // namespace ferrow::shared
