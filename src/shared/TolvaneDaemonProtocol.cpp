/*
 * Holds the wire contract between application and daemon: the table of methods with their
 * arguments and reply shapes, and the conversions between typed replies and JSON. Encoders build
 * the reply objects; decoders read them back through small checked accessors that throw on the
 * first field that is missing or has the wrong type. Selector lookup returns a row's position as
 * the Method, so table and enum must keep the same order. The file also keeps a per-thread record
 * of the call being served, which CallScope sets and restores.
 */
#include "shared/TolvaneDaemonProtocol.h"

#include <stdexcept>

#include "shared/Iso8601Date.h"

namespace ferrow::shared {

using json = nlohmann::json;
using P = TolvaneDaemonProtocol;

namespace {

// One-letter names keep the table rows below short; they stand for the argument types only.
constexpr P::ArgType B = P::ArgType::boolean;
constexpr P::ArgType I = P::ArgType::integer;
constexpr P::ArgType T = P::ArgType::text;
constexpr P::ArgType O = P::ArgType::optionalText;
constexpr P::ArgType A = P::ArgType::textArray;

// The overloads differ in the number of arguments and record that number. Unused slots of the four
// are left with empty names, so code that walks the arguments must stop at argumentCount: the
// validatePin row has a count of 1 and three empty slots.
constexpr P::MethodSpec m(std::string_view selector, P::ReplyShape reply) { return {selector, {}, 0, reply}; }
constexpr P::MethodSpec m(std::string_view selector, P::Argument a, P::ReplyShape reply) {
    return {selector, {a}, 1, reply};
}
constexpr P::MethodSpec m(std::string_view selector, P::Argument a, P::Argument b, P::ReplyShape reply) {
    return {selector, {a, b}, 2, reply};
}
constexpr P::MethodSpec m(std::string_view selector, P::Argument a, P::Argument b, P::Argument c,
                          P::ReplyShape reply) {
    return {selector, {a, b, c}, 3, reply};
}
// Four is the most a row can hold, as MethodSpec has an array of four; a longer method needs that
// array widened and another overload.
constexpr P::MethodSpec m(std::string_view selector, P::Argument a, P::Argument b, P::Argument c, P::Argument d,
                          P::ReplyShape reply) {
    return {selector, {a, b, c, d}, 4, reply};
}

using R = P::ReplyShape;

// In declaration order; Method indexes this table.
constexpr std::array<P::MethodSpec, P::methodCount> table = {
    m("getStatusWithReply:", R::status),
    m("getBlocklistStatsWithReply:", R::blocklistStats),
    m("getEnabledCategoriesWithReply:", R::list),
    m("isParentalControlEnabledWithReply:", R::flag),
    m("setFilteringEnabled:systemInitiated:pin:reply:", {"enabled", B}, {"systemInitiated", B}, {"pin", O},
      R::outcome),
    m("setEnabledCategories:presetId:pin:reply:", {"categories", A}, {"presetId", O}, {"pin", O}, R::outcome),
    m("triggerBlocklistUpdateWithForce:reply:", {"force", B}, R::outcome),
    m("triggerBlocklistUpdateWithReply:", R::outcome),
    m("enableParentalControlWithPin:reply:", {"pin", T}, R::outcome),
    m("disableParentalControlWithPin:reply:", {"pin", T}, R::outcome),
    m("validatePin:reply:", {"pin", T}, R::flag),
    m("changePinWithCurrentPin:newPin:reply:", {"currentPin", T}, {"newPin", T}, R::outcome),
    m("getParentalLockStateWithReply:", R::flag),
    m("setParentalLockStateWithLocked:reply:", {"locked", B}, R::outcome),
    m("getUserAllowlistWithReply:", R::list),
    m("setUserAllowlist:pin:reply:", {"domains", A}, {"pin", O}, R::outcome),
    m("getUserBlocklistWithReply:", R::list),
    m("setUserBlocklist:pin:reply:", {"domains", A}, {"pin", O}, R::outcome),
    m("getExceptionPreferencesWithReply:", R::exceptionPreferences),
    m("setExceptionBundle:enabled:defaultEnabled:pin:reply:", {"bundleIdentifier", T}, {"enabled", B},
      {"defaultEnabled", B}, {"pin", O}, R::outcome),
    m("reportCurrentNetworkWithSsid:bssid:isEnterprise:reply:", {"ssid", T}, {"bssid", O}, {"isEnterprise", B},
      R::networkReport),
    m("networkHeartbeatWithSsid:reply:", {"ssid", T}, R::outcome),
    m("getTrustedNetworksWithReply:", R::trustedNetworks),
    m("addTrustedNetworkWithSsid:bssid:pin:reply:", {"ssid", T}, {"bssid", O}, {"pin", O}, R::outcome),
    m("removeTrustedNetworkWithSsid:pin:reply:", {"ssid", T}, {"pin", O}, R::outcome),
    m("setTrustedNetworkEnabledWithSsid:enabled:pin:reply:", {"ssid", T}, {"enabled", B}, {"pin", O}, R::outcome),
    m("clearTrustedNetworkFlagWithReply:", R::outcome),
    m("setLoggingLevel:reply:", {"level", I}, R::outcome),
    m("setBlocklistFormatVersion:reply:", {"version", I}, R::outcome),
    m("getBandwidthPollIntervalWithReply:", R::integer),
    m("setBandwidthPollInterval:reply:", {"seconds", I}, R::outcome),
    m("getAppRulesWithReply:", R::appRules),
    m("setAppRuleWithSigningIdentifier:policy:pin:reply:", {"signingIdentifier", T}, {"policy", T}, {"pin", O},
      R::outcome),
    m("removeAppRuleWithSigningIdentifier:pin:reply:", {"signingIdentifier", T}, {"pin", O}, R::outcome),
    m("performUninstallCleanupWithRetentionLevel:appPath:reply:", {"retentionLevel", I}, {"appPath", T},
      R::outcome),
};

// The decoders promise std::invalid_argument, so the accessors check types themselves and report
// here instead of letting the JSON library throw its own exception types.
[[noreturn]] void badReply(const std::string& what) { throw std::invalid_argument("malformed reply: " + what); }

// Returns a reference into the object, so the reply must outlive its use. A key that is present
// with a null value counts as found; the typed accessors then refuse it.
const json& member(const json& object, const char* key) {
    if (!object.is_object()) badReply("not an object");
    auto found = object.find(key);
    if (found == object.end()) badReply(std::string("missing ") + key);
    return *found;
}

bool boolean(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_boolean()) badReply(key);
    return value.get<bool>();
}

// A number with a fraction part, even 3.0, is a float to the JSON library and is refused, not
// rounded.
int64_t integer(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_number_integer()) badReply(key);
    return value.get<int64_t>();
}

std::string text(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_string()) badReply(key);
    return value.get<std::string>();
}

// A missing key and a null both give nullopt, while a value of another type, such as a number,
// still throws.
std::optional<std::string> optionalText(const json& object, const char* key) {
    if (!object.is_object()) badReply("not an object");
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) badReply(key);
    return found->get<std::string>();
}

std::vector<std::string> texts(const json& object, const char* key) {
    const json& value = member(object, key);
    // Checking the elements first means the conversion below cannot meet a non-string: ["a", 1] is
    // refused here as a malformed reply.
    if (!P::matches(P::ArgType::textArray, value)) badReply(key);
    return value.get<std::vector<std::string>>();
}

// Checks only the container; the callers check each element as they read it.
const json& array(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_array()) badReply(key);
    return value;
}

}  // namespace

const std::array<P::MethodSpec, P::methodCount>& P::methods() { return table; }

std::optional<P::Method> P::methodForSelector(std::string_view selector) {
    // The match is on the whole selector, colons included, so "validatePin" does not find
    // "validatePin:reply:". The index becomes the Method, which is why a row inserted out of enum
    // order would send calls to the wrong method.
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].selector == selector) return static_cast<Method>(i);
    }
    return std::nullopt;
}

bool P::matches(ArgType type, const json& value) {
    switch (type) {
        case ArgType::boolean: return value.is_boolean();
        // The library stores large positive numbers as unsigned, and those above INT64_MAX would
        // not survive the later read as int64_t. So 9223372036854775807 passes and
        // 9223372036854775808 does not; negative numbers are stored signed and skip the second
        // test.
        case ArgType::integer: return value.is_number_integer() && !(value.is_number_unsigned() && value.get<uint64_t>() > INT64_MAX);
        case ArgType::text: return value.is_string();
        // Covers a null only; an argument that is absent altogether is judged by the server's
        // handle.
        case ArgType::optionalText: return value.is_string() || value.is_null();
        case ArgType::textArray:
            if (!value.is_array()) return false;
            // An empty array passes, so an empty list is a valid argument.
            for (const auto& item : value) {
                if (!item.is_string()) return false;
            }
            return true;
    }
    return false;
}

json P::encodeOutcome(bool success, const std::optional<std::string>& message) {
    json reply = {{"success", success}};
    // The key is sent even without a message, as null, which optionalText reads back as nullopt.
    reply["message"] = message ? json(*message) : json(nullptr);
    return reply;
}

std::pair<bool, std::optional<std::string>> P::decodeOutcome(const json& reply) {
    return {boolean(reply, "success"), optionalText(reply, "message")};
}

json P::encodeStatus(const Status& status) {
    // The library makes an object from nested braces only when each element is a pair that starts
    // with a string.
    return {{"filteringEnabled", status.filteringEnabled}, {"extensionActive", status.extensionActive},
            {"blockedCount", status.blockedCount},         {"allowedCount", status.allowedCount},
            {"parentalControlEnabled", status.parentalControlEnabled}, {"daemonVersion", status.daemonVersion}};
}

P::Status P::decodeStatus(const json& reply) {
    // The values fill Status by position, so their order must be that of its members. Swapping the
    // two counts would still compile and would report blocked as allowed.
    return {boolean(reply, "filteringEnabled"), boolean(reply, "extensionActive"), integer(reply, "blockedCount"),
            integer(reply, "allowedCount"),     boolean(reply, "parentalControlEnabled"),
            text(reply, "daemonVersion")};
}

json P::encodeBlocklistStats(const BlocklistStats& stats) {
    json reply = {{"totalDomains", stats.totalDomains},
                  {"exactDomains", stats.exactDomains},
                  {"wildcardDomains", stats.wildcardDomains},
                  {"categories", stats.categories}};
    reply["lastUpdated"] = stats.lastUpdated ? json(Iso8601Date::format(*stats.lastUpdated)) : json(nullptr);
    return reply;
}

P::BlocklistStats P::decodeBlocklistStats(const json& reply) {
    BlocklistStats stats;
    stats.totalDomains = integer(reply, "totalDomains");
    stats.exactDomains = integer(reply, "exactDomains");
    stats.wildcardDomains = integer(reply, "wildcardDomains");
    // Three cases: a string must parse as a date, an explicit null leaves lastUpdated empty, and a
    // missing key is refused because member throws. The key is therefore required here, unlike
    // bssid in a trusted network.
    if (auto updated = optionalText(reply, "lastUpdated")) {
        stats.lastUpdated = Iso8601Date::parse(*updated);
        if (!stats.lastUpdated) badReply("lastUpdated");
    } else if (!member(reply, "lastUpdated").is_null()) {
        badReply("lastUpdated");
    }
    stats.categories = texts(reply, "categories");
    return stats;
}

json P::encodeTrustedNetworks(const std::vector<TrustedNetwork>& networks) {
    json list = json::array();
    for (const auto& network : networks) {
        json entry = {{"ssid", network.ssid}, {"enabled", network.enabled}};
        // Left out when absent, not sent as null; the decoder accepts both.
        if (network.bssid) entry["bssid"] = *network.bssid;
        if (!network.accessPoints.empty()) entry["accessPoints"] = network.accessPoints;
        list.push_back(std::move(entry));
    }
    return {{"networks", std::move(list)}};
}

std::vector<P::TrustedNetwork> P::decodeTrustedNetworks(const json& reply) {
    std::vector<TrustedNetwork> networks;
    for (const auto& entry : array(reply, "networks")) {
        std::vector<std::string> accessPoints;
        // An absent or null list becomes an empty vector, which matches the encoder leaving out
        // empty lists. The contains test must come before the const index, which requires the key
        // to exist. An entry that is not an object skips this block and is refused by text below.
        if (entry.is_object() && entry.contains("accessPoints") && !entry["accessPoints"].is_null()) {
            accessPoints = texts(entry, "accessPoints");
        }
        networks.push_back({text(entry, "ssid"), boolean(entry, "enabled"), optionalText(entry, "bssid"),
                            std::move(accessPoints)});
    }
    return networks;
}

json P::encodeAppRules(const std::vector<AppRuleEntry>& rules) {
    json list = json::array();
    for (const auto& rule : rules) list.push_back({{"signingIdentifier", rule.signingIdentifier}, {"policy", rule.policy}});
    return {{"rules", std::move(list)}};
}

std::vector<P::AppRuleEntry> P::decodeAppRules(const json& reply) {
    std::vector<AppRuleEntry> rules;
    for (const auto& entry : array(reply, "rules")) {
        // The policy is checked to be text only, not to be one of the names the server accepts in
        // setAppRule.
        rules.push_back({text(entry, "signingIdentifier"), text(entry, "policy")});
    }
    return rules;
}

namespace {
// Each thread has its own context, starting as connection 0 with no account. Work handed to
// another thread does not see the caller's context unless it is passed along.
thread_local P::CallContext currentCallContext;
}  // namespace

// The reference follows the thread's current context, so a caller that needs the values after the
// scope ends must copy them.
const P::CallContext& P::currentCall() { return currentCallContext; }

// The old context is saved before it is overwritten, so scopes can nest.
P::CallScope::CallScope(CallContext context) : previous_(currentCallContext) { currentCallContext = context; }

// Also runs when the service throws, so a failed call does not leave its identity behind for the
// next one on this thread.
P::CallScope::~CallScope() { currentCallContext = previous_; }

}  // namespace ferrow::shared
