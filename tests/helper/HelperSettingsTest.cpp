#include "HelperFixture.h"

#include <condition_variable>
#include <mutex>

#include "daemon/AuthService.h"
#include "platform/Logger.h"
#include "platform/Notify.h"
#include "shared/DaemonConfig.h"

using namespace ferrow::test;

namespace {

class HelperSettingsTest : public HelperFixture {};

}  // namespace

// set-filtering changes config.json through the shared read-change-write:
// the other fields stay, the sequence number grows, the manual pause is
// recorded, and filteringStateChanged is posted.
TEST_F(HelperSettingsTest, SetFilteringKeepsTheOtherFieldsAndPosts) {
    writeConfig({{"filteringEnabled", true}, {"sequenceNumber", 41}, {"enabledCategories", {"gambling"}},
                 {"loggingLevel", 2}});
    auto ran = helper("set-filtering", R"({"enabled": false})");
    ASSERT_EQ(ran.status, 0) << ran.err;
    json config = readJson(support() / "config.json");
    EXPECT_EQ(config["filteringEnabled"], false);
    EXPECT_EQ(config["wasManuallyPaused"], true);
    EXPECT_EQ(config["sequenceNumber"], 42);
    EXPECT_EQ(config["enabledCategories"], json({"gambling"}));
    EXPECT_EQ(config["loggingLevel"], 2);
    EXPECT_TRUE(config.contains("filteringLastChanged"));
    EXPECT_TRUE(fs::exists(root / "run/ferrow/notify/quenmark.tolvanemac.filteringStateChanged"));

    ASSERT_EQ(helper("set-filtering", R"({"enabled": true})").status, 0);
    config = readJson(support() / "config.json");
    EXPECT_EQ(config["filteringEnabled"], true);
    EXPECT_EQ(config["wasManuallyPaused"], false);
    EXPECT_EQ(config["sequenceNumber"], 43);
}

// A damaged config.json is kept aside, not silently replaced by defaults.
TEST_F(HelperSettingsTest, ADamagedConfigIsKeptAside) {
    writeAll(support() / "config.json", "{\"filteringEnabled\": tr");
    ASSERT_EQ(helper("set-filtering", R"({"enabled": true})").status, 0);
    EXPECT_EQ(readJson(support() / "config.json")["filteringEnabled"], true);
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(support())) {
        if (entry.path().filename().string().rfind("config.json.corrupt-", 0) == 0) {
            kept = readAll(entry.path()) == "{\"filteringEnabled\": tr";
        }
    }
    EXPECT_TRUE(kept);
}

// set-categories stores the keys and the preset and posts categoriesChanged
// once they are in config.json (the application cannot post into root's
// notify folder): a watcher of that folder, as the proxy and the content
// filter have, sees the post and reads the new categories. A refused input
// writes and posts nothing.
TEST_F(HelperSettingsTest, SetCategoriesStoresKeysAndPresetAndPostsCategoriesChanged) {
    writeConfig({{"filteringEnabled", true}, {"sequenceNumber", 1}, {"basePresetId", "pro"}});
    const std::string name = "quenmark.tolvanemac.categoriesChanged";
    std::mutex mutex;
    std::condition_variable posted;
    std::vector<json> seen;  // config.json's categories at each post
    ferrow::platform::Notify watcher(root / "run/ferrow", ferrow::platform::Logger("test", "Notify", {}));
    watcher.startWatching([&](const std::string& got) {
        if (got != name) return;
        json categories = readJson(support() / "config.json")["enabledCategories"];
        std::lock_guard lock(mutex);
        seen.push_back(std::move(categories));
        posted.notify_all();
    });
    auto waitForPosts = [&](size_t count) {
        std::unique_lock lock(mutex);
        return posted.wait_for(lock, std::chrono::seconds(20), [&] { return seen.size() >= count; });
    };

    auto ran = helper("set-categories", R"({"keys": ["malwarePhishing", "gambling", "gambling"], "presetId": null})");
    ASSERT_EQ(ran.status, 0) << ran.err;
    json config = readJson(support() / "config.json");
    EXPECT_EQ(config["enabledCategories"], json({"gambling", "malwarePhishing"}));
    EXPECT_FALSE(config.contains("basePresetId"));
    EXPECT_EQ(config["sequenceNumber"], 2);
    EXPECT_EQ(config["filteringEnabled"], true);
    EXPECT_FALSE(fs::exists(root / "run/ferrow/notify/quenmark.tolvanemac.filteringStateChanged"));
    ASSERT_TRUE(waitForPosts(1));

    EXPECT_EQ(helper("set-categories", R"({"keys": ["no spaces"], "presetId": null})").status, 2);
    ASSERT_EQ(helper("set-categories", R"({"keys": [], "presetId": "proPlus"})").status, 0);
    config = readJson(support() / "config.json");
    EXPECT_EQ(config["enabledCategories"], json::array());
    EXPECT_EQ(config["basePresetId"], "proPlus");
    ASSERT_TRUE(waitForPosts(2));
    watcher.stopWatching();
    // Each post came after its write; the refused call posted nothing.
    EXPECT_EQ(seen, (std::vector<json>{json({"gambling", "malwarePhishing"}), json::array()}));
}

// The transparent proxy: its record, the content filter started on request
// and stopped when switched off, its state from the unit's ActiveState, and
// the unit's start condition reading the stored record.
TEST_F(HelperSettingsTest, TransparentProxyRecordStartAndStop) {
    ASSERT_EQ(helper("activate-extension", R"({"id": "quenmark.Tolvane2.contentfilter"})").status, 0);
    auto ran = helper("start-transparent-proxy");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "the transparent proxy is not enabled\n");

    ASSERT_EQ(helper("save-configuration", recordInput(Record::transparentProxyDefault())).status, 0);
    const fs::path stored = records() / "transparentProxy.json";
    EXPECT_EQ(readJson(stored), Record::transparentProxyDefault().toJson());
    // The unit's ExecCondition, run as written in the unit.
    EXPECT_EQ(run({"/bin/grep", "-qx", "  \"enabled\": true,", stored.string()}, "").status, 0);

    clearCalls();
    ASSERT_EQ(helper("start-transparent-proxy").status, 0);
    EXPECT_EQ(changingCalls(), std::vector<std::string>{"start quenmark.Tolvane2.contentfilter.service"});
    setActiveState("quenmark.Tolvane2.contentfilter.service", "activating");
    json live = json::parse(helper("state").out);
    EXPECT_EQ(live["transparentProxy"], json({{"enabled", true}, {"activeState", "activating"}}));
    EXPECT_EQ(live["configurations"],
              json::array({{{"file", "transparentProxy.json"}, {"record", Record::transparentProxyDefault().toJson()}}}));

    writeConfig({{"filteringEnabled", false}});
    Record off = Record::transparentProxyDefault();
    off.enabled = false;
    clearCalls();
    ASSERT_EQ(helper("save-configuration", recordInput(off)).status, 0);
    EXPECT_EQ(changingCalls(), std::vector<std::string>{"stop quenmark.Tolvane2.contentfilter.service"});
    EXPECT_EQ(run({"/bin/grep", "-qx", "  \"enabled\": true,", stored.string()}, "").status, 1);
    live = json::parse(helper("state").out);
    EXPECT_EQ(live["transparentProxy"]["enabled"], false);

    // Removing it: only a stored record, exactly.
    ASSERT_EQ(helper("remove-configuration", recordInput(off)).status, 0);
    EXPECT_FALSE(fs::exists(stored));
}

// Leftover records of other kinds are listed by the application and can be removed.
TEST_F(HelperSettingsTest, LeftoverRecordsCanBeRemoved) {
    Record tunnel = Record::transparentProxyDefault();
    tunnel.kind = Record::Kind::tunnel;
    tunnel.localizedDescription = "Ferrow VPN";
    writeAll(records() / "old-vpn.json", tunnel.serialized());
    auto ran = helper("remove-configuration", recordInput(tunnel));
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_FALSE(fs::exists(records() / "old-vpn.json"));
}

// reset-parental-control puts parental control on and locked with the PIN the
// administrator gives on standard input, whatever PIN it had (readable or
// lost with its files) or whether it was on at all; everything else in the
// daemon's record stays, and of a record that no longer decodes each key that
// still reads. The PIN is never echoed.
TEST_F(HelperSettingsTest, ResetParentalControlLocksWithTheAdministratorsPinAndKeepsTheRest) {
    const fs::path record = support() / "daemon-config.json";
    const fs::path notify = root / "run/ferrow/notify";
    const std::string pin = "73915";
    ferrow::shared::DaemonConfig full;
    full.userBlocklist = {"user-blocked.example"};
    full.userAllowlist = {"allowed.example"};
    full.appRules = {{"/usr/bin/game", ferrow::shared::AppRulePolicy::blockAll}};
    full.trustedNetworks = {{"Home", std::string("aa:bb:cc:dd:ee:ff"), true, {}}};
    full.bandwidthPollIntervalSeconds = 30;
    full.lastModified = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    auto withPin = [&] {
        json value = full.toJson();
        value["parentalControlEnabled"] = true;
        value["parentalControlPinHash"] = "b2xkIGhhc2g=";
        value["parentalControlSalt"] = "b2xkIHNhbHQ=";
        return value.dump(2);
    };
    // A record whose PIN does not read, with a rule of an unknown policy beside a good one.
    auto damagedPin = [&] {
        json value = full.toJson();
        value["parentalControlEnabled"] = true;
        value["parentalControlPinHash"] = 5;
        value["appRules"].push_back({{"signingIdentifier", "/usr/bin/other"}, {"policy", "sometimes"}});
        return value.dump(2);
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool keepsTheRest;
        const char* kept;
    };
    const std::vector<Case> cases = {
        {"nothing stored", [] {}, false, nullptr},
        {"every copy cut",
         [&] {
             for (const char* name : {"daemon-config.json", "daemon-config.json.bak", "parental-lock.json"}) {
                 writeAll(support() / name, "{\"parentalControlEnabled\": tr");
             }
         },
         false, nullptr},
        {"a readable PIN, locked", [&] { writeAll(record, withPin()); }, true, nullptr},
        {"a PIN of the wrong type in every copy",
         [&] {
             writeAll(record, damagedPin());
             writeAll(support() / "daemon-config.json.bak", "");
             writeAll(support() / "parental-lock.json", "{");
         },
         true, "kept from the damaged records: "},
        {"the damaged record already kept aside by the daemon",
         [&] {
             writeAll(support() / "daemon-config.json.corrupt-1700000000", damagedPin());
             writeAll(support() / "daemon-config.json.bak", "{\"userBlocklist\": [");
         },
         true, "userBlocklist from daemon-config.json.corrupt-1700000000"},
    };
    ferrow::daemon::AuthService auth;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(support());
        fs::remove_all(notify);
        fs::create_directories(support());
        c.arrange();
        auto ran = helper("reset-parental-control", json{{"pin", pin}}.dump());
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_NE(ran.out.find("parental control is on and locked with the new PIN"), std::string::npos) << ran.out;
        EXPECT_EQ((ran.out + ran.err).find(pin), std::string::npos) << "the PIN is never shown";
        if (c.kept) {
            EXPECT_NE(ran.out.find(c.kept), std::string::npos) << ran.out;
        }
        auto stored = ferrow::shared::DaemonConfig::decode(readAll(record));
        EXPECT_TRUE(stored.parentalControlEnabled);
        EXPECT_TRUE(stored.isParentalLocked);
        ASSERT_TRUE(stored.parentalControlPinHash && stored.parentalControlSalt);
        EXPECT_TRUE(auth.verifyPin(pin, *stored.parentalControlPinHash, *stored.parentalControlSalt));
        EXPECT_EQ(readJson(support() / "parental-lock.json")["parentalControlPinHash"], *stored.parentalControlPinHash);
        if (c.keepsTheRest) {
            EXPECT_EQ(stored.userBlocklist, full.userBlocklist);
            EXPECT_EQ(stored.userAllowlist, full.userAllowlist);
            EXPECT_EQ(stored.appRules, full.appRules);
            EXPECT_EQ(stored.trustedNetworks, full.trustedNetworks);
            EXPECT_EQ(stored.bandwidthPollIntervalSeconds, 30);
        }
        for (const char* name : {"parentalControlChanged", "userListsChanged", "appRulesChanged",
                                 "trustedNetworksChanged"}) {
            EXPECT_TRUE(fs::exists(notify / (std::string("quenmark.tolvanemac.") + name))) << name;
        }
    }

    // Refused before anything changes: no PIN, one that is not 4 to 8 digits,
    // anything else in the input.
    const std::string before = readAll(record);
    struct Refusal {
        std::string input;
        const char* reason;
    };
    const std::vector<Refusal> refusals = {
        {"", "the input is not one JSON object"},
        {"{}", "\"pin\" is missing"},
        {R"({"pin": 1234})", "\"pin\" is not a text"},
        {R"({"pin": "12a4"})", "The PIN must be 4 to 8 digits."},
        {R"({"pin": "123456789"})", "The PIN must be 4 to 8 digits."},
        {R"({"pin": "1234", "enabled": false})", "unknown key \"enabled\""},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.input);
        auto ran = helper("reset-parental-control", refusal.input);
        EXPECT_EQ(ran.status, 2);
        EXPECT_NE(ran.err.find(refusal.reason), std::string::npos) << ran.err;
        EXPECT_EQ(readAll(record), before);
    }
}
