/*
 * Builds a DaemonService over real files in a temporary folder and gives tests short ways to call
 * it and see the reply. Calls go through outcome() or flag(), which hand the service a callback
 * and check that it is run once before the call returns. stored() then shows what reached the
 * disk, and PostCounter what was announced. Time moves when a test moves the clock, and the Wi-Fi
 * answer is whatever the test put there. Members are built in the order declared and destroyed in
 * reverse, so the service, which is built from the others, comes last.
 */
#pragma once

// The daemon's protocol service (DaemonService and its parts) over real files
// in a temporary folder, with a captured log, a clock the test moves and a
// Wi-Fi reader that answers what the test puts in it.

#include <atomic>
#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "DaemonTestSupport.h"
#include "daemon/AtomicFile.h"
#include "daemon/DaemonService.h"
#include "format/V4Manifest.h"
#include "platform/WifiNetworkReader.h"
#include "shared/StatsDatabase.h"
#include "support/TempDir.h"

using namespace ferrow::daemon;
using namespace ferrow::test;
using namespace std::chrono_literals;
using ferrow::platform::LogLevel;
using ferrow::shared::DaemonConfig;
using ferrow::shared::DarwinNotificationCenter;
using ferrow::shared::SharedConfig;
using P = ferrow::shared::TolvaneDaemonProtocol;
using Outcome = std::pair<bool, std::optional<std::string>>;

namespace ferrow::test {

// Answers every reading with what the test put in it.
struct FakeWifi : ferrow::platform::WifiNetworkReader {
    Reading reading{true, {}, {}};
    // Counted so that a test can show that a decision was made without a reading.
    int reads = 0;
    Reading activeAccessPoints() override {
        ++reads;
        return reading;
    }
    void connect(std::vector<AccessPoint> accessPoints) { reading = Reading{true, std::move(accessPoints), {}}; }
    void unavailable(std::string problem) { reading = Reading{false, {}, std::move(problem)}; }
};

struct DaemonServiceFixture : ::testing::Test {
    static inline const std::string lockedText = "Settings are locked. Unlock parental controls to make changes.";
    static inline const std::string invalidPin = "Invalid PIN";
    static inline const std::string writeFailed = "Failed to write configuration";

    TempDir dir;
    std::filesystem::path support = dir / "support";
    CapturedDaemonLog captured;
    ManualClock clock;
    DarwinNotificationCenter notifications{dir / "run", captured.logger};
    SharedConfig sharedConfig{support, captured.logger, &notifications};
    ConfigService configService{support, captured.log, clock.function()};
    AuthService auth{1000};
    // Held by pointer so that restart() can replace it; the service is built on the object behind
    // it.
    std::unique_ptr<PinAttemptLimiter> attempts =
        std::make_unique<PinAttemptLimiter>(support, captured.log, clock.function());
    DnsCacheFlusher flusher{captured.log, {}};
    FakeWifi wifi;
    std::unique_ptr<DaemonService> service = makeService();

    std::unique_ptr<DaemonService> makeService(ferrow::platform::WifiNetworkReader* reader) {
        return std::make_unique<DaemonService>(configService, auth, *attempts, sharedConfig, &notifications, flusher,
                                               captured.log, support / ferrow::format::V4Manifest::fileName,
                                               clock.function(), DaemonService::Services{nullptr, nullptr, nullptr, reader});
    }
    std::unique_ptr<DaemonService> makeService() { return makeService(&wifi); }
    // A daemon started again on the same files.
    void restart() {
        // The service goes before the limiter it was built on. The new limiter gets the same
        // folder and so finds the counts saved there, while configService and sharedConfig live
        // on.
        service.reset();
        attempts = std::make_unique<PinAttemptLimiter>(support, captured.log, clock.function());
        service = makeService();
    }

    template <typename Call>
    static Outcome outcome(Call call) {
        // Stands if the callback is not run, and the count catches a second reply. The callback
        // writes to these locals, so it has to run before call() returns.
        Outcome result{false, "no reply"};
        int replies = 0;
        call([&](bool success, std::optional<std::string> message) {
            result = {success, std::move(message)};
            ++replies;
        });
        EXPECT_EQ(replies, 1);
        return result;
    }
    template <typename Call>
    static bool flag(Call call) {
        bool result = false;
        int replies = 0;
        call([&](bool value) {
            result = value;
            ++replies;
        });
        EXPECT_EQ(replies, 1);
        return result;
    }

    bool validate(const std::string& pin) {
        return flag([&](auto reply) { service->validatePin(pin, reply); });
    }
    Outcome unlock() {
        return outcome([&](auto reply) { service->setParentalLockState(false, reply); });
    }
    void enableParentalControl(const std::string& pin) {
        // A failed ASSERT_EQ here ends this helper, not the test that called it.
        ASSERT_EQ(outcome([&](auto reply) { service->enableParentalControl(pin, reply); }), Outcome(true, std::nullopt));
    }
    DaemonConfig stored() { return DaemonConfig::decode(readFile(configService.configPath())); }

    // Every setter behind the parental lock gate, called with the given PIN.
    struct GuardedSetter {
        std::string name;
        std::function<void(DaemonService&, std::optional<std::string>, P::OutcomeReply)> call;
    };
    // The order matters: 'Home' is added before it is switched off, and the rule is set before it
    // is removed. The list ends by removing 'Home', so it can run again on the same files without
    // a refusal for a network already listed.
    static std::vector<GuardedSetter> guardedSetters() {
        return {
            {"setFilteringEnabled",
             [](DaemonService& s, auto pin, auto reply) { s.setFilteringEnabled(true, false, pin, reply); }},
            {"setEnabledCategories",
             [](DaemonService& s, auto pin, auto reply) {
                 s.setEnabledCategories({"adultContent"}, "custom", pin, reply);
             }},
            {"setUserAllowlist",
             [](DaemonService& s, auto pin, auto reply) { s.setUserAllowlist({"allowed.example"}, pin, reply); }},
            {"setUserBlocklist",
             [](DaemonService& s, auto pin, auto reply) { s.setUserBlocklist({"blocked.example"}, pin, reply); }},
            {"setExceptionBundle",
             [](DaemonService& s, auto pin, auto reply) { s.setExceptionBundle("meta-login", false, true, pin, reply); }},
            {"addTrustedNetwork",
             [](DaemonService& s, auto pin, auto reply) { s.addTrustedNetwork("Home", std::nullopt, pin, reply); }},
            {"setTrustedNetworkEnabled",
             [](DaemonService& s, auto pin, auto reply) { s.setTrustedNetworkEnabled("Home", false, pin, reply); }},
            {"setAppRule",
             [](DaemonService& s, auto pin, auto reply) { s.setAppRule("/usr/bin/app", "blockAll", pin, reply); }},
            {"removeAppRule", [](DaemonService& s, auto pin, auto reply) { s.removeAppRule("/usr/bin/app", pin, reply); }},
            {"removeTrustedNetwork",
             [](DaemonService& s, auto pin, auto reply) { s.removeTrustedNetwork("Home", pin, reply); }},
        };
    }
};

// Counts the posts of every notification name; posts still arriving when it
// goes are not counted.
struct PostCounter {
    DarwinNotificationCenter& center;
    std::map<std::string, std::atomic<int>> counts;
    explicit PostCounter(DarwinNotificationCenter& observed) : center(observed) {
        // Creates the entries before the first observer exists: the handlers run on another
        // thread, and inserting into the map while they look up a name would be a data race.
        for (const char* name : DarwinNotificationCenter::allNames) counts[name] = 0;
        for (const char* name : DarwinNotificationCenter::allNames) {
            center.observe(name, [this, name] { ++counts[name]; });
        }
    }
    ~PostCounter() {
        // The handlers hold this object's address, so they are taken off before counts is
        // destroyed.
        for (const char* name : DarwinNotificationCenter::allNames) center.removeObserver(name);
    }
    // The name has to be one of allNames, as an unknown one would insert a new entry into the map.
    int of(const char* name) { return counts[name].load(); }
    // Posts may coalesce: waits for the count to pass `before`.
    bool cameAfter(const char* name, int before) {
        // Polls at 10 ms for up to 1000 rounds, so about 10 seconds, and stops at the first
        // change.
        for (int i = 0; i < 1000 && of(name) == before; ++i) std::this_thread::sleep_for(10ms);
        return of(name) > before;
    }
};

}  // namespace ferrow::test
