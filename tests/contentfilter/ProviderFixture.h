/*
 * Sets up a provider over real files so that tests can drive it by hand. The constructor writes
 * the blocklist artifact, the config and the DNS-to-IP map into the log fixture's directory, then
 * creates the filter, map reader, database, recorder and terminator and hands them to the
 * provider. start() runs the provider's start sequence and then loads the user lists. The order of
 * the steps matters, since later objects are built from the files and pointers of earlier ones,
 * and teardown begins with the provider.
 */
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "LoggerFixture.h"
#include "contentfilter/ContentFilterStatsRecorder.h"
#include "contentfilter/FlowTerminator.h"
#include "contentfilter/TransparentProxyProvider.h"
#include "filter/BlocklistFilter.h"
#include "filter/DNSIPMapReader.h"
#include "format/V4Writer.h"
#include "shared/DNSIPMapWriter.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/StatsDatabase.h"
#include "support/FileContents.h"

namespace ferrow::contentfilter::testing {

inline void writeFile(const std::filesystem::path& path, const std::string& text) { ferrow::test::writeText(path, text); }

// An artifact with one category, "adsTrackersPro", holding the given names.
inline void writeArtifact(const std::filesystem::path& path, const std::vector<std::string>& names) {
    format::V4Writer::Input input;
    input.categories.push_back({1, "adsTrackersPro"});
    for (const auto& n : names) {
        format::CategorySet set;
        // The set holds 0, the position of the one category in the list above, not its id 1.
        set.insert(0);
        input.exactDomains[n] = set;
    }
    auto bytes = format::V4Writer::write(input).bytes;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string daemonConfig(const std::vector<std::string>& userBlocklist, const nlohmann::json& appRules) {
    // The JSON library turns a braced list into an object when each element is a pair that starts
    // with a string, and into an array otherwise. So this is an object, while a list of rule
    // objects passed as appRules stays an array.
    nlohmann::json d = {{"filteringEnabled", true},
                        {"enabledCategories", nlohmann::json::array()},
                        {"trustedNetworks", nlohmann::json::array()},
                        {"parentalControlEnabled", false},
                        {"isParentalLocked", false},
                        {"userAllowlist", nlohmann::json::array()},
                        {"userBlocklist", userBlocklist},
                        {"bandwidthPollIntervalSeconds", 10},
                        {"appRules", appRules},
                        {"lastModified", 0}};
    return d.dump(2);
}

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so one that already holds returns true even with a
    // zero timeout. It runs on the caller's thread about every 5 ms, and a call that blocks is not
    // cut short by the timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What a provider fixture starts with.
struct ProviderSetup {
    // Keep this member first: ProviderFixture(bool) fills the struct by position and leaves the
    // others at their defaults.
    bool withNotifications = false;
    bool withArtifact = true;
    filter::BlocklistFilter::Options filterOptions{};
};

// A provider over a real support directory (artifact, user lists, app rules,
// DNS-to-IP map, stats.db) without a flow source: tests offer flows themselves.
struct ProviderFixture {
    explicit ProviderFixture(bool withNotifications = false) : ProviderFixture(ProviderSetup{withNotifications}) {}
    explicit ProviderFixture(const ProviderSetup& setup) : logs(shared::LoggingLevel::verbose) {
        const bool withNotifications = setup.withNotifications;
        const auto& dir = logs.dir.path();
        if (setup.withArtifact) writeArtifact(dir / "blocklist-v4.bin", {"ads.example", "tracker.example"});
        writeFile(dir / "daemon-config.json",
                  daemonConfig({"user-blocked.example"}, {{{"signingIdentifier", "/app/blocked"}, {"policy", "blockAll"}},
                                                          {{"signingIdentifier", "/app/trusted"}, {"policy", "allowAll"}},
                                                          {{"signingIdentifier", "/app/global"}, {"policy", "useGlobal"}}}));
        auto c = logs.config->reload();
        // daemonConfig leaves enabledCategories empty. This key has to match the category name in
        // writeArtifact.
        c.enabledCategoryKeys = {"adsTrackersPro"};
        logs.config->writeConfig(c);

        platform::Logger quiet("test", "fixture", {logs.sink});
        shared::DNSIPMapWriter writer(dir, quiet);
        writer.start();
        writer.record("ads.example", {"203.0.113.10"}, 600);
        writer.record("fine.example", {"203.0.113.11"}, 600);
        writer.record("one.example", {"203.0.113.12"}, 600);
        writer.record("tracker.example", {"203.0.113.12"}, 600);
        writer.record("two.example", {"203.0.113.12"}, 600);
        writer.record("ads.example", {"2001:db8::1"}, 600);
        // The map is flushed and its writer stopped before the reader below is created on the same
        // directory.
        writer.flush();
        writer.stop();

        // Without notifications the pointer stays null, and the map reader and the provider are
        // both given that null.
        if (withNotifications) {
            std::filesystem::create_directories(dir / "run");
            notifications = std::make_unique<shared::DarwinNotificationCenter>(dir / "run", quiet);
        }
        filter = std::make_unique<filter::BlocklistFilter>(dir, logs.config, setup.filterOptions);
        mapReader = std::make_unique<filter::DNSIPMapReader>(dir, quiet, notifications.get());
        database = std::make_shared<shared::StatsDatabase>(dir, quiet);
        recorder = std::make_unique<ContentFilterStatsRecorder>(database, quiet);
        terminator = std::make_unique<FlowTerminator>(*logs.log);
        provider = std::make_unique<TransparentProxyProvider>(TransparentProxyProvider::Dependencies{
            dir, *logs.log, *filter, *mapReader, *recorder, *terminator, logs.config, notifications.get(), nullptr});
    }

    // The start sequence without network rules; waits for the user lists.
    void start() {
        // Starts out as an error, so a callback that has not run by the time startProxy returns
        // counts as a failed start.
        std::optional<std::string> error = "not called";
        provider->startProxy([&](const std::optional<std::string>& e) { error = e; });
        if (error) throw std::runtime_error("start failed: " + *error);
        filter->loadUserOverrides(logs.dir.path() / "daemon-config.json");
    }

    ~ProviderFixture() {
        // The provider goes first, while the objects it was given still exist; the reader is
        // stopped next, before the notification center is destroyed.
        provider.reset();
        mapReader->stop();
    }

    // Declared first, so it is built before the other members and destroyed after them; they use
    // its directory, config and log.
    LoggerFixture logs;
    std::unique_ptr<shared::DarwinNotificationCenter> notifications;
    std::unique_ptr<filter::BlocklistFilter> filter;
    std::unique_ptr<filter::DNSIPMapReader> mapReader;
    std::shared_ptr<shared::StatsDatabase> database;
    std::unique_ptr<ContentFilterStatsRecorder> recorder;
    std::unique_ptr<FlowTerminator> terminator;
    std::unique_ptr<TransparentProxyProvider> provider;
};

}  // namespace ferrow::contentfilter::testing
