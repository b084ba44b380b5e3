/*
 * Turns typed calls on the daemon interface into Rpc requests and hands the typed results to
 * callbacks. The public methods mirror the protocol's pure virtual ones, while the private helpers
 * take a Method, a list of JSON values and a step that decodes the reply. The protocol's method
 * table holds the selector, argument names and reply shape on which both ends must agree. Results
 * are not return values, so a caller has to continue its work inside the reply callback.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/RpcClient.h"
#include "shared/TolvaneDaemonProtocol.h"

namespace ferrow::shared {

// Calls the daemon over Rpc. Each call ends in exactly one of: its reply
// callback, or the error handler (connection lost, error reply, or a reply
// that does not have the method's shape). Both run on the Rpc client's
// reader thread.
class TolvaneDaemonClient : public TolvaneDaemonProtocol {
public:
    using ErrorHandler = std::function<void(const std::string& selector, const std::string& message)>;

    // The client shares ownership of the Rpc client, so that object lives at least as long as this
    // one. The handler is given the selector of the failed call, which lets one handler tell the
    // methods apart.
    TolvaneDaemonClient(std::shared_ptr<platform::RpcClient> rpc, ErrorHandler errorHandler);

    void getStatus(StatusReply reply) override;
    void getBlocklistStats(BlocklistStatsReply reply) override;
    void getEnabledCategories(ListReply reply) override;
    void isParentalControlEnabled(FlagReply reply) override;
    // A pin of nullopt is valid on the wire: the server treats a null and a missing optional text
    // alike.
    void setFilteringEnabled(bool enabled, bool systemInitiated, std::optional<std::string> pin,
                             OutcomeReply reply) override;
    void setEnabledCategories(std::vector<std::string> categories, std::optional<std::string> presetId,
                              std::optional<std::string> pin, OutcomeReply reply) override;
    void triggerBlocklistUpdateWithForce(bool force, OutcomeReply reply) override;
    void triggerBlocklistUpdate(OutcomeReply reply) override;
    void enableParentalControl(std::string pin, OutcomeReply reply) override;
    void disableParentalControl(std::string pin, OutcomeReply reply) override;
    void validatePin(std::string pin, FlagReply reply) override;
    void changePin(std::string currentPin, std::string newPin, OutcomeReply reply) override;
    void getParentalLockState(FlagReply reply) override;
    void setParentalLockState(bool locked, OutcomeReply reply) override;
    void getUserAllowlist(ListReply reply) override;
    void setUserAllowlist(std::vector<std::string> domains, std::optional<std::string> pin,
                          OutcomeReply reply) override;
    void getUserBlocklist(ListReply reply) override;
    void setUserBlocklist(std::vector<std::string> domains, std::optional<std::string> pin,
                          OutcomeReply reply) override;
    void getExceptionPreferences(ExceptionPreferencesReply reply) override;
    void setExceptionBundle(std::string bundleIdentifier, bool enabled, bool defaultEnabled,
                            std::optional<std::string> pin, OutcomeReply reply) override;
    void reportCurrentNetwork(std::string ssid, std::optional<std::string> bssid, bool isEnterprise,
                              NetworkReportReply reply) override;
    void networkHeartbeat(std::string ssid, OutcomeReply reply) override;
    void getTrustedNetworks(TrustedNetworksReply reply) override;
    void addTrustedNetwork(std::string ssid, std::optional<std::string> bssid, std::optional<std::string> pin,
                           OutcomeReply reply) override;
    void removeTrustedNetwork(std::string ssid, std::optional<std::string> pin, OutcomeReply reply) override;
    void setTrustedNetworkEnabled(std::string ssid, bool enabled, std::optional<std::string> pin,
                                  OutcomeReply reply) override;
    void clearTrustedNetworkFlag(OutcomeReply reply) override;
    void setLoggingLevel(int64_t level, OutcomeReply reply) override;
    // The server takes only 3 or 4. Another number comes back through reply as success false with
    // the invalid-input text, not through the error handler.
    void setBlocklistFormatVersion(int64_t version, OutcomeReply reply) override;
    void getBandwidthPollInterval(IntegerReply reply) override;
    // The server takes 0 or 10 to 300; 5 or 301 is answered with success false.
    void setBandwidthPollInterval(int64_t seconds, OutcomeReply reply) override;
    void getAppRules(AppRulesReply reply) override;
    void setAppRule(std::string signingIdentifier, std::string policy, std::optional<std::string> pin,
                    OutcomeReply reply) override;
    void removeAppRule(std::string signingIdentifier, std::optional<std::string> pin, OutcomeReply reply) override;
    void performUninstallCleanup(int64_t retentionLevel, std::string appPath, OutcomeReply reply) override;

private:
    using Decoder = std::function<void(const nlohmann::json& reply)>;
    // The values carry no names, so they must stand in the order of the method's arguments in the
    // table: for setFilteringEnabled that is enabled, systemInitiated, pin. The decoder has to fit
    // the method's reply shape.
    void invoke(Method method, std::vector<nlohmann::json> values, Decoder decode);
    void outcomeCall(Method method, std::vector<nlohmann::json> values, OutcomeReply reply);

    std::shared_ptr<platform::RpcClient> rpc_;
    ErrorHandler errorHandler_;
};

}  // namespace ferrow::shared
