/*
 * Calls the daemon's protocol service and checks the reply, what the files hold, what was logged
 * and what was posted. The fixture runs one service over a temporary folder; its own settings are
 * read back with stored(), the shared ones with sharedConfig.reload(). While parental control is
 * on and locked, guarded setters need the PIN as an argument, and unlocking needs a validate()
 * shortly before. Trust in a Wi-Fi network rests on its name while unlocked and on the daemon's
 * own reading while locked. Tests with rows of network readings build a service in a new folder
 * for each row, so no approval carries over.
 */
#include "daemon/DaemonService.h"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "DaemonTestSupport.h"
#include "daemon/AtomicFile.h"
#include "format/V4Manifest.h"
#include "platform/WifiNetworkReader.h"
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

namespace {

// Replies are compared as whole strings. lockedText answers a guarded call with no PIN or an empty
// one, invalidPin a call with a wrong one, so the two tell a PIN that was not given from one that
// was checked and failed.
const std::string lockedText = "Settings are locked. Unlock parental controls to make changes.";
const std::string invalidPin = "Invalid PIN";
const std::string writeFailed = "Failed to write configuration";

// Answers every reading with what the test put in it.
struct FakeWifi : ferrow::platform::WifiNetworkReader {
    // Starts as a reading that worked and found no network, which is a different case from
    // unavailable(): the first says the machine is on no Wi-Fi, the second that nobody can tell.
    Reading reading{true, {}, {}};
    int reads = 0;
    Reading activeAccessPoints() override {
        ++reads;
        return reading;
    }
    // Replaces the whole list, one entry for each Wi-Fi device, so connecting to 'School' also
    // leaves 'Home'. Two networks at once have to be passed together.
    void connect(std::vector<AccessPoint> accessPoints) { reading = Reading{true, std::move(accessPoints), {}}; }
    void unavailable(std::string problem) { reading = Reading{false, {}, std::move(problem)}; }
};

// Members are initialised from top to bottom and the service is built from those above it, so it
// stays last: it is made when they exist and destroyed before them. The folder, declared first,
// outlives the objects that write into it.
struct DaemonServiceTest : ::testing::Test {
    TempDir dir;
    std::filesystem::path support = dir / "support";
    CapturedDaemonLog captured;
    ManualClock clock;
    DarwinNotificationCenter notifications{dir / "run", captured.logger};
    SharedConfig sharedConfig{support, captured.logger, &notifications};
    ConfigService configService{support, captured.log, clock.function()};
    AuthService auth{1000};
    std::unique_ptr<PinAttemptLimiter> attempts =
        std::make_unique<PinAttemptLimiter>(support, captured.log, clock.function());
    DnsCacheFlusher flusher{captured.log, {}};
    FakeWifi wifi;
    std::unique_ptr<DaemonService> service = makeService();

    // The reader may be null: the service then treats the Wi-Fi as unreadable, which refuses trust
    // while locked and changes nothing while unlocked. The other three services are null in these
    // tests.
    std::unique_ptr<DaemonService> makeService(ferrow::platform::WifiNetworkReader* reader) {
        return std::make_unique<DaemonService>(configService, auth, *attempts, sharedConfig, &notifications, flusher,
                                               captured.log, support / ferrow::format::V4Manifest::fileName,
                                               clock.function(), DaemonService::Services{nullptr, nullptr, nullptr, reader});
    }
    std::unique_ptr<DaemonService> makeService() { return makeService(&wifi); }
    // A daemon started again on the same files.
    void restart() {
        // The old service goes first because it was built on *attempts, which the next line
        // replaces. The new limiter is given the same support folder, and from there it picks up
        // failed attempts and a running pause; configService, sharedConfig and the clock stay as
        // they are.
        service.reset();
        attempts = std::make_unique<PinAttemptLimiter>(support, captured.log, clock.function());
        service = makeService();
    }

    template <typename Call>
    static Outcome outcome(Call call) {
        // The start value makes a call that does not reply differ from both success and the
        // refusals tested for, and the count makes a double reply fail. Since the callback
        // captures these locals by reference, the service has to reply before the call returns.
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

    // Has effects beyond its answer: a right PIN clears the failed attempts and opens the unlock
    // window, a wrong one adds an attempt and closes the window.
    bool validate(const std::string& pin) {
        return flag([&](auto reply) { service->validatePin(pin, reply); });
    }
    // The protocol call has no PIN argument, so success depends on a validate() just before.
    Outcome unlock() {
        return outcome([&](auto reply) { service->setParentalLockState(false, reply); });
    }
    void enableParentalControl(const std::string& pin) {
        ASSERT_EQ(outcome([&](auto reply) { service->enableParentalControl(pin, reply); }), Outcome(true, std::nullopt));
    }
    DaemonConfig stored() { return DaemonConfig::decode(readFile(configService.configPath())); }

    // Every setter behind the parental lock gate, called with the given PIN.
    struct GuardedSetter {
        std::string name;
        std::function<void(DaemonService&, std::optional<std::string>, P::OutcomeReply)> call;
    };
    // The entries build on one another: the network is added before it is switched off, the
    // application rule is set before it is removed, and 'Home' goes at the end. Without that last
    // step a second pass over the list would be refused, as a name already listed cannot be added
    // again.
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

// For each of the ten setters the four calls go from no PIN to the right one. That makes ten wrong
// PINs in total, twice the five that start a pause, yet no pause comes: the right PIN at the end
// of each round clears the count.
TEST_F(DaemonServiceTest, LockedSettersNeedTheRightPinInTheirPinArgument) {
    enableParentalControl("1234");
    ASSERT_TRUE(flag([&](auto reply) { service->getParentalLockState(reply); }));
    for (const auto& setter : guardedSetters()) {
        SCOPED_TRACE(setter.name);
        // Taken anew in each round, because the accepted call of the round before has changed the
        // files.
        std::string before = readFile(configService.configPath());
        auto sharedBefore = sharedConfig.reload();
        EXPECT_EQ(outcome([&](auto r) { setter.call(*service, std::nullopt, r); }), Outcome(false, lockedText));
        // An empty PIN counts as none given, hence the locked text and not the one for a wrong
        // PIN.
        EXPECT_EQ(outcome([&](auto r) { setter.call(*service, "", r); }), Outcome(false, lockedText));
        EXPECT_EQ(outcome([&](auto r) { setter.call(*service, "4321", r); }), Outcome(false, invalidPin));
        EXPECT_EQ(readFile(configService.configPath()), before);
        EXPECT_EQ(sharedConfig.reload(), sharedBefore);
        EXPECT_EQ(outcome([&](auto r) { setter.call(*service, "1234", r); }), Outcome(true, std::nullopt));
    }
    EXPECT_TRUE(captured.sink->contains(LogLevel::info, "Operation rejected: parental controls are locked"));
    DaemonConfig config = stored();
    EXPECT_EQ(config.userAllowlist, std::vector<std::string>{"allowed.example"});
    EXPECT_EQ(config.userBlocklist, std::vector<std::string>{"blocked.example"});
    EXPECT_EQ(config.exceptionBundlesOptedOut, std::vector<std::string>{"meta-login"});
    auto shared = sharedConfig.reload();
    EXPECT_TRUE(shared.filteringEnabled);
    EXPECT_EQ(shared.enabledCategoryKeys, std::set<std::string>{"adultContent"});
}

TEST_F(DaemonServiceTest, SettersGoThroughWithoutPinWhileUnlockedOrOff) {
    // First pass: parental control has not been enabled, so there is no lock to pass. The second
    // pass below has it enabled and unlocked, and adding 'Home' works again because the first pass
    // removed it.
    for (const auto& setter : guardedSetters()) {
        EXPECT_EQ(outcome([&](auto r) { setter.call(*service, std::nullopt, r); }), Outcome(true, std::nullopt))
            << setter.name;
    }
    enableParentalControl("1234");
    ASSERT_TRUE(validate("1234"));
    ASSERT_EQ(unlock(), Outcome(true, std::nullopt));
    for (const auto& setter : guardedSetters()) {
        EXPECT_EQ(outcome([&](auto r) { setter.call(*service, std::nullopt, r); }), Outcome(true, std::nullopt))
            << setter.name;
    }
}

// Walks through the ways a validation stops counting: none made, too old at 61 seconds, cancelled
// by a wrong PIN, and used up by an unlock. At 59 seconds it still counts. The clock moves by
// hand, so the test needs no waiting.
TEST_F(DaemonServiceTest, UnlockingNeedsAPinValidatedWithinTheLastMinute) {
    EXPECT_EQ(unlock(), Outcome(false, "Parental control is not enabled"));
    enableParentalControl("1234");
    EXPECT_EQ(unlock(), Outcome(false, "PIN is required for this operation"));

    ASSERT_TRUE(validate("1234"));
    clock.now += 61s;
    EXPECT_EQ(unlock(), Outcome(false, "PIN is required for this operation"));

    ASSERT_TRUE(validate("1234"));
    EXPECT_FALSE(validate("9999"));  // a wrong PIN in between spends the validation
    EXPECT_EQ(unlock(), Outcome(false, "PIN is required for this operation"));

    ASSERT_TRUE(validate("1234"));
    clock.now += 59s;
    EXPECT_EQ(unlock(), Outcome(true, std::nullopt));
    EXPECT_FALSE(flag([&](auto reply) { service->getParentalLockState(reply); }));

    // Locking needs no PIN; the earlier validation does not unlock twice.
    EXPECT_EQ(outcome([&](auto r) { service->setParentalLockState(true, r); }), Outcome(true, std::nullopt));
    // The clock has stood still since the successful unlock, so the validation is 59 seconds old
    // and would still be in time; it is refused because the unlock has used it up.
    EXPECT_EQ(unlock(), Outcome(false, "PIN is required for this operation"));
    EXPECT_TRUE(stored().isParentalLocked);
}

TEST_F(DaemonServiceTest, WrongPinsPauseEveryPinCheckAndThePauseSurvivesARestart) {
    enableParentalControl("1234");
    // Five wrong PINs start a pause of 30 seconds, which the new limiter after restart() has to
    // learn from the disk.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(validate("0000"));
    restart();
    EXPECT_FALSE(validate("1234"));  // right PIN, but checks are paused
    const std::string paused = "Too many incorrect PIN attempts. Try again in 30 seconds.";
    // The pause covers a PIN given with a setter, with the disable call and with a PIN change
    // alike. The text still says 30 seconds after the earlier try, so trying during a pause does
    // not double it.
    EXPECT_EQ(outcome([&](auto r) { service->setUserAllowlist({"a.example"}, "1234", r); }), Outcome(false, paused));
    EXPECT_EQ(outcome([&](auto r) { service->disableParentalControl("1234", r); }), Outcome(false, paused));
    EXPECT_EQ(outcome([&](auto r) { service->changePin("1234", "5678", r); }), Outcome(false, paused));

    // At exactly 30 seconds the pause is over, so the next PIN is checked again and counts as the
    // sixth failure, which sets 60 seconds. The right PIN is refused at 59 and accepted at 60, and
    // success brings the count back to zero.
    clock.now += 30s;
    EXPECT_FALSE(validate("0000"));  // the sixth wrong PIN doubles the pause
    clock.now += 59s;
    EXPECT_FALSE(validate("1234"));
    clock.now += 1s;
    EXPECT_TRUE(validate("1234"));
    EXPECT_EQ(attempts->failedAttempts(), 0);
}

TEST_F(DaemonServiceTest, EnablingTwiceDoesNotReplaceThePin) {
    EXPECT_EQ(outcome([&](auto r) { service->enableParentalControl("", r); }),
              Outcome(false, "Invalid input provided"));
    enableParentalControl("1234");
    DaemonConfig first = stored();
    // A second enable is answered like a wrong PIN; if it went through, a caller could set a new
    // PIN without knowing the current one.
    EXPECT_EQ(outcome([&](auto r) { service->enableParentalControl("9999", r); }), Outcome(false, invalidPin));
    EXPECT_EQ(stored().parentalControlPinHash, first.parentalControlPinHash);
    EXPECT_TRUE(validate("1234"));
}

TEST_F(DaemonServiceTest, EnablingAgainAfterAnUnlockAndDisableLocks) {
    enableParentalControl("1234");
    ASSERT_TRUE(validate("1234"));
    ASSERT_EQ(unlock(), Outcome(true, std::nullopt));
    // Makes sure the stored flag is off before the second enable, so that the lock found at the
    // end cannot be left from the first one.
    ASSERT_FALSE(stored().isParentalLocked);
    ASSERT_EQ(outcome([&](auto r) { service->disableParentalControl("1234", r); }), Outcome(true, std::nullopt));
    enableParentalControl("5678");
    EXPECT_TRUE(stored().isParentalLocked);
    EXPECT_TRUE(flag([&](auto reply) { service->getParentalLockState(reply); }));
    EXPECT_EQ(outcome([&](auto r) { service->setUserAllowlist({"a.example"}, std::nullopt, r); }),
              Outcome(false, "Settings are locked. Unlock parental controls to make changes."));
}

TEST_F(DaemonServiceTest, ChangingAndRemovingThePinNeedTheCurrentOne) {
    EXPECT_EQ(outcome([&](auto r) { service->disableParentalControl("1234", r); }), Outcome(false, invalidPin));
    enableParentalControl("1234");
    EXPECT_EQ(outcome([&](auto r) { service->changePin("0000", "5678", r); }), Outcome(false, invalidPin));
    EXPECT_EQ(outcome([&](auto r) { service->changePin("1234", "", r); }), Outcome(false, "Invalid input provided"));
    EXPECT_EQ(outcome([&](auto r) { service->changePin("1234", "5678", r); }), Outcome(true, std::nullopt));
    EXPECT_FALSE(validate("1234"));
    EXPECT_TRUE(validate("5678"));
    EXPECT_EQ(outcome([&](auto r) { service->disableParentalControl("5678", r); }), Outcome(true, std::nullopt));
    DaemonConfig config = stored();
    EXPECT_FALSE(config.parentalControlEnabled);
    EXPECT_FALSE(config.parentalControlPinHash);
    EXPECT_FALSE(config.parentalControlSalt);
    EXPECT_TRUE(config.isParentalLocked);  // kept for the next enable
    // The state reported is the stored flag, which stays on although parental control is now off;
    // enabling is a separate field.
    EXPECT_TRUE(flag([&](auto reply) { service->getParentalLockState(reply); }));
    EXPECT_FALSE(validate("5678"));
}

TEST_F(DaemonServiceTest, ValidatePinIsFalseWhileParentalControlIsOffEvenWithAStoredHash) {
    // Saves a hash and salt directly, with parentalControlEnabled left at its default, so that PIN
    // data exists without parental control being on.
    DaemonConfig config = DaemonConfig::defaults();
    auto hashed = auth.hashPin("1234");
    config.parentalControlPinHash = hashed.hash;
    config.parentalControlSalt = hashed.salt;
    ASSERT_TRUE(configService.saveConfig(config));
    EXPECT_FALSE(validate("1234"));
    // A zero count shows that the PIN was not charged as a failure, although '1234' fits the
    // stored hash and was turned down.
    EXPECT_EQ(attempts->failedAttempts(), 0);
}

TEST_F(DaemonServiceTest, SystemInitiatedSkipsTheLockOnlyToEnableOrOnATrustedNetwork) {
    enableParentalControl("1234");
    // Connected before adding, because trusting a network while locked stores the access point the
    // daemon reads at that moment. Added elsewhere, 'Home' would be trusted by name alone and the
    // last switch-off below would be refused.
    wifi.connect({{"Home", "aa:00:00:00:00:02"}});
    ASSERT_EQ(outcome([&](auto r) { service->addTrustedNetwork("Home", std::nullopt, "1234", r); }),
              Outcome(true, std::nullopt));
    // Passes systemInitiated as true and gives no PIN, so a success here has come past the lock
    // without one.
    auto setFiltering = [&](bool enabled) {
        return outcome([&](auto r) { service->setFilteringEnabled(enabled, true, std::nullopt, r); });
    };
    EXPECT_EQ(setFiltering(true), Outcome(true, std::nullopt));
    EXPECT_TRUE(sharedConfig.reload().filteringEnabled);
    EXPECT_FALSE(sharedConfig.reload().userWantsFilteringEnabled.has_value());  // not manual

    EXPECT_EQ(setFiltering(false), Outcome(false, lockedText));
    EXPECT_TRUE(sharedConfig.reload().filteringEnabled);

    // A trusted flag left from earlier does not switch off away from that network.
    sharedConfig.setTrustedNetworkActive(true);
    // The stored flag says trusted, but the daemon reads the Wi-Fi again at the switch-off.
    // 'School' is not in the list, so the flag does not count; with no reading at all the answer
    // is the same.
    wifi.connect({{"School", "aa:00:00:00:00:01"}});
    EXPECT_EQ(setFiltering(false), Outcome(false, lockedText));
    EXPECT_TRUE(captured.sink->contains(
        "systemInitiated not honoured while locked: the connected Wi-Fi network is 'School' (aa:00:00:00:00:01)"));
    wifi.unavailable("no system bus");
    EXPECT_EQ(setFiltering(false), Outcome(false, lockedText));
    EXPECT_TRUE(sharedConfig.reload().filteringEnabled);

    wifi.connect({{"Home", "aa:00:00:00:00:02"}});
    EXPECT_EQ(setFiltering(false), Outcome(true, std::nullopt));
    EXPECT_FALSE(sharedConfig.reload().filteringEnabled);
}

TEST_F(DaemonServiceTest, ManualSwitchRecordsTheManualPauseSystemSwitchKeepsIt) {
    // The two arguments vary on their own. Manual off records the pause, system on turns filtering
    // on and leaves the record, manual on clears it. So filteringEnabled and wasManuallyPaused can
    // both be true, as after the second call.
    auto setFiltering = [&](bool enabled, bool systemInitiated) {
        return outcome([&](auto r) { service->setFilteringEnabled(enabled, systemInitiated, std::nullopt, r); });
    };
    ASSERT_EQ(setFiltering(false, false), Outcome(true, std::nullopt));
    EXPECT_TRUE(sharedConfig.reload().wasManuallyPaused);
    EXPECT_FALSE(sharedConfig.reload().filteringEnabled);
    // The system's switch on keeps the user's pause on record.
    ASSERT_EQ(setFiltering(true, true), Outcome(true, std::nullopt));
    EXPECT_TRUE(sharedConfig.reload().wasManuallyPaused);
    ASSERT_EQ(setFiltering(true, false), Outcome(true, std::nullopt));
    EXPECT_FALSE(sharedConfig.reload().wasManuallyPaused);
    EXPECT_TRUE(sharedConfig.reload().filteringEnabled);
    // A refused switch leaves it as it was.
    enableParentalControl("1234");
    ASSERT_EQ(setFiltering(false, false), Outcome(false, lockedText));
    EXPECT_FALSE(sharedConfig.reload().wasManuallyPaused);
}

TEST_F(DaemonServiceTest, FailedWritesReplyFailureAndPostNothing) {
    std::promise<void> posted;
    notifications.observe(DarwinNotificationCenter::Name::userListsChanged, [&] { posted.set_value(); });
    // A folder at the path of the temporary file makes the atomic write fail before the real file
    // is touched. Unlike a read-only folder this also works when the tests run as root.
    std::filesystem::create_directories(AtomicFile::temporaryPath(configService.configPath()));
    EXPECT_EQ(outcome([&](auto r) { service->setUserAllowlist({"a.example"}, std::nullopt, r); }),
              Outcome(false, writeFailed));
    // This failure also leaves parental control off; otherwise the calls below, which give no PIN,
    // would be answered with the locked text.
    EXPECT_EQ(outcome([&](auto r) { service->enableParentalControl("1234", r); }), Outcome(false, writeFailed));

    // config.json cannot be changed while its lock cannot be taken.
    std::filesystem::remove(support / "config.json.lock");
    // A folder cannot be opened for writing as the lock file, so the four writes below fail at
    // config.json, while the two above failed at the daemon's own file.
    std::filesystem::create_directories(support / "config.json.lock");
    EXPECT_EQ(outcome([&](auto r) { service->setFilteringEnabled(true, false, std::nullopt, r); }),
              Outcome(false, writeFailed));
    EXPECT_EQ(outcome([&](auto r) { service->setEnabledCategories({"gambling"}, std::nullopt, std::nullopt, r); }),
              Outcome(false, writeFailed));
    EXPECT_EQ(outcome([&](auto r) { service->setBlocklistFormatVersion(3, r); }), Outcome(false, writeFailed));
    std::atomic<bool> levelPosted{false};
    notifications.observe(DarwinNotificationCenter::Name::loggingLevelChanged, [&] { levelPosted = true; });
    EXPECT_EQ(outcome([&](auto r) { service->setLoggingLevel(2, r); }), Outcome(false, writeFailed));
    // Waits 300 ms for a post that must not come. The wait serves levelPosted too, which is read
    // after it and is atomic because the handler runs on another thread.
    EXPECT_EQ(posted.get_future().wait_for(300ms), std::future_status::timeout);
    EXPECT_FALSE(levelPosted);
}

TEST_F(DaemonServiceTest, ListChangesArePostedAfterTheSave) {
    // The handlers read the file at the moment the post arrives and hand its text over. If the
    // post came before the save, the text could lack the change and the test would fail. A promise
    // takes one value, so one post of each name is what the set-up allows for.
    std::promise<std::string> lists;
    std::promise<std::string> exceptions;
    notifications.observe(DarwinNotificationCenter::Name::userListsChanged,
                          [&] { lists.set_value(readFile(configService.configPath())); });
    notifications.observe(DarwinNotificationCenter::Name::exceptionsChanged,
                          [&] { exceptions.set_value(readFile(configService.configPath())); });
    // Stored exactly as sent: duplicates and case kept.
    ASSERT_EQ(outcome([&](auto r) { service->setUserBlocklist({"B.example", "b.example", "b.example"}, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    auto listsFuture = lists.get_future();
    ASSERT_EQ(listsFuture.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(DaemonConfig::decode(listsFuture.get()).userBlocklist,
              (std::vector<std::string>{"B.example", "b.example", "b.example"}));
    ASSERT_EQ(outcome([&](auto r) { service->setExceptionBundle("whatsapp", true, false, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    auto exceptionsFuture = exceptions.get_future();
    ASSERT_EQ(exceptionsFuture.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(DaemonConfig::decode(exceptionsFuture.get()).exceptionBundlesOptedIn,
              std::vector<std::string>{"whatsapp"});
}

TEST_F(DaemonServiceTest, ExceptionChoicesFollowTheBundleDefault) {
    // The arguments are the id, the choice and the bundle's default. A choice that differs from
    // the default is recorded, in one list for off and the other for on; one that equals it
    // removes the record. For example ('whatsapp', false, true) adds it to the opted-out list and
    // ('whatsapp', true, true) takes it out again.
    auto set = [&](const std::string& id, bool enabled, bool defaultEnabled) {
        return outcome([&](auto r) { service->setExceptionBundle(id, enabled, defaultEnabled, std::nullopt, r); });
    };
    auto preferences = [&] {
        std::pair<std::vector<std::string>, std::vector<std::string>> result;
        service->getExceptionPreferences([&](auto out, auto in) { result = {out, in}; });
        return result;
    };
    EXPECT_EQ(preferences(), (std::pair<std::vector<std::string>, std::vector<std::string>>{}));
    ASSERT_TRUE(set("whatsapp", false, true).first);
    ASSERT_TRUE(set("linkedin-embeds", true, false).first);
    ASSERT_TRUE(set("meta-graph", false, true).first);
    // 'whatsapp' was set first and still comes second: the list comes back in sorted order.
    EXPECT_EQ(preferences().first, (std::vector<std::string>{"meta-graph", "whatsapp"}));
    EXPECT_EQ(preferences().second, std::vector<std::string>{"linkedin-embeds"});

    ASSERT_TRUE(set("whatsapp", true, true).first);
    ASSERT_TRUE(set("meta-graph", true, true).first);
    ASSERT_TRUE(set("linkedin-embeds", false, false).first);
    EXPECT_FALSE(stored().exceptionBundlesOptedIn.has_value());  // absent, not []
    EXPECT_FALSE(stored().exceptionBundlesOptedOut.has_value());

    std::string before = readFile(configService.configPath());
    // One id for each way to fail: an upper-case letter, no characters, an underscore, 65
    // characters and a line break. They are refused before anything is saved, as the unchanged
    // file shows.
    for (const std::string& bad : std::vector<std::string>{"Meta", "", "a_b", std::string(65, 'a'), "evil\nline"}) {
        EXPECT_EQ(set(bad, true, false), Outcome(false, "Invalid input provided")) << bad;
    }
    EXPECT_EQ(readFile(configService.configPath()), before);
    EXPECT_TRUE(captured.sink->contains("setExceptionBundle called: evil\nline enabled=true default=false"));
}

TEST_F(DaemonServiceTest, CategoriesAreCheckedAgainstTheKnownKeysAndTheInstalledManifest) {
    auto setCategories = [&](std::vector<std::string> ids) {
        return outcome([&](auto r) { service->setEnabledCategories(ids, std::nullopt, std::nullopt, r); });
    };
    // Three ids go in and one is stored: the unknown one is logged and dropped, the repeated one
    // collapses in the set, and the reply is still a success.
    EXPECT_EQ(setCategories({"gambling", "futureCategory", "gambling"}), Outcome(true, std::nullopt));
    EXPECT_EQ(sharedConfig.reload().enabledCategoryKeys, std::set<std::string>{"gambling"});
    EXPECT_FALSE(sharedConfig.reload().basePresetId.has_value());
    EXPECT_TRUE(captured.sink->contains(LogLevel::error, "ERROR: Unknown category ID: futureCategory"));

    ferrow::format::V4Manifest manifest;
    // The manifest at the path given to the service adds to the known keys, so the id dropped
    // above is accepted now.
    manifest.categories = {"futureCategory"};
    writeFile(support / ferrow::format::V4Manifest::fileName, manifest.encode());
    EXPECT_EQ(outcome([&](auto r) { service->setEnabledCategories({"futureCategory"}, "myPreset", std::nullopt, r); }),
              Outcome(true, std::nullopt));
    EXPECT_EQ(sharedConfig.reload().enabledCategoryKeys, std::set<std::string>{"futureCategory"});
    EXPECT_EQ(sharedConfig.reload().basePresetId, "myPreset");
    // Only known categories are reported back.
    std::vector<std::string> reported;
    // The stored set holds 'futureCategory', but the getter leaves it out, so its answer can be
    // smaller than what the file contains.
    service->getEnabledCategories([&](auto keys) { reported = keys; });
    EXPECT_TRUE(reported.empty());

    // An undecodable manifest adds no keys. The same id is unknown again, and since the call
    // replaces the whole set, what remains is empty, reported as a success with an error in the
    // log.
    writeFile(support / ferrow::format::V4Manifest::fileName, "{broken");
    EXPECT_EQ(setCategories({"futureCategory"}), Outcome(true, std::nullopt));
    EXPECT_TRUE(sharedConfig.reload().enabledCategoryKeys.empty());
    EXPECT_TRUE(captured.sink->contains(LogLevel::error, "ERROR: Failed to decode V4 manifest at "));
}

TEST_F(DaemonServiceTest, StatusAndStatisticsComeFromBothFiles) {
    P::Status status;
    service->getStatus([&](auto s) { status = s; });
    // The daemon reports the product's version.
    P::Status expected;
    expected.daemonVersion = ferrow::daemon::DaemonService::version;
    EXPECT_EQ(status, expected);
    P::BlocklistStats stats;
    service->getBlocklistStats([&](auto s) { stats = s; });
    EXPECT_EQ(stats.totalDomains, 0);
    EXPECT_FALSE(stats.lastUpdated.has_value());

    enableParentalControl("1234");
    // Parental control comes from the daemon's own file, filtering and the domain count from the
    // shared one; the status and statistics put them together.
    sharedConfig.enableFiltering(true);
    sharedConfig.updateBlocklistMetadata(1234);
    service->getStatus([&](auto s) { status = s; });
    EXPECT_TRUE(status.filteringEnabled);
    EXPECT_TRUE(status.parentalControlEnabled);
    EXPECT_TRUE(status.extensionActive);
    EXPECT_EQ(status.blockedCount, 0);
    service->getBlocklistStats([&](auto s) { stats = s; });
    EXPECT_EQ(stats.totalDomains, 1234);
    EXPECT_TRUE(stats.lastUpdated.has_value());
    EXPECT_EQ(stats.categories.size(), 3u);
}

TEST_F(DaemonServiceTest, FormatVersionIsStoredAndAnnounced) {
    std::promise<void> posted;
    notifications.observe(DarwinNotificationCenter::Name::blocklistUpdated, [&] { posted.set_value(); });
    SharedConfig::Config current;
    current.configVersion = 2;  // an installed configuration, past its read migration
    sharedConfig.writeConfig(current);
    EXPECT_EQ(outcome([&](auto r) { service->setBlocklistFormatVersion(5, r); }),
              Outcome(false, "Unsupported blocklist format version: 5"));
    EXPECT_EQ(outcome([&](auto r) { service->setBlocklistFormatVersion(3, r); }), Outcome(true, std::nullopt));
    EXPECT_EQ(sharedConfig.reload().blocklistFormatVersion, 3);
    EXPECT_EQ(posted.get_future().wait_for(5s), std::future_status::ready);
}

// Writes without a PIN argument are refused outright while locked and go
// through once unlocked.
TEST_F(DaemonServiceTest, WritesWithoutAPinArgumentAreRefusedWhileLocked) {
    // These calls have no PIN parameter, so while locked the way through is to unlock first. The
    // list runs twice, refused and then accepted, and the order matters at the end: version 4
    // comes after 3 and is the one left in the file.
    struct Write {
        std::string name;
        std::function<void(P::OutcomeReply)> call;
    };
    const std::vector<Write> writes = {
        {"setBlocklistFormatVersion 3", [&](auto r) { service->setBlocklistFormatVersion(3, r); }},
        {"setBlocklistFormatVersion 4", [&](auto r) { service->setBlocklistFormatVersion(4, r); }},
        {"setLoggingLevel", [&](auto r) { service->setLoggingLevel(2, r); }},
        {"setBandwidthPollInterval", [&](auto r) { service->setBandwidthPollInterval(0, r); }},
    };
    enableParentalControl("1234");
    // Both files are remembered, as the poll interval is kept in the daemon's own one and the
    // other settings in the shared one.
    const auto before = sharedConfig.reload();
    const auto daemonBefore = stored();
    for (const auto& write : writes) {
        EXPECT_EQ(outcome(write.call), Outcome(false, lockedText)) << write.name;
    }
    EXPECT_EQ(sharedConfig.reload(), before);
    EXPECT_EQ(stored(), daemonBefore);
    EXPECT_TRUE(captured.sink->contains(LogLevel::info, "Operation rejected: parental controls are locked"));
    ASSERT_TRUE(validate("1234"));
    ASSERT_EQ(unlock(), Outcome(true, std::nullopt));
    for (const auto& write : writes) {
        EXPECT_EQ(outcome(write.call), Outcome(true, std::nullopt)) << write.name;
    }
    EXPECT_EQ(sharedConfig.reload().blocklistFormatVersion, 4);
    EXPECT_EQ(sharedConfig.reload().loggingLevel, ferrow::shared::LoggingLevel::verbose);
    EXPECT_EQ(stored().bandwidthPollIntervalSeconds, 0);
}

TEST_F(DaemonServiceTest, NewPinsAreFourToEightDigits) {
    const std::string formText = "The PIN must be 4 to 8 digits.";
    // Too short, too long, a letter, a space inside and in front, letters alone, digits outside
    // ASCII, and a NUL in the middle. The last literal is split because \034 in one piece would be
    // read as a single octal character; the length of 5 covers 1, 2, the NUL, 3 and 4.
    const std::vector<std::string> malformed = {"123", "123456789", "12a4", "12 34", " 1234", "abcd",
                                                "\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94",  // full-width digits
                                                std::string("12\0" "34", 5)};
    for (const auto& pin : malformed) {
        EXPECT_EQ(outcome([&](auto r) { service->enableParentalControl(pin, r); }), Outcome(false, formText))
            << "enable " << pin;
    }
    EXPECT_FALSE(flag([&](auto reply) { service->isParentalControlEnabled(reply); }));
    // A leading zero has to survive: the PIN is text, so '0123' has four digits and is not the
    // number 123. It is also the shortest form allowed, as '12345678' below is the longest.
    enableParentalControl("0123");
    for (const auto& pin : malformed) {
        // The current PIN is right in each of these eight calls, so the refusal concerns the new
        // one and leads to no pause.
        EXPECT_EQ(outcome([&](auto r) { service->changePin("0123", pin, r); }), Outcome(false, formText))
            << "change to " << pin;
    }
    EXPECT_TRUE(validate("0123"));
    EXPECT_EQ(outcome([&](auto r) { service->changePin("0123", "12345678", r); }), Outcome(true, std::nullopt));
    EXPECT_TRUE(validate("12345678"));
    // The current PIN is checked first: a wrong one says nothing about the new one's form.
    EXPECT_EQ(outcome([&](auto r) { service->changePin("0000", "1", r); }), Outcome(false, invalidPin));
}

TEST_F(DaemonServiceTest, AMalformedPinFailsValidationLikeAnyWrongPin) {
    enableParentalControl("1234");
    EXPECT_FALSE(validate("12a4"));
    EXPECT_FALSE(validate(""));
    // Neither gets special treatment for its form: both count as failed attempts, so they lead to
    // a pause like other wrong PINs.
    EXPECT_EQ(attempts->failedAttempts(), 2);
    EXPECT_EQ(outcome([&](auto r) { service->disableParentalControl("x", r); }), Outcome(false, invalidPin));

    // A PIN stored before the rule still unlocks and may be replaced.
    DaemonConfig config = stored();
    // Hashed directly, because the service would not take 'secret' as a new PIN. The digit rule
    // applies when a PIN is set, not when one is checked.
    auto hashed = auth.hashPin("secret");
    config.parentalControlPinHash = hashed.hash;
    config.parentalControlSalt = hashed.salt;
    ASSERT_TRUE(configService.saveConfig(config));
    EXPECT_TRUE(validate("secret"));
    EXPECT_EQ(outcome([&](auto r) { service->changePin("secret", "2468", r); }), Outcome(true, std::nullopt));
}

TEST_F(DaemonServiceTest, TrustedNetworkListAndReports) {
    auto add = [&](const std::string& ssid, std::optional<std::string> bssid) {
        return outcome([&](auto r) { service->addTrustedNetwork(ssid, bssid, std::nullopt, r); });
    };
    auto report = [&](const std::string& ssid) {
        bool trusted = false;
        int replies = 0;
        // Sends a fixed BSSID that matches none of the stored ones, which has no effect while
        // parental control is off.
        service->reportCurrentNetwork(ssid, "aa:bb", false, [&](bool value, std::optional<std::string> message) {
            trusted = value;
            EXPECT_FALSE(message);
            ++replies;
        });
        EXPECT_EQ(replies, 1);
        return trusted;
    };
    EXPECT_EQ(add("Home", "11:22"), Outcome(true, std::nullopt));
    // The name identifies an entry, so a second 'Home' is refused even with another BSSID.
    EXPECT_EQ(add("Home", "33:44"), Outcome(false, "Network 'Home' is already in the trusted list"));
    EXPECT_EQ(add("Office", std::nullopt), Outcome(true, std::nullopt));
    std::vector<P::TrustedNetwork> listed;
    service->getTrustedNetworks([&](auto networks) { listed = networks; });
    EXPECT_EQ(listed, (std::vector<P::TrustedNetwork>{{"Home", true, "11:22"}, {"Office", true, std::nullopt}}));

    EXPECT_TRUE(report("Home"));
    EXPECT_TRUE(sharedConfig.reload().trustedNetworkActive);
    EXPECT_EQ(outcome([&](auto r) { service->setTrustedNetworkEnabled("Home", false, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    EXPECT_FALSE(report("Home"));  // stored but disabled
    EXPECT_FALSE(sharedConfig.reload().trustedNetworkActive);
    EXPECT_FALSE(report("home"));  // case-sensitive
    EXPECT_EQ(outcome([&](auto r) { service->setTrustedNetworkEnabled("Nowhere", true, std::nullopt, r); }),
              Outcome(false, "Network 'Nowhere' not found in trusted list"));

    // Two entries of one SSID, as only an edited file can hold.
    DaemonConfig config = stored();
    // The list is now 'Home' off, 'Office' on, 'Home' off. Enabling 'Home' changes the first
    // match, index 0, and leaves index 2, whereas removing it takes out both entries.
    config.trustedNetworks.push_back({"Home", std::nullopt, false});
    ASSERT_TRUE(configService.saveConfig(config));
    EXPECT_EQ(outcome([&](auto r) { service->setTrustedNetworkEnabled("Home", true, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    EXPECT_TRUE(stored().trustedNetworks[0].enabled);
    EXPECT_FALSE(stored().trustedNetworks[2].enabled);
    EXPECT_EQ(outcome([&](auto r) { service->removeTrustedNetwork("Home", std::nullopt, r); }),
              Outcome(true, std::nullopt));
    EXPECT_EQ(stored().trustedNetworks, (std::vector<ferrow::shared::TrustedNetworkConfig>{{"Office", std::nullopt, true}}));
    // Removing a name that is not listed succeeds, unlike enabling one, which is refused.
    EXPECT_EQ(outcome([&](auto r) { service->removeTrustedNetwork("Unknown", std::nullopt, r); }),
              Outcome(true, std::nullopt));

    ASSERT_TRUE(report("Office"));
    EXPECT_EQ(outcome([&](auto r) { service->clearTrustedNetworkFlag(r); }), Outcome(true, std::nullopt));
    EXPECT_FALSE(sharedConfig.reload().trustedNetworkActive);
    EXPECT_EQ(outcome([&](auto r) { service->networkHeartbeat("Office", r); }), Outcome(true, std::nullopt));
    // Without parental control the name decides: no Wi-Fi reading, no access point stored.
    EXPECT_EQ(wifi.reads, 0);
    EXPECT_TRUE(stored().trustedNetworks[0].accessPoints.empty());
}

TEST_F(DaemonServiceTest, WhileLockedOnlyNetworksAddedUnderParentalControlAreTrusted) {
    // Being listed and enabled is enough while unlocked; while locked an entry also has to be
    // added or enabled again with the PIN. The helper reports no BSSID, so the name and the
    // daemon's own reading decide.
    auto report = [&](const std::string& ssid) {
        bool trusted = false;
        service->reportCurrentNetwork(ssid, std::nullopt, false, [&](bool value, auto) { trusted = value; });
        return trusted;
    };
    // Added before parental control existed, for example by the child.
    ASSERT_EQ(outcome([&](auto r) { service->addTrustedNetwork("Hotspot", std::nullopt, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    enableParentalControl("1234");  // locked from the start
    EXPECT_FALSE(report("Hotspot"));
    EXPECT_FALSE(sharedConfig.reload().trustedNetworkActive);
    EXPECT_TRUE(captured.sink->contains("Network 'Hotspot' was not added under parental control; not trusted while locked"));

    // The reading has to show 'Home' before the add, since its access point is stored then and the
    // report after it is matched against that.
    wifi.connect({{"Home", "aa:00:00:00:00:01"}});
    ASSERT_EQ(outcome([&](auto r) { service->addTrustedNetwork("Home", std::nullopt, "1234", r); }),
              Outcome(true, std::nullopt));
    EXPECT_TRUE(report("Home"));
    // Enabling it again with the PIN, on it, approves the older entry.
    wifi.connect({{"Hotspot", "aa:00:00:00:00:02"}});
    ASSERT_EQ(outcome([&](auto r) { service->setTrustedNetworkEnabled("Hotspot", true, "1234", r); }),
              Outcome(true, std::nullopt));
    EXPECT_TRUE(report("Hotspot"));
    ASSERT_EQ(outcome([&](auto r) { service->removeTrustedNetwork("Hotspot", "1234", r); }), Outcome(true, std::nullopt));
    ASSERT_EQ(outcome([&](auto r) { service->addTrustedNetwork("Hotspot", std::nullopt, "1234", r); }),
              Outcome(true, std::nullopt));

    // Unlocked, every enabled trusted network counts.
    ASSERT_TRUE(validate("1234"));
    ASSERT_EQ(unlock(), Outcome(true, std::nullopt));
    DaemonConfig config = stored();
    // Pushed straight into the file, so no PIN stands behind this entry, and the last reading
    // still shows 'Hotspot'. It is trusted all the same, because unlocked the name is enough.
    config.trustedNetworks.push_back({"Edited", std::nullopt, true});
    ASSERT_TRUE(configService.saveConfig(config));
    EXPECT_TRUE(report("Edited"));
}

// While locked, a report is trusted only when the daemon's own reading of the
// Wi-Fi devices shows that network on an access point it read when the
// network was trusted with the PIN (and the one named, where one is).
TEST_F(DaemonServiceTest, WhileLockedATrustReportNeedsTheDaemonsOwnWifiReading) {
    using Reading = ferrow::platform::WifiNetworkReader::Reading;
    const std::string homeAP = "AA:BB:CC:00:00:01";
    // The usual state when the parent trusts the network. 'Home' on the access point ending in 01
    // is then stored as confirmed, and the rows vary what is read afterwards.
    const Reading onHome{true, {{"Home", homeAP}}, {}};
    struct Row {
        std::string name;
        Reading reading;
        // What the client claims in its report. It can make a report fail, when it differs from
        // the access point read, but it cannot make one pass.
        std::optional<std::string> reportedBssid;
        // The BSSID the client sent when the network was added. In the row 'a BSSID a client sent'
        // it is 02 while the daemon read 01; a later reading of 02 is refused, so the client's
        // value did not become a confirmed access point.
        std::optional<std::string> storedBssid;
        bool trusted;
        // Empty where the row does not check the log; otherwise a part of the line is enough.
        std::string logLine;
        // What the daemon read when the parent trusted the network with the PIN.
        Reading whenTrusted;
    };
    // Three things have to hold for trust: the reading works, the networks it shows are all
    // trusted ones, and the access point was read when the PIN was given. With two devices, one on
    // 'School' is enough to refuse, while two on the same access point pass. Letter case does not
    // matter in the comparison.
    const std::vector<Row> rows = {
        {"on the network", {true, {{"Home", homeAP}}, {}}, homeAP, std::nullopt, true, "Network 'Home' is TRUSTED",
         onHome},
        {"on the network, no BSSID reported", {true, {{"Home", homeAP}}, {}}, std::nullopt, std::nullopt, true, "",
         onHome},
        {"BSSIDs in other case", {true, {{"Home", "aa:bb:cc:00:00:01"}}, {}}, homeAP, homeAP, true, "", onHome},
        // Protection pauses for the whole machine: the other device is on a network that is not trusted.
        {"second Wi-Fi device on the network", {true, {{"School", "AA:00:00:00:00:09"}, {"Home", homeAP}}, {}},
         homeAP, std::nullopt, false,
         "Network 'Home' not trusted while locked: another Wi-Fi device is connected to 'School' "
         "(AA:00:00:00:00:09), which is not a trusted network",
         onHome},
        {"second Wi-Fi device on the same access point", {true, {{"Home", homeAP}, {"Home", homeAP}}, {}}, homeAP,
         std::nullopt, true, "", onHome},
        {"reported from elsewhere", {true, {{"School", "AA:00:00:00:00:09"}}, {}}, homeAP, std::nullopt, false,
         "Network 'Home' not trusted while locked: the connected Wi-Fi network is 'School' (AA:00:00:00:00:09)", onHome},
        {"no Wi-Fi connected", {true, {}, {}}, homeAP, std::nullopt, false,
         "Network 'Home' not trusted while locked: no Wi-Fi network is connected", onHome},
        {"NetworkManager missing", {false, {}, "NetworkManager did not answer"}, homeAP, std::nullopt, false,
         "Network 'Home' not trusted while locked: cannot read the current Wi-Fi network (NetworkManager did not "
         "answer)",
         onHome},
        {"another access point than reported", {true, {{"Home", "AA:BB:CC:00:00:02"}}, {}}, homeAP, std::nullopt,
         false, "Network 'Home' not trusted while locked: the connected Wi-Fi network is 'Home' (AA:BB:CC:00:00:02)",
         onHome},
        {"a hotspot named like the stored access point", {true, {{"Home", "AA:BB:CC:00:00:02"}}, {}},
         std::string("AA:BB:CC:00:00:02"), homeAP, false, "", onHome},
        {"a BSSID a client sent", {true, {{"Home", "AA:BB:CC:00:00:02"}}, {}}, std::nullopt,
         std::string("AA:BB:CC:00:00:02"), false, "", onHome},
        // The application reports the name alone.
        {"a hotspot named like the network", {true, {{"Home", "AA:BB:CC:00:00:02"}}, {}}, std::nullopt,
         std::nullopt, false,
         "Network 'Home' not trusted while locked: the access point AA:BB:CC:00:00:02 of 'Home' was not confirmed "
         "with the PIN",
         onHome},
        {"trusted away from it, by its name only", {true, {{"Home", homeAP}}, {}}, std::nullopt, std::nullopt, false,
         "Network 'Home' not trusted while locked: 'Home' is trusted by its name only, which counts while locked "
         "once confirmed with the PIN on that network",
         {true, {{"School", "AA:00:00:00:00:09"}}, {}}},
        {"trusted with NetworkManager missing", {true, {{"Home", homeAP}}, {}}, std::nullopt, std::nullopt, false,
         "by its name only", {false, {}, "no system bus"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A folder and set of objects for each row, so that approvals, the trust flag and the
        // switch start afresh. The log, the clock, auth and the flusher are shared, as the rows do
        // not depend on what they hold.
        TempDir rowDir;
        ConfigService rowConfig{rowDir / "support", captured.log, clock.function()};
        SharedConfig rowShared{rowDir / "support", captured.logger, nullptr};
        PinAttemptLimiter rowAttempts{rowDir / "support", captured.log, clock.function()};
        FakeWifi rowWifi;
        DaemonService rowService(rowConfig, auth, rowAttempts, rowShared, nullptr, flusher, captured.log,
                                 rowDir / "manifest.json", clock.function(),
                                 DaemonService::Services{nullptr, nullptr, nullptr, &rowWifi});
        auto call = [](auto method) { return outcome(method); };
        ASSERT_EQ(call([&](auto r) { rowService.enableParentalControl("1234", r); }), Outcome(true, std::nullopt));
        // This reading applies to the approval, and row.reading replaces it for the report. The
        // step in between switches filtering on, so that the switch-off at the end has something
        // to change.
        rowWifi.reading = row.whenTrusted;
        ASSERT_EQ(call([&](auto r) { rowService.addTrustedNetwork("Home", row.storedBssid, "1234", r); }),
                  Outcome(true, std::nullopt));
        ASSERT_EQ(call([&](auto r) { rowService.setFilteringEnabled(true, true, std::nullopt, r); }),
                  Outcome(true, std::nullopt));
        rowWifi.reading = row.reading;
        // The add with the PIN writes lines about 'Home' too; cleared, the log holds what the
        // report says.
        captured.sink->clear();
        // Optional, so that a call without a reply equals neither true nor false in the
        // comparison.
        std::optional<bool> trusted;
        rowService.reportCurrentNetwork("Home", row.reportedBssid, false, [&](bool value, auto message) {
            trusted = value;
            EXPECT_FALSE(message);
        });
        EXPECT_EQ(trusted, row.trusted);
        EXPECT_EQ(rowShared.reload().trustedNetworkActive, row.trusted);
        if (!row.logLine.empty()) {
            EXPECT_TRUE(captured.sink->contains(row.logLine)) << row.logLine;
        }
        // What the report decided is what a system-initiated switch-off gets.
        EXPECT_EQ(call([&](auto r) { rowService.setFilteringEnabled(false, true, std::nullopt, r); }),
                  row.trusted ? Outcome(true, std::nullopt) : Outcome(false, lockedText));
        EXPECT_EQ(rowShared.reload().filteringEnabled, !row.trusted);
    }
}

// Trusting a network under parental control stores the access points of it
// that the daemon itself reads then (a client's BSSID is not taken for one);
// enabling it again with the PIN on another one adds that one. Access points
// stored without the parent's approval give way to those read at it.
TEST_F(DaemonServiceTest, TrustUnderParentalControlStoresTheAccessPointsTheDaemonReads) {
    using AccessPoints = std::vector<std::string>;
    auto report = [&](const std::string& ssid) {
        bool trusted = false;
        service->reportCurrentNetwork(ssid, std::nullopt, false, [&](bool value, auto) { trusted = value; });
        return trusted;
    };
    // Enabling a network that is enabled already is not idle here: with the PIN it approves the
    // entry and takes in the access point read at that time.
    auto confirm = [&](const std::string& ssid, std::optional<std::string> pin) {
        return outcome([&](auto r) { service->setTrustedNetworkEnabled(ssid, true, pin, r); });
    };
    auto accessPointsOf = [&](const std::string& ssid) {
        std::vector<P::TrustedNetwork> listed;
        service->getTrustedNetworks([&](auto networks) { listed = networks; });
        for (const auto& network : listed) {
            if (network.ssid == ssid) return network.accessPoints;
        }
        // Differs from an empty list, so a network that vanished is not taken for one without
        // access points.
        return AccessPoints{"not listed"};
    };
    // Added first, so that it is trustedNetworks[0] further down, and added without parental
    // control, so that it lacks approval.
    ASSERT_EQ(outcome([&](auto r) { service->addTrustedNetwork("Cafe", std::nullopt, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    enableParentalControl("1234");

    // Two devices: of the two access points the one that belongs to 'Home' is stored, neither that
    // of 'School' nor the 99 sent by the client.
    wifi.connect({{"School", "aa:00:00:00:00:09"}, {"Home", "aa:00:00:00:00:01"}});
    ASSERT_EQ(outcome([&](auto r) { service->addTrustedNetwork("Home", "aa:00:00:00:00:99", "1234", r); }),
              Outcome(true, std::nullopt));
    EXPECT_EQ(accessPointsOf("Home"), AccessPoints{"aa:00:00:00:00:01"});
    EXPECT_TRUE(captured.sink->contains("Access points of 'Home' trusted while locked: aa:00:00:00:00:01"));

    // Another access point of that name, a second router or a phone's hotspot.
    wifi.connect({{"Home", "AA:00:00:00:00:02"}});
    EXPECT_FALSE(report("Home"));
    // Without the PIN the confirmation is refused, and the report after it shows that the refused
    // call approved nothing.
    EXPECT_EQ(confirm("Home", std::nullopt), Outcome(false, lockedText));
    EXPECT_FALSE(report("Home"));
    EXPECT_EQ(confirm("Home", "1234"), Outcome(true, std::nullopt));
    EXPECT_TRUE(report("Home"));
    EXPECT_EQ(accessPointsOf("Home"), (AccessPoints{"aa:00:00:00:00:01", "AA:00:00:00:00:02"}));
    // Confirmed away from it, or with no reading, it keeps them.
    wifi.unavailable("no system bus");
    EXPECT_EQ(confirm("Home", "1234"), Outcome(true, std::nullopt));
    // The same access point as before in lower case. It is recognised, so the list does not grow
    // to three.
    wifi.connect({{"Home", "aa:00:00:00:00:02"}, {"Cafe", "aa:00:00:00:00:07"}});
    EXPECT_EQ(confirm("Home", "1234"), Outcome(true, std::nullopt));
    EXPECT_EQ(accessPointsOf("Home"), (AccessPoints{"aa:00:00:00:00:01", "AA:00:00:00:00:02"}));

    // Added before parental control, with an access point written in by hand.
    DaemonConfig config = stored();
    // Changes the access points and not the approval, so a matching reading is still refused while
    // locked. The confirmation below then drops 66 and stores 07, instead of adding to it as with
    // 'Home', where the earlier ones had been approved.
    config.trustedNetworks[0].accessPoints = {"aa:00:00:00:00:66"};
    ASSERT_TRUE(configService.saveConfig(config));
    wifi.connect({{"Cafe", "aa:00:00:00:00:66"}});
    EXPECT_FALSE(report("Cafe"));
    wifi.connect({{"Cafe", "aa:00:00:00:00:07"}});
    EXPECT_EQ(confirm("Cafe", "1234"), Outcome(true, std::nullopt));
    EXPECT_EQ(accessPointsOf("Cafe"), AccessPoints{"aa:00:00:00:00:07"});
    EXPECT_TRUE(report("Cafe"));
    wifi.connect({{"Cafe", "aa:00:00:00:00:66"}});
    EXPECT_FALSE(report("Cafe"));

    // Unlocked, the name decides.
    ASSERT_TRUE(validate("1234"));
    ASSERT_EQ(unlock(), Outcome(true, std::nullopt));
    // The reading still shows 66, which was refused a moment ago under the lock.
    EXPECT_TRUE(report("Cafe"));
}

TEST_F(DaemonServiceTest, WithoutAWifiReaderReportsAreTrustedOnlyWhileUnlocked) {
    // Replaces the service on the same files. The fixture's wifi is not given to this one, so its
    // count stays at zero.
    service = makeService(nullptr);
    enableParentalControl("1234");
    ASSERT_EQ(outcome([&](auto r) { service->addTrustedNetwork("Home", std::nullopt, "1234", r); }),
              Outcome(true, std::nullopt));
    auto report = [&] {
        bool trusted = false;
        service->reportCurrentNetwork("Home", std::nullopt, false, [&](bool value, auto) { trusted = value; });
        return trusted;
    };
    EXPECT_FALSE(report());
    EXPECT_TRUE(captured.sink->contains("Network 'Home' not trusted while locked: cannot read the current Wi-Fi network"));
    ASSERT_TRUE(validate("1234"));
    ASSERT_EQ(unlock(), Outcome(true, std::nullopt));
    EXPECT_TRUE(report());
    EXPECT_EQ(wifi.reads, 0);
}

TEST_F(DaemonServiceTest, UnlockedReportsDoNotReadTheWifi) {
    ASSERT_EQ(outcome([&](auto r) { service->addTrustedNetwork("Home", std::nullopt, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    // With parental control off neither the report nor the system's switch-off needs the reader,
    // so a Wi-Fi that cannot be read does not get in the way.
    wifi.unavailable("no bus");
    bool trusted = false;
    service->reportCurrentNetwork("Home", std::nullopt, false, [&](bool value, auto) { trusted = value; });
    EXPECT_TRUE(trusted);
    EXPECT_EQ(outcome([&](auto r) { service->setFilteringEnabled(false, true, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    EXPECT_EQ(wifi.reads, 0);
}

TEST_F(DaemonServiceTest, ApplicationRules) {
    auto set = [&](const std::string& id, const std::string& policy, std::optional<std::string> pin = std::nullopt) {
        return outcome([&](auto r) { service->setAppRule(id, policy, pin, r); });
    };
    auto rules = [&] {
        std::vector<P::AppRuleEntry> listed;
        service->getAppRules([&](auto r) { listed = r; });
        return listed;
    };
    std::atomic<int> posts{0};
    notifications.observe(DarwinNotificationCenter::Name::appRulesChanged, [&] { ++posts; });
    // Posts of a burst may coalesce: each write's post is awaited before the next.
    auto posting = [&](auto write) {
        // The count is read before the write, and up to 5 seconds (500 rounds of 10 ms) are
        // allowed for the post. Expecting before + 1 exactly also covers a write that has posted
        // twice by then.
        const int before = posts.load();
        const Outcome result = write();
        for (int i = 0; i < 500 && posts.load() == before; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(posts.load(), before + 1);
        return result;
    };
    auto setting = [&](std::string id, std::string policy) { return posting([=, &set] { return set(id, policy); }); };
    EXPECT_EQ(setting("/usr/bin/a", "allowAll"), Outcome(true, std::nullopt));
    EXPECT_EQ(setting("/usr/bin/b", "blockAll"), Outcome(true, std::nullopt));
    // Setting a rule that exists moves it to the end: a, b becomes b, a. Setting 'useGlobal'
    // further down takes the rule out instead of storing that policy.
    EXPECT_EQ(setting("/usr/bin/a", "blockAll"), Outcome(true, std::nullopt));
    EXPECT_EQ(rules(), (std::vector<P::AppRuleEntry>{{"/usr/bin/b", "blockAll"}, {"/usr/bin/a", "blockAll"}}));
    EXPECT_EQ(setting("/usr/bin/b", "useGlobal"), Outcome(true, std::nullopt));
    EXPECT_EQ(rules(), (std::vector<P::AppRuleEntry>{{"/usr/bin/a", "blockAll"}}));
    EXPECT_EQ(stored().lastModified, clock.now);
    // Removing a rule that is not there succeeds and is announced like a change.
    EXPECT_EQ(posting([&] { return outcome([&](auto r) { service->removeAppRule("/usr/bin/none", std::nullopt, r); }); }),
              Outcome(true, std::nullopt));

    enableParentalControl("1234");
    EXPECT_EQ(set("/usr/bin/a", "deny"), Outcome(false, "Invalid policy: deny"));  // checked before the lock
    EXPECT_EQ(set("/usr/bin/a", "allowAll"), Outcome(false, lockedText));
    std::this_thread::sleep_for(50ms);  // a post of a refused write would show by now
    // Four settings and one removal were accepted; the two refused calls after the lock add
    // nothing.
    EXPECT_EQ(posts.load(), 5);
}

TEST_F(DaemonServiceTest, LoggingLevelAndPollIntervalRanges) {
    // The edges of the allowed values: 0 switches it off, 10 and 300 bound the range. The refused
    // ones sit next to them, 9 and 301, with 5 inside the gap and -1 below zero.
    for (int64_t seconds : {0, 10, 300}) {
        EXPECT_EQ(outcome([&](auto r) { service->setBandwidthPollInterval(seconds, r); }), Outcome(true, std::nullopt));
        // Starts at -1, which is not an accepted interval, so a getter that did not reply would be
        // noticed. It hides the stored() helper within the loop.
        int64_t stored = -1;
        service->getBandwidthPollInterval([&](int64_t value) { stored = value; });
        EXPECT_EQ(stored, seconds);
    }
    for (int64_t seconds : {5, 9, 301, -1}) {
        EXPECT_EQ(outcome([&](auto r) { service->setBandwidthPollInterval(seconds, r); }),
                  Outcome(false, "Interval must be 0 (disabled) or 10-300 seconds"));
    }
    EXPECT_EQ(stored().bandwidthPollIntervalSeconds, 300);

    EXPECT_EQ(outcome([&](auto r) { service->setLoggingLevel(2, r); }), Outcome(true, std::nullopt));
    EXPECT_TRUE(captured.sink->contains("Logging level set to Verbose"));
    for (int64_t level : {3, -1}) {
        EXPECT_EQ(outcome([&](auto r) { service->setLoggingLevel(level, r); }), Outcome(false, "Invalid input provided"));
    }
    EXPECT_EQ(sharedConfig.reload().loggingLevel, ferrow::shared::LoggingLevel::verbose);
}

TEST_F(DaemonServiceTest, UnlockWindowBelongsToTheConnectionThatValidated) {
    enableParentalControl("1234");
    {
        // Calls made while a scope lives count as coming from its connection; the braces end one
        // before the next begins.
        P::CallScope first({1});
        ASSERT_TRUE(validate("1234"));
    }
    {
        P::CallScope second({2});
        // The refusal for connection 2 does not use up the window of connection 1, which unlocks
        // right after.
        EXPECT_EQ(unlock(), Outcome(false, "PIN is required for this operation"));
    }
    {
        P::CallScope first({1});
        EXPECT_EQ(unlock(), Outcome(true, std::nullopt));
    }
    // The uninstall clean-up is gated the same way while locked.
    ASSERT_EQ(outcome([&](auto r) { service->setParentalLockState(true, r); }), Outcome(true, std::nullopt));
    P::CallScope third({3});
    EXPECT_EQ(outcome([&](auto r) { service->performUninstallCleanup(1, "/opt/ferrow", r); }), Outcome(false, lockedText));
    // The input is checked before the lock: 3 is refused as invalid although the settings are
    // locked, where 1 gets the locked text.
    EXPECT_EQ(outcome([&](auto r) { service->performUninstallCleanup(3, "/opt/ferrow", r); }),
              Outcome(false, "Invalid input provided"));
}

}  // namespace

// Trust ends with the network: while the flag is set, the daemon's own
// reading decides whether the machine is still on an enabled trusted network
// (approved, while locked). A reading that cannot be taken ends trust only
// while locked; a report that arrives during the reading wins.
TEST_F(DaemonServiceTest, TrustEndsWhenTheDaemonsReadingShowsAnotherNetwork) {
    using Reading = ferrow::platform::WifiNetworkReader::Reading;
    const Reading home{true, {{"Home", "AA:00:00:00:00:01"}}, {}};
    struct Row {
        std::string name;
        bool locked;
        Reading reading;
        // Both the expected return value and, negated, the expected state of the flag afterwards.
        bool ends;
        std::string logLine;
    };
    // Locked and unlocked part in two places. With no reading the unlocked daemon keeps trust and
    // the locked one ends it; on access point 66 the unlocked one goes by the name 'Home' and the
    // locked one asks for a confirmed access point.
    const std::vector<Row> rows = {
        {"still on the network", false, home, false, ""},
        {"on another network", false, {true, {{"School", "AA:00:00:00:00:09"}}, {}}, true,
         "Trusted network left (the connected Wi-Fi network is 'School' (AA:00:00:00:00:09)): trustedNetworkActive "
         "cleared"},
        {"no Wi-Fi", false, {true, {}, {}}, true, "Trusted network left (no Wi-Fi network is connected)"},
        {"NetworkManager away, unlocked", false, {false, {}, "no bus"}, false, ""},
        {"NetworkManager away, locked", true, {false, {}, "no bus"}, true,
         "Trusted network left (cannot read the current Wi-Fi network (no bus))"},
        {"still on the network, locked", true, home, false, ""},
        {"a hotspot of that name, locked", true, {true, {{"Home", "AA:00:00:00:00:66"}}, {}}, true,
         "Trusted network left (the access point AA:00:00:00:00:66 of 'Home' was not confirmed with the PIN)"},
        {"a hotspot of that name, unlocked", false, {true, {{"Home", "AA:00:00:00:00:66"}}, {}}, false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir rowDir;
        ConfigService rowConfig{rowDir / "support", captured.log, clock.function()};
        SharedConfig rowShared{rowDir / "support", captured.logger, nullptr};
        PinAttemptLimiter rowAttempts{rowDir / "support", captured.log, clock.function()};
        FakeWifi rowWifi;
        rowWifi.reading = home;
        DaemonService rowService(rowConfig, auth, rowAttempts, rowShared, nullptr, flusher, captured.log,
                                 rowDir / "manifest.json", clock.function(),
                                 DaemonService::Services{nullptr, nullptr, nullptr, &rowWifi});
        if (row.locked) {
            // Enabled before the network is added, so that the add with the PIN counts as approval
            // and stores the access point. In the unlocked rows the PIN passed along is not
            // needed.
            ASSERT_EQ(outcome([&](auto r) { rowService.enableParentalControl("1234", r); }), Outcome(true, std::nullopt));
        }
        ASSERT_EQ(outcome([&](auto r) { rowService.addTrustedNetwork("Home", std::nullopt, "1234", r); }),
                  Outcome(true, std::nullopt));
        bool trusted = false;
        rowService.reportCurrentNetwork("Home", std::nullopt, false, [&](bool value, auto) { trusted = value; });
        ASSERT_TRUE(trusted);
        rowWifi.reading = row.reading;
        captured.sink->clear();
        EXPECT_EQ(rowService.endTrustIfLeft(), row.ends);
        EXPECT_EQ(rowShared.reload().trustedNetworkActive, !row.ends);
        if (!row.logLine.empty()) {
            EXPECT_TRUE(captured.sink->contains(row.logLine)) << row.logLine;
        }
        if (row.ends) {
            // Once ended, nothing more is read.
            const int reads = rowWifi.reads;
            // The flag is clear now, so there is nothing to end: the call returns false before it
            // gets to the Wi-Fi.
            EXPECT_FALSE(rowService.endTrustIfLeft());
            EXPECT_EQ(rowWifi.reads, reads);
        }
    }
}

TEST_F(DaemonServiceTest, AReportDuringTheDaemonsReadingWins) {
    ASSERT_EQ(outcome([&](auto r) { service->addTrustedNetwork("Office", std::nullopt, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    bool trusted = false;
    service->reportCurrentNetwork("Office", std::nullopt, false, [&](bool value, auto) { trusted = value; });
    ASSERT_TRUE(trusted);
    // The reading still shows the old network while the application reports the new one.
    struct ReportingWifi : ferrow::platform::WifiNetworkReader {
        // Runs inside the reading, at the point where the service is waiting for its answer. The
        // report is made from the same thread, so the service cannot be holding a plain mutex that
        // reporting needs, or the call would not return.
        std::function<void()> during;
        Reading activeAccessPoints() override {
            during();
            return Reading{true, {{"Cafe", "AA:00:00:00:00:05"}}, {}};
        }
    } reportingWifi;
    auto racing = makeService(&reportingWifi);
    // Set after the service exists, because the lambda calls it, and before endTrustIfLeft(),
    // since calling an empty std::function throws.
    reportingWifi.during = [&] { racing->reportCurrentNetwork("Office", std::nullopt, false, [](bool, auto) {}); };
    // The reading says 'Cafe', which is not trusted and would end trust, but the report of
    // 'Office' came in meanwhile and is newer, so its result is kept.
    EXPECT_FALSE(racing->endTrustIfLeft());
    EXPECT_TRUE(sharedConfig.reload().trustedNetworkActive);
}

namespace {

// Counts the posts of every notification name; posts still arriving when it
// goes are not counted.
struct PostCounter {
    DarwinNotificationCenter& center;
    std::map<std::string, std::atomic<int>> counts;
    explicit PostCounter(DarwinNotificationCenter& observed) : center(observed) {
        // Makes the entries first. Handlers run on another thread and look names up in the map;
        // with the keys present they do not insert, and the atomic counts take care of the
        // increments.
        for (const char* name : DarwinNotificationCenter::allNames) counts[name] = 0;
        for (const char* name : DarwinNotificationCenter::allNames) {
            center.observe(name, [this, name] { ++counts[name]; });
        }
    }
    ~PostCounter() {
        // Takes the handlers off before counts goes, as they reach it through this.
        for (const char* name : DarwinNotificationCenter::allNames) center.removeObserver(name);
    }
    int of(const char* name) { return counts[name].load(); }
    // Posts may coalesce: waits for the count to pass `before`.
    bool cameAfter(const char* name, int before) {
        // At most 1000 rounds of 10 ms, some 10 seconds; a post that comes sooner ends the wait at
        // the next round.
        for (int i = 0; i < 1000 && of(name) == before; ++i) std::this_thread::sleep_for(10ms);
        return of(name) > before;
    }
};

}  // namespace

// Whoever asked (the application, ferrowctl, a stale request), every write
// that changes what the proxy and the content filter enforce is announced by
// the daemon itself.
TEST_F(DaemonServiceTest, EveryWriteOfWhatIsEnforcedIsAnnounced) {
    using N = DarwinNotificationCenter::Name;
    struct Write {
        const char* notification;
        std::function<void(P::OutcomeReply)> call;
    };
    const std::vector<Write> writes = {
        {N::filteringStateChanged, [&](auto r) { service->setFilteringEnabled(true, false, std::nullopt, r); }},
        {N::categoriesChanged, [&](auto r) { service->setEnabledCategories({"gambling"}, "custom", std::nullopt, r); }},
        {N::userListsChanged, [&](auto r) { service->setUserBlocklist({"blocked.example"}, std::nullopt, r); }},
        {N::userListsChanged, [&](auto r) { service->setUserAllowlist({"allowed.example"}, std::nullopt, r); }},
        {N::exceptionsChanged, [&](auto r) { service->setExceptionBundle("meta-login", false, true, std::nullopt, r); }},
        {N::appRulesChanged, [&](auto r) { service->setAppRule("/usr/bin/app", "blockAll", std::nullopt, r); }},
        {N::loggingLevelChanged, [&](auto r) { service->setLoggingLevel(1, r); }},
        {N::blocklistUpdated, [&](auto r) { service->setBlocklistFormatVersion(4, r); }},
    };
    PostCounter posts(notifications);
    for (const auto& write : writes) {
        SCOPED_TRACE(write.notification);
        // Waiting in each round matters for the two list writes: the first post is in before the
        // second count is taken, so it cannot pass for the second.
        const int before = posts.of(write.notification);
        EXPECT_EQ(outcome(write.call), Outcome(true, std::nullopt));
        EXPECT_TRUE(posts.cameAfter(write.notification, before));
    }
    // A restarted daemon announces everything once.
    std::map<std::string, int> before;
    // Counts are taken after the writes, to be passed by the posts of the restart. The center and
    // its observers are kept by restart(), which replaces the service and the limiter.
    for (const char* name : DarwinNotificationCenter::allNames) before[name] = posts.of(name);
    restart();
    service->announceSettings();
    for (const auto& write : writes) EXPECT_TRUE(posts.cameAfter(write.notification, before[write.notification]));
}

// Every change of the parental lock is announced, whichever client made it,
// so that an open application follows.
TEST_F(DaemonServiceTest, ParentalLockChangesAreAnnounced) {
    const char* name = DarwinNotificationCenter::Name::parentalControlChanged;
    PostCounter posts(notifications);
    struct Step {
        const char* what;
        std::function<Outcome()> call;
        // Also the expected success of the call: steps that are refused are the ones without an
        // announcement.
        bool announced;
    };
    auto lockState = [&](bool locked) {
        // locked is copied, because the returned function is run after this call has ended and its
        // parameter is gone.
        return [&, locked] { return outcome([&](auto r) { service->setParentalLockState(locked, r); }); };
    };
    // The steps run in this order on one service and rely on it: there is nothing to lock before
    // enabling, enabling locks, and the first unlock is refused because no PIN was validated.
    const std::vector<Step> steps = {
        {"lock while off", lockState(true), false},
        {"enable", [&] { return outcome([&](auto r) { service->enableParentalControl("1234", r); }); }, true},
        {"unlock without a PIN", lockState(false), false},
        {"unlock", [&] { return validate("1234") ? unlock() : Outcome(false, "not validated"); }, true},
        {"lock", lockState(true), true},
        {"disable with a wrong PIN", [&] { return outcome([&](auto r) { service->disableParentalControl("0000", r); }); },
         false},
        {"disable", [&] { return outcome([&](auto r) { service->disableParentalControl("1234", r); }); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = posts.of(name);
        EXPECT_EQ(step.call().first, step.announced);
        if (step.announced) {
            EXPECT_TRUE(posts.cameAfter(name, before));
        }
    }
    // A restarted daemon announces the lock with the rest.
    const int before = posts.of(name);
    // Parental control was disabled by the last step, and the lock is announced even so.
    restart();
    service->announceSettings();
    EXPECT_TRUE(posts.cameAfter(name, before));
}

// The daemon's record follows the switch and the categories of config.json,
// whoever changed them, so that it can stand in for a damaged file.
TEST_F(DaemonServiceTest, TheDaemonsRecordFollowsFilteringAndCategories) {
    ASSERT_EQ(outcome([&](auto r) { service->setFilteringEnabled(true, false, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    ASSERT_EQ(outcome([&](auto r) { service->setEnabledCategories({"gambling", "adultContent"}, "strict", std::nullopt, r); }),
              Outcome(true, std::nullopt));
    EXPECT_TRUE(stored().filteringEnabled);
    // Sent as gambling, adultContent and recorded in sorted order.
    EXPECT_EQ(stored().enabledCategories, (std::vector<std::string>{"adultContent", "gambling"}));
    EXPECT_EQ(stored().activePresetId, "strict");

    // Another writer (the helper while the daemon was away) switched it off.
    SharedConfig other(support, captured.logger);
    // Writes config.json past the service, and without a notification center, so the record is out
    // of step until reconcileSharedConfig() brings it back in line.
    other.disableFiltering(true);
    service->reconcileSharedConfig();
    EXPECT_FALSE(stored().filteringEnabled);
    EXPECT_EQ(stored().enabledCategories, (std::vector<std::string>{"adultContent", "gambling"}));
}

TEST_F(DaemonServiceTest, ADamagedSharedConfigIsRepairedAndAnnounced) {
    using N = DarwinNotificationCenter::Name;
    // The record has to hold something to repair from, so the switch and the category are set
    // through the service first.
    ASSERT_EQ(outcome([&](auto r) { service->setFilteringEnabled(true, false, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    ASSERT_EQ(outcome([&](auto r) { service->setEnabledCategories({"gambling"}, std::nullopt, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    PostCounter posts(notifications);
    const int filteringBefore = posts.of(N::filteringStateChanged);
    const int categoriesBefore = posts.of(N::categoriesChanged);
    // Valid JSON, but enabledCategories is a number where a list belongs, and that makes the whole
    // file count as damaged. Its false for filteringEnabled is not taken over: the repair brings
    // back true from the daemon's record.
    writeFile(support / "config.json", R"({"filteringEnabled": false, "enabledCategories": 3})");
    service->reconcileSharedConfig();
    // A fresh instance reading from the file, so that the values cannot come from what
    // sharedConfig keeps in memory.
    auto repaired = SharedConfig(support, captured.logger).reloadFromFile();
    ASSERT_TRUE(repaired);
    EXPECT_TRUE(repaired->filteringEnabled);
    EXPECT_EQ(repaired->enabledCategoryKeys, std::set<std::string>{"gambling"});
    EXPECT_TRUE(posts.cameAfter(N::filteringStateChanged, filteringBefore));
    EXPECT_TRUE(posts.cameAfter(N::categoriesChanged, categoriesBefore));
    EXPECT_TRUE(captured.sink->contains("config.json was damaged and has been repaired"));
    bool keptAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(support)) {
        // What follows the prefix is not fixed here, so the folder is searched. The damaged text
        // has to be kept to the byte.
        if (entry.path().filename().string().starts_with("config.json.corrupt-")) {
            keptAside = readFile(entry.path()) == R"({"filteringEnabled": false, "enabledCategories": 3})";
        }
    }
    EXPECT_TRUE(keptAside);
    // The record still says on: the repair changed nothing there.
    EXPECT_TRUE(stored().filteringEnabled);
}

// When daemon-config.json, its copy and the lock's third copy are all lost,
// parental control stays on and locked: nothing guarded goes through until a
// PIN is set again, which locks.
TEST_F(DaemonServiceTest, AParentalLockWhosePinWasLostRefusesChangesUntilTheOneIsSetAgain) {
    enableParentalControl("1234");
    // Cut-off JSON in all three places where the lock is kept, so no copy can fill in for another.
    for (const char* name : {"daemon-config.json", "daemon-config.json.bak", "parental-lock.json"}) {
        writeFile(support / name, "{\"isParentalLocked\": ");
    }
    EXPECT_TRUE(flag([&](auto r) { service->isParentalControlEnabled(r); }));
    EXPECT_TRUE(flag([&](auto r) { service->getParentalLockState(r); }));
    for (const auto& setter : guardedSetters()) {
        SCOPED_TRACE(setter.name);
        // The PIN that was right before gets the locked text and not 'Invalid PIN': with its hash
        // gone there is nothing to compare it with.
        EXPECT_EQ(outcome([&](auto r) { setter.call(*service, "1234", r); }), Outcome(false, lockedText));
    }
    EXPECT_FALSE(validate("1234"));
    EXPECT_TRUE(captured.sink->contains("parental control stays on and locked"));
    // Parental control counts as on, yet enabling is accepted here, unlike in the test where a PIN
    // is stored. It is the way out of this state, and the settings stay locked, now under the new
    // PIN.
    enableParentalControl("5678");
    EXPECT_TRUE(flag([&](auto r) { service->getParentalLockState(r); }));
    EXPECT_TRUE(validate("5678"));
    // Set again, the PIN is replaced only with the current one.
    EXPECT_EQ(outcome([&](auto r) { service->enableParentalControl("9999", r); }), Outcome(false, invalidPin));
}
