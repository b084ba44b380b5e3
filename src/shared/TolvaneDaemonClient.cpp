/*
 * Turns typed calls into named-argument JSON requests to the daemon and its JSON replies back into
 * typed callbacks. Every public method goes through invoke, either directly with its own decoder
 * or by way of outcomeCall when the answer is a success flag and a message. TolvaneDaemonProtocol
 * supplies the method table that the arguments are checked against, and several of the decoders. A
 * call that fails or a reply that cannot be decoded goes to the shared error handler with the
 * selector, and the method's own callback is then not run.
 */
#include "shared/TolvaneDaemonClient.h"

#include <stdexcept>

namespace ferrow::shared {

using json = nlohmann::json;
using P = TolvaneDaemonProtocol;

namespace {

// An absent value becomes an explicit null and keeps its place in the list, because invoke matches
// values to the method table by position and count.
json optional(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

// Has to run before a member is read: operator[] on a const json object is undefined for a key
// that is not there. The exception ends up in the catch in invoke.
void requireMember(const json& reply, const char* key) {
    if (!reply.is_object() || !reply.contains(key)) throw std::invalid_argument(std::string("malformed reply: missing ") + key);
}

// Takes a real JSON boolean only. A reply of {"value": 1} is reported as malformed and not read as
// true.
bool flagValue(const json& reply) {
    requireMember(reply, "value");
    if (!reply["value"].is_boolean()) throw std::invalid_argument("malformed reply: value");
    return reply["value"].get<bool>();
}

// The array is checked with the same matcher as outgoing arguments, so one definition of a text
// array serves both directions. The key is a parameter because getExceptionPreferences reads two
// lists from one reply.
std::vector<std::string> listValues(const json& reply, const char* key) {
    requireMember(reply, key);
    if (!P::matches(P::ArgType::textArray, reply[key])) throw std::invalid_argument(std::string("malformed reply: ") + key);
    return reply[key].get<std::vector<std::string>>();
}

}  // namespace

// rpc must not be null, as invoke uses it without a test. The error handler may be empty; failures
// are then dropped without a report.
TolvaneDaemonClient::TolvaneDaemonClient(std::shared_ptr<platform::RpcClient> rpc, ErrorHandler errorHandler)
    : rpc_(std::move(rpc)), errorHandler_(std::move(errorHandler)) {}

// Errors leave by two routes. Values that disagree with the method table throw logic_error to the
// caller at once, before anything is sent; whatever goes wrong after sending reaches the error
// handler. values must be in table order, since the names are taken from the table by index.
void TolvaneDaemonClient::invoke(Method method, std::vector<json> values, Decoder decode) {
    const MethodSpec& spec = P::spec(method);
    if (values.size() != spec.argumentCount) throw std::logic_error("argument count differs from the method table");
    json args = json::object();
    for (size_t i = 0; i < values.size(); ++i) {
        if (!P::matches(spec.arguments[i].type, values[i])) {
            throw std::logic_error("argument type differs from the method table");
        }
        // The value is moved only after its type check, and filed under the table's name for that
        // position. For setFilteringEnabled, values 0, 1 and 2 become three named members.
        args[std::string(spec.arguments[i].name)] = std::move(values[i]);
    }
    // An own copy, because the callback needs the name for its error reports after this function
    // has returned.
    std::string selector(spec.selector);
    // The callback holds copies of the selector, decoder and error handler and does not capture
    // this, so it never touches the client object when the reply arrives.
    rpc_->call(selector, std::move(args),
               [selector, decode = std::move(decode), onError = errorHandler_](platform::RpcClient::Result result) {
                   // Checked first because reply is dereferenced below and a failed result need
                   // not hold one.
                   if (!result.ok()) {
                       if (onError) onError(selector, result.error);
                       return;
                   }
                   try {
                       // The decoder also runs the caller's callback, so an exception thrown by
                       // that callback is caught here too and reported under this selector.
                       decode(*result.reply);
                   } catch (const std::exception& error) {
                       if (onError) onError(selector, error.what());
                   }
               });
}

// A request that the daemon refuses is still a proper reply: it arrives as success = false with
// its message, not through the error handler. Decoding comes first, so a malformed body never
// reaches the callback.
void TolvaneDaemonClient::outcomeCall(Method method, std::vector<json> values, OutcomeReply reply) {
    invoke(method, std::move(values), [reply = std::move(reply)](const json& body) {
        auto [success, message] = P::decodeOutcome(body);
        reply(success, std::move(message));
    });
}

// The empty braces send no arguments, which invoke accepts only if the table lists none for the
// method.
void TolvaneDaemonClient::getStatus(StatusReply reply) {
    invoke(Method::getStatus, {}, [reply = std::move(reply)](const json& body) { reply(P::decodeStatus(body)); });
}

void TolvaneDaemonClient::getBlocklistStats(BlocklistStatsReply reply) {
    invoke(Method::getBlocklistStats, {},
           [reply = std::move(reply)](const json& body) { reply(P::decodeBlocklistStats(body)); });
}

void TolvaneDaemonClient::getEnabledCategories(ListReply reply) {
    invoke(Method::getEnabledCategories, {},
           [reply = std::move(reply)](const json& body) { reply(listValues(body, "values")); });
}

void TolvaneDaemonClient::isParentalControlEnabled(FlagReply reply) {
    invoke(Method::isParentalControlEnabled, {}, [reply = std::move(reply)](const json& body) { reply(flagValue(body)); });
}

void TolvaneDaemonClient::setFilteringEnabled(bool enabled, bool systemInitiated, std::optional<std::string> pin,
                                              OutcomeReply reply) {
    // Both flags are booleans, so swapping them would pass the type check and send the wrong
    // meaning; the order here must follow the table.
    outcomeCall(Method::setFilteringEnabled, {enabled, systemInitiated, optional(pin)}, std::move(reply));
}

void TolvaneDaemonClient::setEnabledCategories(std::vector<std::string> categories,
                                               std::optional<std::string> presetId, std::optional<std::string> pin,
                                               OutcomeReply reply) {
    // The list travels whole as a single array argument, and an empty vector becomes an empty
    // array, not null. presetId and pin are both text or null, so their order needs the same care.
    outcomeCall(Method::setEnabledCategories, {json(categories), optional(presetId), optional(pin)}, std::move(reply));
}

void TolvaneDaemonClient::triggerBlocklistUpdateWithForce(bool force, OutcomeReply reply) {
    outcomeCall(Method::triggerBlocklistUpdateWithForce, {force}, std::move(reply));
}

void TolvaneDaemonClient::triggerBlocklistUpdate(OutcomeReply reply) {
    // A table method of its own, not the forced variant called with false.
    outcomeCall(Method::triggerBlocklistUpdate, {}, std::move(reply));
}

void TolvaneDaemonClient::enableParentalControl(std::string pin, OutcomeReply reply) {
    outcomeCall(Method::enableParentalControl, {pin}, std::move(reply));
}

void TolvaneDaemonClient::disableParentalControl(std::string pin, OutcomeReply reply) {
    outcomeCall(Method::disableParentalControl, {pin}, std::move(reply));
}

// The verdict is a bare flag without a message, hence invoke and not outcomeCall. A failed call
// gives no false here, so a caller can tell a rejected PIN from a daemon that did not answer.
void TolvaneDaemonClient::validatePin(std::string pin, FlagReply reply) {
    invoke(Method::validatePin, {pin}, [reply = std::move(reply)](const json& body) { reply(flagValue(body)); });
}

void TolvaneDaemonClient::changePin(std::string currentPin, std::string newPin, OutcomeReply reply) {
    // Two plain strings: the current PIN goes first, and no type check would notice a swap.
    outcomeCall(Method::changePin, {currentPin, newPin}, std::move(reply));
}

void TolvaneDaemonClient::getParentalLockState(FlagReply reply) {
    invoke(Method::getParentalLockState, {}, [reply = std::move(reply)](const json& body) { reply(flagValue(body)); });
}

void TolvaneDaemonClient::setParentalLockState(bool locked, OutcomeReply reply) {
    outcomeCall(Method::setParentalLockState, {locked}, std::move(reply));
}

void TolvaneDaemonClient::getUserAllowlist(ListReply reply) {
    invoke(Method::getUserAllowlist, {}, [reply = std::move(reply)](const json& body) { reply(listValues(body, "values")); });
}

void TolvaneDaemonClient::setUserAllowlist(std::vector<std::string> domains, std::optional<std::string> pin,
                                           OutcomeReply reply) {
    outcomeCall(Method::setUserAllowlist, {json(domains), optional(pin)}, std::move(reply));
}

void TolvaneDaemonClient::getUserBlocklist(ListReply reply) {
    invoke(Method::getUserBlocklist, {}, [reply = std::move(reply)](const json& body) { reply(listValues(body, "values")); });
}

void TolvaneDaemonClient::setUserBlocklist(std::vector<std::string> domains, std::optional<std::string> pin,
                                           OutcomeReply reply) {
    outcomeCall(Method::setUserBlocklist, {json(domains), optional(pin)}, std::move(reply));
}

void TolvaneDaemonClient::getExceptionPreferences(ExceptionPreferencesReply reply) {
    invoke(Method::getExceptionPreferences, {}, [reply = std::move(reply)](const json& body) {
        // Both lists are decoded before the callback runs, so it gets both or is not called at
        // all.
        reply(listValues(body, "optedOut"), listValues(body, "optedIn"));
    });
}

void TolvaneDaemonClient::setExceptionBundle(std::string bundleIdentifier, bool enabled, bool defaultEnabled,
                                             std::optional<std::string> pin, OutcomeReply reply) {
    outcomeCall(Method::setExceptionBundle, {bundleIdentifier, enabled, defaultEnabled, optional(pin)},
                std::move(reply));
}

void TolvaneDaemonClient::reportCurrentNetwork(std::string ssid, std::optional<std::string> bssid, bool isEnterprise,
                                               NetworkReportReply reply) {
    invoke(Method::reportCurrentNetwork, {ssid, optional(bssid), isEnterprise},
           [reply = std::move(reply)](const json& body) {
               // trusted is required, while message may be missing or null. {"trusted": true}
               // gives true and no message; {"trusted": true, "message": 5} is reported as
               // malformed.
               requireMember(body, "trusted");
               if (!body["trusted"].is_boolean()) throw std::invalid_argument("malformed reply: trusted");
               std::optional<std::string> message;
               // contains comes first so that operator[] is not used on an absent key.
               if (body.contains("message") && !body["message"].is_null()) {
                   if (!body["message"].is_string()) throw std::invalid_argument("malformed reply: message");
                   message = body["message"].get<std::string>();
               }
               reply(body["trusted"].get<bool>(), std::move(message));
           });
}

void TolvaneDaemonClient::networkHeartbeat(std::string ssid, OutcomeReply reply) {
    outcomeCall(Method::networkHeartbeat, {ssid}, std::move(reply));
}

void TolvaneDaemonClient::getTrustedNetworks(TrustedNetworksReply reply) {
    invoke(Method::getTrustedNetworks, {},
           [reply = std::move(reply)](const json& body) { reply(P::decodeTrustedNetworks(body)); });
}

void TolvaneDaemonClient::addTrustedNetwork(std::string ssid, std::optional<std::string> bssid,
                                            std::optional<std::string> pin, OutcomeReply reply) {
    // A null bssid still fills the second place; leaving it out would move the PIN into its
    // position and fail the count check.
    outcomeCall(Method::addTrustedNetwork, {ssid, optional(bssid), optional(pin)}, std::move(reply));
}

void TolvaneDaemonClient::removeTrustedNetwork(std::string ssid, std::optional<std::string> pin, OutcomeReply reply) {
    outcomeCall(Method::removeTrustedNetwork, {ssid, optional(pin)}, std::move(reply));
}

void TolvaneDaemonClient::setTrustedNetworkEnabled(std::string ssid, bool enabled, std::optional<std::string> pin,
                                                   OutcomeReply reply) {
    outcomeCall(Method::setTrustedNetworkEnabled, {ssid, enabled, optional(pin)}, std::move(reply));
}

void TolvaneDaemonClient::clearTrustedNetworkFlag(OutcomeReply reply) {
    outcomeCall(Method::clearTrustedNetworkFlag, {}, std::move(reply));
}

void TolvaneDaemonClient::setLoggingLevel(int64_t level, OutcomeReply reply) {
    // The braces make a list with one element, the level itself. The initializer-list constructor
    // of vector wins over the one that takes a size, so this is not a list of that many nulls.
    outcomeCall(Method::setLoggingLevel, {level}, std::move(reply));
}

void TolvaneDaemonClient::setBlocklistFormatVersion(int64_t version, OutcomeReply reply) {
    outcomeCall(Method::setBlocklistFormatVersion, {version}, std::move(reply));
}

void TolvaneDaemonClient::getBandwidthPollInterval(IntegerReply reply) {
    invoke(Method::getBandwidthPollInterval, {}, [reply = std::move(reply)](const json& body) {
        requireMember(body, "value");
        // The type is tested before the read because get<int64_t> on its own would turn 2.5 into 2
        // without an error.
        if (!P::matches(P::ArgType::integer, body["value"])) throw std::invalid_argument("malformed reply: value");
        reply(body["value"].get<int64_t>());
    });
}

void TolvaneDaemonClient::setBandwidthPollInterval(int64_t seconds, OutcomeReply reply) {
    outcomeCall(Method::setBandwidthPollInterval, {seconds}, std::move(reply));
}

void TolvaneDaemonClient::getAppRules(AppRulesReply reply) {
    invoke(Method::getAppRules, {}, [reply = std::move(reply)](const json& body) { reply(P::decodeAppRules(body)); });
}

void TolvaneDaemonClient::setAppRule(std::string signingIdentifier, std::string policy, std::optional<std::string> pin,
                                     OutcomeReply reply) {
    // The policy is sent as plain text and not compared with known names here; the daemon's answer
    // comes back as the outcome.
    outcomeCall(Method::setAppRule, {signingIdentifier, policy, optional(pin)}, std::move(reply));
}

void TolvaneDaemonClient::removeAppRule(std::string signingIdentifier, std::optional<std::string> pin,
                                        OutcomeReply reply) {
    outcomeCall(Method::removeAppRule, {signingIdentifier, optional(pin)}, std::move(reply));
}

void TolvaneDaemonClient::performUninstallCleanup(int64_t retentionLevel, std::string appPath, OutcomeReply reply) {
    // The level goes first as a number and the path second as text, so a swapped pair would fail
    // the type check in invoke before being sent.
    outcomeCall(Method::performUninstallCleanup, {retentionLevel, appPath}, std::move(reply));
}

}  // namespace ferrow::shared
