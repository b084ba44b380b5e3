// The records the filter reads from the shared layer: the maker's service
// domains and daemon-config.json.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shared/DaemonConfig.h"
#include "shared/DecodingError.h"
#include "shared/SystemWhitelist.h"

using namespace ferrow::shared;

// Matching ignores case and works on whole labels: an entry covers itself and the names that end
// in a dot followed by it.
TEST(SystemWhitelistTest, EntriesAndTheirSubdomains) {
    // Pins the size of the list, so adding or removing a domain means changing this number as
    // well.
    EXPECT_EQ(SystemWhitelist::domains().size(), 11u);
    struct Case {
        const char* name;
        bool protectedName;
    };
    // Both "apple" and "anything.apple" match, so the top-level name counts as an entry of its
    // own. Names are not trimmed: a trailing dot or a leading space prevents a match.
    const Case cases[] = {
        {"apple.com", true},           {"WWW.Apple.COM", true},   {"a.b.c.icloud.com", true},
        {"anything.apple", true},      {"apple", true},           {"apple.com.", false},
        {"notapple.com", false},       {"myicloud.com", false},   {"", false},
        {"apple.com.evil.net", false}, {"mzstatic.com", true},    {" apple.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemWhitelist::contains(c.name), c.protectedName) << c.name;
}

TEST(DaemonConfigTest, DefaultsAndRoundTrip) {
    const DaemonConfig& d = DaemonConfig::defaults();
    EXPECT_TRUE(d.filteringEnabled);
    EXPECT_EQ(d.enabledCategories, std::vector<std::string>{"velmor-pro"});
    EXPECT_TRUE(d.isParentalLocked);
    EXPECT_EQ(d.bandwidthPollIntervalSeconds, 10);
    // Compares addresses: defaults returns a reference to one shared object, not a new one for
    // each call.
    EXPECT_EQ(&d, &DaemonConfig::defaults());

    DaemonConfig c;
    c.userAllowlist = {"b.com", "a.com"};
    c.userBlocklist = {"ads.net"};
    c.exceptionBundlesOptedIn = std::vector<std::string>{"whatsapp"};
    // The first network has neither a bssid nor access points, the second has both, so the checks
    // below see the keys left out as well as written.
    c.trustedNetworks = {{"Home", std::nullopt, true}, {"Office", "aa:bb", false, {"AA:BB:CC:00:00:01", "aa:bb"}}};
    c.appRules = {{"/usr/bin/curl", AppRulePolicy::blockAll}};
    c.parentalControlPinHash = "hash";
    c.lastModified = Date(std::chrono::seconds(1'700'000'000));
    std::string text = c.encode();
    EXPECT_EQ(DaemonConfig::decode(text), c);

    auto json = nlohmann::json::parse(text);
    // Optional fields without a value are left out of the JSON and not written as null.
    EXPECT_FALSE(json.contains("activePresetId"));
    EXPECT_FALSE(json.contains("exceptionBundlesOptedOut"));
    EXPECT_FALSE(json["trustedNetworks"][0].contains("bssid"));
    // A network trusted by its name only is written as before.
    EXPECT_EQ(json["trustedNetworks"][0], (nlohmann::json{{"ssid", "Home"}, {"enabled", true}}));
    EXPECT_EQ(json["trustedNetworks"][1]["accessPoints"], nlohmann::json({"AA:BB:CC:00:00:01", "aa:bb"}));
    // The file counts seconds from a later starting point than the Unix epoch, so 1,700,000,000 is
    // stored as 721,692,800.
    EXPECT_DOUBLE_EQ(json["lastModified"].get<double>(), 1'700'000'000.0 - 978'307'200.0);
    EXPECT_EQ(json["appRules"][0]["policy"], "blockAll");
    // Keys are written in sorted order.
    EXPECT_LT(text.find("\"appRules\""), text.find("\"userAllowlist\""));
}

TEST(DaemonConfigTest, StrictDecoding) {
    // Each bad document is this complete one with a single change, so the exception can only come
    // from that change.
    auto full = DaemonConfig().toJson();
    auto without = [&](const char* key) {
        auto j = full;
        j.erase(key);
        return j;
    };
    auto with = [&](const char* key, nlohmann::json value) {
        auto j = full;
        j[key] = std::move(value);
        return j;
    };
    auto badPolicy = full;
    // A policy name that is not known is an error and does not fall back to a default.
    badPolicy["appRules"] = nlohmann::json::array({{{"signingIdentifier", "x"}, {"policy", "sometimes"}}});

    // Covers missing required keys and values of the wrong type: a bare string for a list, a
    // number for a flag and a text for the time.
    for (const auto& bad : {without("appRules"), without("lastModified"), with("userAllowlist", "a.com"),
                            with("filteringEnabled", 1), with("lastModified", "2024-01-01T00:00:00Z"), badPolicy}) {
        EXPECT_THROW(DaemonConfig::fromJson(bad), DecodingError) << bad.dump();
    }
    auto badAccessPoints = full;
    badAccessPoints["trustedNetworks"] =
        nlohmann::json::array({{{"ssid", "Home"}, {"enabled", true}, {"accessPoints", "AA:BB:CC:00:00:01"}}});
    EXPECT_THROW(DaemonConfig::fromJson(badAccessPoints), DecodingError);
    // Entries written before access points were stored load as trusted by name only.
    auto older = full;
    older["trustedNetworks"] = nlohmann::json::array(
        {{{"ssid", "Home"}, {"enabled", true}}, {{"ssid", "Office"}, {"bssid", "aa:bb"}, {"enabled", false}}});
    EXPECT_EQ(DaemonConfig::fromJson(older).trustedNetworks,
              (std::vector<TrustedNetworkConfig>{{"Home", std::nullopt, true}, {"Office", "aa:bb", false}}));
    // An unknown key does not stop decoding, but it is lost when the configuration is written
    // again.
    auto extra = with("somethingNew", 5);
    extra["bssid"] = nullptr;
    // An explicit null reads the same as a missing key.
    extra["activePresetId"] = nullptr;
    DaemonConfig decoded = DaemonConfig::fromJson(extra);
    EXPECT_FALSE(decoded.activePresetId);
    EXPECT_FALSE(decoded.toJson().contains("somethingNew"));
}
