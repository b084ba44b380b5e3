/*
 * Turns the daemon's settings record into JSON and back, and rebuilds a usable record from one
 * that no longer decodes as a whole. Reading goes from text through decode to fromJson, which
 * throws at the first value that does not fit; writing goes through toJson to encode. salvaged
 * uses both directions as its test: it lays candidate values over the JSON of a base record and
 * keeps those fromJson still accepts. A field added to the record has to go into fromJson and
 * toJson alike, or a round trip loses it.
 */
#include "shared/DaemonConfig.h"

#include <nlohmann/json.hpp>

namespace ferrow::shared {

namespace {

using json::Json;

// Order and duplicates are kept, and an empty array gives an empty list. An element of the wrong
// type is reported by its position, so the third entry of userAllowlist has the path
// "userAllowlist[2]".
std::vector<std::string> asStringArray(const Json& value, const std::string& path) {
    if (!value.is_array()) json::asStringSet(value, path);  // throws the type mismatch
    std::vector<std::string> result;
    result.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        result.push_back(json::asString(value[i], path + "[" + std::to_string(i) + "]"));
    }
    return result;
}

std::vector<std::string> requireStringArray(const Json& o, const std::string& key) {
    return asStringArray(json::require(o, key, "Array"), key);
}

// An absent key gives nothing while an empty array gives an empty list, so callers can tell "not
// set" from "set to none".
std::optional<std::vector<std::string>> optionalStringArray(const Json& o, const std::string& key) {
    const Json* v = json::find(o, key);
    if (!v) return std::nullopt;
    return asStringArray(*v, key);
}

// The first entry that decodeOne refuses ends the whole array with its exception, which is why
// salvaged tries entries one at a time. The entry itself gets an empty path because json::nested
// is handed its position, such as "appRules[0]".
template <typename T, typename F>
std::vector<T> requireObjectArray(const Json& o, const std::string& key, F decodeOne) {
    const Json& array = json::require(o, key, "Array");
    if (!array.is_array()) json::asStringSet(array, key);  // throws the type mismatch
    std::vector<T> result;
    for (size_t i = 0; i < array.size(); ++i) {
        std::string path = key + "[" + std::to_string(i) + "]";
        result.push_back(json::nested(path, [&] { return decodeOne(json::asObject(array[i], "")); }));
    }
    return result;
}

// Gives json::requireRawEnum the type name and the lookup it needs as static members, which an
// enum class cannot have itself.
struct PolicyEnum {
    static constexpr std::string_view typeName = "AppRulePolicy";
    AppRulePolicy value;
    static std::optional<PolicyEnum> fromRawValue(std::string_view text) {
        auto policy = appRulePolicyFromRawValue(text);
        if (!policy) return std::nullopt;
        return PolicyEnum{*policy};
    }
};

}  // namespace

// These strings are the stored form of a policy and also what appRulePolicyFromRawValue compares
// with, so changing one makes rules already on disk undecodable.
std::string_view rawValue(AppRulePolicy policy) {
    switch (policy) {
        case AppRulePolicy::useGlobal: return "useGlobal";
        case AppRulePolicy::allowAll: return "allowAll";
        case AppRulePolicy::blockAll: return "blockAll";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "useGlobal";
}

std::optional<AppRulePolicy> appRulePolicyFromRawValue(std::string_view text) {
    // A new policy must be added to this list too; otherwise toJson would write it and fromJson
    // would refuse it. The comparison is exact, including case.
    for (AppRulePolicy p : {AppRulePolicy::useGlobal, AppRulePolicy::allowAll, AppRulePolicy::blockAll}) {
        if (rawValue(p) == text) return p;
    }
    return std::nullopt;
}

// C++ initialises a local static once even when several threads make the first call together, so
// callers share one object and one lastModified.
const DaemonConfig& DaemonConfig::defaults() {
    static const DaemonConfig config = [] {
        DaemonConfig c;
        c.lastModified = std::chrono::system_clock::now();
        return c;
    }();
    return config;
}

// The order of these reads decides which error is reported when several keys are bad. The partly
// filled record is dropped when one of them throws.
DaemonConfig DaemonConfig::fromJson(const nlohmann::json& value) {
    const Json& o = json::asObject(value, "");
    DaemonConfig c;
    c.filteringEnabled = json::requireBool(o, Key::filteringEnabled);
    c.enabledCategories = requireStringArray(o, Key::enabledCategories);
    c.activePresetId = json::optionalString(o, Key::activePresetId);
    c.trustedNetworks = requireObjectArray<TrustedNetworkConfig>(o, Key::trustedNetworks, [](const Json& n) {
        return TrustedNetworkConfig{json::requireString(n, "ssid"), json::optionalString(n, "bssid"),
                                    json::requireBool(n, "enabled"),
                                    optionalStringArray(n, "accessPoints").value_or(std::vector<std::string>{})};
    });
    c.parentalControlEnabled = json::requireBool(o, Key::parentalControlEnabled);
    c.parentalControlPinHash = json::optionalString(o, Key::parentalControlPinHash);
    c.parentalControlSalt = json::optionalString(o, Key::parentalControlSalt);
    c.isParentalLocked = json::requireBool(o, Key::isParentalLocked);
    c.userAllowlist = requireStringArray(o, Key::userAllowlist);
    c.userBlocklist = requireStringArray(o, Key::userBlocklist);
    c.exceptionBundlesOptedIn = optionalStringArray(o, Key::exceptionBundlesOptedIn);
    c.exceptionBundlesOptedOut = optionalStringArray(o, Key::exceptionBundlesOptedOut);
    c.bandwidthPollIntervalSeconds = json::requireInt64(o, Key::bandwidthPollIntervalSeconds);
    c.appRules = requireObjectArray<AppRule>(o, Key::appRules, [](const Json& r) {
        return AppRule{json::requireString(r, "signingIdentifier"), json::requireRawEnum<PolicyEnum>(r, "policy").value};
    });
    c.lastModified = json::requireDate(o, Key::lastModified);
    return c;
}

nlohmann::json DaemonConfig::toJson() const {
    Json o = Json::object();
    o[Key::filteringEnabled] = filteringEnabled;
    o[Key::enabledCategories] = enabledCategories;
    json::putOptional(o, Key::activePresetId, activePresetId);
    Json networks = Json::array();
    for (const auto& n : trustedNetworks) {
        // nlohmann::json makes an object of a braced list whose elements are all pairs starting
        // with a string; the rules below rely on the same.
        Json entry{{"ssid", n.ssid}, {"enabled", n.enabled}};
        json::putOptional(entry, "bssid", n.bssid);
        if (!n.accessPoints.empty()) entry["accessPoints"] = n.accessPoints;
        networks.push_back(std::move(entry));
    }
    o[Key::trustedNetworks] = std::move(networks);
    o[Key::parentalControlEnabled] = parentalControlEnabled;
    json::putOptional(o, Key::parentalControlPinHash, parentalControlPinHash);
    json::putOptional(o, Key::parentalControlSalt, parentalControlSalt);
    o[Key::isParentalLocked] = isParentalLocked;
    o[Key::userAllowlist] = userAllowlist;
    o[Key::userBlocklist] = userBlocklist;
    json::putOptional(o, Key::exceptionBundlesOptedIn, exceptionBundlesOptedIn);
    json::putOptional(o, Key::exceptionBundlesOptedOut, exceptionBundlesOptedOut);
    o[Key::bandwidthPollIntervalSeconds] = bandwidthPollIntervalSeconds;
    Json rules = Json::array();
    for (const auto& r : appRules) {
        rules.push_back(Json{{"signingIdentifier", r.signingIdentifier}, {"policy", std::string(rawValue(r.policy))}});
    }
    o[Key::appRules] = std::move(rules);
    o[Key::lastModified] = json::referenceSeconds(lastModified);
    return o;
}

DaemonConfig DaemonConfig::decode(std::string_view text) { return fromJson(json::parse(text)); }

// merged starts as the JSON of base and is replaced only by a trial that decoded, so the
// conversion at the end works on a record already known to decode. An object that is not a JSON
// object gives base unchanged. Keys are appended to taken, which is not cleared first.
DaemonConfig DaemonConfig::salvaged(const nlohmann::json& object, DaemonConfig base,
                                    const std::vector<std::string>& keys, std::vector<std::string>& taken) {
    if (!object.is_object()) return base;
    Json merged = base.toJson();
    auto decodes = [](const Json& record) {
        try {
            fromJson(record);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    for (const auto& key : keys) {
        auto found = object.find(key);
        if (found == object.end()) continue;
        Json value = *found;
        // Entries are tried alone, so one bad entry does not cost the others: of three rules whose
        // second has the policy "deny", the first and third stay. When none decodes, the list
        // becomes empty and still replaces the one in base. A value that is not an array skips
        // this step and is refused below.
        if ((key == Key::appRules || key == Key::trustedNetworks) && value.is_array()) {
            Json entries = Json::array();
            for (const auto& entry : value) {
                Json trial = merged;
                // Json::array wraps the entry in a one-element array even when the entry is an
                // array itself.
                trial[key] = Json::array({entry});
                if (decodes(trial)) entries.push_back(entry);
            }
            value = std::move(entries);
        }
        // Tried on a copy, so that a refused value leaves merged, and with it the value from base,
        // as it was.
        Json trial = merged;
        trial[key] = value;
        if (!decodes(trial)) continue;
        merged = std::move(trial);
        taken.push_back(key);
    }
    return fromJson(merged);
}

std::string DaemonConfig::encode() const { return json::encode(toJson()); }

}  // namespace ferrow::shared
