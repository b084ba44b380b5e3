#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/JsonFields.h"

namespace ferrow::shared {

// The policy of one application; raw values "useGlobal", "allowAll", "blockAll".
enum class AppRulePolicy { useGlobal, allowAll, blockAll };

std::string_view rawValue(AppRulePolicy policy);
std::optional<AppRulePolicy> appRulePolicyFromRawValue(std::string_view text);

// A per-application rule stored in daemon-config.json.
struct AppRule {
    std::string signingIdentifier;
    AppRulePolicy policy = AppRulePolicy::useGlobal;

    bool operator==(const AppRule&) const = default;
};

// A trusted Wi-Fi network stored in daemon-config.json. `bssid` is the one a
// client named; `accessPoints` are the BSSIDs the daemon itself read from the
// Wi-Fi devices when the network was trusted under parental control
// ("accessPoints", left out when empty).
struct TrustedNetworkConfig {
    std::string ssid;
    std::optional<std::string> bssid;
    bool enabled = true;
    std::vector<std::string> accessPoints{};

    bool operator==(const TrustedNetworkConfig&) const = default;
};

// The record of daemon-config.json. The daemon writes it; the filter and the
// content filter read it. Every non-optional key is required on reading;
// unset optionals are left out on writing and absent or null on reading;
// unknown keys are ignored. lastModified is seconds since 2001-01-01 UTC.
struct DaemonConfig {
    // JSON keys.
    struct Key {
        static constexpr const char* filteringEnabled = "filteringEnabled";
        static constexpr const char* enabledCategories = "enabledCategories";
        static constexpr const char* activePresetId = "activePresetId";
        static constexpr const char* trustedNetworks = "trustedNetworks";
        static constexpr const char* parentalControlEnabled = "parentalControlEnabled";
        static constexpr const char* parentalControlPinHash = "parentalControlPinHash";
        static constexpr const char* parentalControlSalt = "parentalControlSalt";
        static constexpr const char* isParentalLocked = "isParentalLocked";
        static constexpr const char* userAllowlist = "userAllowlist";
        static constexpr const char* userBlocklist = "userBlocklist";
        static constexpr const char* exceptionBundlesOptedIn = "exceptionBundlesOptedIn";
        static constexpr const char* exceptionBundlesOptedOut = "exceptionBundlesOptedOut";
        static constexpr const char* bandwidthPollIntervalSeconds = "bandwidthPollIntervalSeconds";
        static constexpr const char* appRules = "appRules";
        static constexpr const char* lastModified = "lastModified";
    };

    bool filteringEnabled = true;
    std::vector<std::string> enabledCategories{"velmor-pro"};
    std::optional<std::string> activePresetId;
    std::vector<TrustedNetworkConfig> trustedNetworks;
    bool parentalControlEnabled = false;
    std::optional<std::string> parentalControlPinHash;
    std::optional<std::string> parentalControlSalt;
    bool isParentalLocked = true;
    std::vector<std::string> userAllowlist;
    std::vector<std::string> userBlocklist;
    std::optional<std::vector<std::string>> exceptionBundlesOptedIn;
    std::optional<std::vector<std::string>> exceptionBundlesOptedOut;
    int64_t bandwidthPollIntervalSeconds = 10;
    std::vector<AppRule> appRules;
    Date lastModified{};

    bool operator==(const DaemonConfig&) const = default;

    // The default record, built once per process on first use; its
    // lastModified is the time of that first use.
    static const DaemonConfig& defaults();

    // Throws DecodingError.
    static DaemonConfig fromJson(const nlohmann::json& value);
    nlohmann::json toJson() const;
    // Throws DecodingError.
    static DaemonConfig decode(std::string_view text);
    // `base` with each of `keys` that `object` (a record that may not decode
    // as a whole) holds in a form that decodes; of the application rules and
    // trusted networks, each entry that decodes. `taken` gets the keys taken.
    static DaemonConfig salvaged(const nlohmann::json& object, DaemonConfig base, const std::vector<std::string>& keys,
                                 std::vector<std::string>& taken);
    // Pretty-printed with sorted keys.
    std::string encode() const;
};

}  // namespace ferrow::shared
