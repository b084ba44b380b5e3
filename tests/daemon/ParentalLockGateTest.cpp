// The lock gate in front of every guarded change, and the PIN checks behind it.
// Through DaemonService, as every connection reaches them.

#include "DaemonServiceFixture.h"

namespace {

struct ParentalLockGateTest : DaemonServiceFixture {};

}  // namespace

TEST_F(ParentalLockGateTest, LockedSettersNeedTheRightPinInTheirPinArgument) {
    enableParentalControl("1234");
    ASSERT_TRUE(flag([&](auto reply) { service->getParentalLockState(reply); }));
    for (const auto& setter : guardedSetters()) {
        SCOPED_TRACE(setter.name);
        // Setters write to different places, some to the daemon's configuration and some to the
        // shared one, so both are captured and compared to show that a refused call changed
        // neither.
        std::string before = readFile(configService.configPath());
        auto sharedBefore = sharedConfig.reload();
        // A missing and an empty PIN both count as no PIN and get the locked text; only a PIN that
        // was really given is answered as wrong.
        EXPECT_EQ(outcome([&](auto r) { setter.call(*service, std::nullopt, r); }), Outcome(false, lockedText));
        EXPECT_EQ(outcome([&](auto r) { setter.call(*service, "", r); }), Outcome(false, lockedText));
        EXPECT_EQ(outcome([&](auto r) { setter.call(*service, "4321", r); }), Outcome(false, invalidPin));
        EXPECT_EQ(readFile(configService.configPath()), before);
        EXPECT_EQ(sharedConfig.reload(), sharedBefore);
        // The right PIN lets this single call through and leaves the lock on: the next round again
        // expects the locked text when no PIN is given.
        EXPECT_EQ(outcome([&](auto r) { setter.call(*service, "1234", r); }), Outcome(true, std::nullopt));
    }
    EXPECT_TRUE(captured.sink->contains(LogLevel::info, "Operation rejected: parental controls are locked"));
    // The accepted calls must have taken effect, so the values are read back: the lists from the
    // daemon's record, filtering and categories from the shared configuration.
    DaemonConfig config = stored();
    EXPECT_EQ(config.userAllowlist, std::vector<std::string>{"allowed.example"});
    EXPECT_EQ(config.userBlocklist, std::vector<std::string>{"blocked.example"});
    EXPECT_EQ(config.exceptionBundlesOptedOut, std::vector<std::string>{"meta-login"});
    auto shared = sharedConfig.reload();
    EXPECT_TRUE(shared.filteringEnabled);
    EXPECT_EQ(shared.enabledCategoryKeys, std::set<std::string>{"adultContent"});
}

TEST_F(ParentalLockGateTest, SettersGoThroughWithoutPinWhileUnlockedOrOff) {
    // The first pass runs with parental control never enabled, the second with it enabled but
    // unlocked. Neither passes a PIN, so a gate that looked only at whether parental control is on
    // would fail the second.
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

TEST_F(ParentalLockGateTest, WrongPinsPauseTheCallersPinChecksAndThePauseSurvivesARestart) {
    enableParentalControl("1234");
    // The fifth wrong PIN starts a 30 s pause. The restart comes before anything else is checked,
    // so the count and the pause have to be read back from storage.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(validate("0000"));
    restart();
    EXPECT_FALSE(validate("1234"));  // right PIN, but checks are paused
    const std::string paused = "Too many incorrect PIN attempts. Try again in 30 seconds.";
    // The pause covers the PIN argument of a setter, disabling and changing as well as plain
    // validation, and each reports it with the same text.
    EXPECT_EQ(outcome([&](auto r) { service->setUserAllowlist({"a.example"}, "1234", r); }), Outcome(false, paused));
    EXPECT_EQ(outcome([&](auto r) { service->disableParentalControl("1234", r); }), Outcome(false, paused));
    EXPECT_EQ(outcome([&](auto r) { service->changePin("1234", "5678", r); }), Outcome(false, paused));

    // At exactly 30 s checks run again, so this wrong PIN is really compared and becomes the
    // sixth. The new pause is 60 s: the right PIN still fails after 59 s and passes one second
    // later, which also clears the count.
    clock.now += 30s;
    EXPECT_FALSE(validate("0000"));  // the sixth wrong PIN doubles the pause
    clock.now += 59s;
    EXPECT_FALSE(validate("1234"));
    clock.now += 1s;
    EXPECT_TRUE(validate("1234"));
    EXPECT_EQ(attempts->failedAttempts(std::nullopt), 0);
}

// Each calling account has its own count: the child's wrong PINs pause the
// child's checks, the parent's account is checked at once, on any connection.
TEST_F(ParentalLockGateTest, WrongPinsOfOneAccountHoldUpNoOther) {
    enableParentalControl("1234");
    const std::string paused = "Too many incorrect PIN attempts. Try again in 30 seconds.";
    {
        // The first number identifies the connection, the second the calling account. The scope
        // applies to the calls made until the block ends, so the parent's calls below run under
        // their own identity.
        P::CallScope child({1, 1001});
        for (int i = 0; i < 5; ++i) EXPECT_FALSE(validate("0000"));
        EXPECT_FALSE(validate("1234"));
        EXPECT_EQ(outcome([&](auto r) { service->setUserAllowlist({"a.example"}, "1234", r); }), Outcome(false, paused));
    }
    {
        P::CallScope parent({2, 1000});
        EXPECT_EQ(outcome([&](auto r) { service->setUserAllowlist({"a.example"}, "1234", r); }),
                  Outcome(true, std::nullopt));
        EXPECT_TRUE(validate("1234"));
    }
    P::CallScope childAgain({3, 1001});
    EXPECT_FALSE(validate("1234")) << "a new connection of the child's account is paused too";
    // Still 5 although three more checks came in during the pause: a check refused because of the
    // pause is not counted as another wrong PIN.
    EXPECT_EQ(attempts->failedAttempts(1001), 5);
    EXPECT_EQ(attempts->failedAttempts(1000), 0);
}

// Writes without a PIN argument are refused outright while locked and go
// through once unlocked.
TEST_F(ParentalLockGateTest, WritesWithoutAPinArgumentAreRefusedWhileLocked) {
    struct Write {
        std::string name;
        std::function<void(P::OutcomeReply)> call;
    };
    // The order matters for the final checks: versions 3 and 4 are both written, so 4 remains.
    // Level 2 reads back as verbose, and a poll interval of 0 is an accepted value that is stored
    // as given.
    const std::vector<Write> writes = {
        {"setBlocklistFormatVersion 3", [&](auto r) { service->setBlocklistFormatVersion(3, r); }},
        {"setBlocklistFormatVersion 4", [&](auto r) { service->setBlocklistFormatVersion(4, r); }},
        {"setLoggingLevel", [&](auto r) { service->setLoggingLevel(2, r); }},
        {"setBandwidthPollInterval", [&](auto r) { service->setBandwidthPollInterval(0, r); }},
    };
    enableParentalControl("1234");
    const auto before = sharedConfig.reload();
    const auto daemonBefore = stored();
    for (const auto& write : writes) {
        EXPECT_EQ(outcome(write.call), Outcome(false, lockedText)) << write.name;
    }
    EXPECT_EQ(sharedConfig.reload(), before);
    EXPECT_EQ(stored(), daemonBefore);
    EXPECT_TRUE(captured.sink->contains(LogLevel::info, "Operation rejected: parental controls are locked"));
    // Unlike a PIN passed to a setter, one unlock opens the gate for all the writes that follow,
    // until the lock is set again.
    ASSERT_TRUE(validate("1234"));
    ASSERT_EQ(unlock(), Outcome(true, std::nullopt));
    for (const auto& write : writes) {
        EXPECT_EQ(outcome(write.call), Outcome(true, std::nullopt)) << write.name;
    }
    EXPECT_EQ(sharedConfig.reload().blocklistFormatVersion, 4);
    EXPECT_EQ(sharedConfig.reload().loggingLevel, ferrow::shared::LoggingLevel::verbose);
    EXPECT_EQ(stored().bandwidthPollIntervalSeconds, 0);
}

TEST_F(ParentalLockGateTest, UnlockWindowBelongsToTheConnectionThatValidated) {
    enableParentalControl("1234");
    {
        // No account is given, so the connections differ only in their number. Connection 1 can
        // still unlock after its scope was closed and opened again, so the validation is tied to
        // that number and not to the scope object.
        P::CallScope first({1, std::nullopt});
        ASSERT_TRUE(validate("1234"));
    }
    {
        P::CallScope second({2, std::nullopt});
        EXPECT_EQ(unlock(), Outcome(false, "PIN is required for this operation"));
    }
    {
        P::CallScope first({1, std::nullopt});
        EXPECT_EQ(unlock(), Outcome(true, std::nullopt));
    }
    // The uninstall clean-up is gated the same way while locked.
    ASSERT_EQ(outcome([&](auto r) { service->setParentalLockState(true, r); }), Outcome(true, std::nullopt));
    P::CallScope third({3, std::nullopt});
    EXPECT_EQ(outcome([&](auto r) { service->performUninstallCleanup(1, "/opt/ferrow", r); }), Outcome(false, lockedText));
    // The lock is on for both calls, yet this one reports invalid input: an unacceptable first
    // argument is refused before the lock is considered.
    EXPECT_EQ(outcome([&](auto r) { service->performUninstallCleanup(3, "/opt/ferrow", r); }),
              Outcome(false, "Invalid input provided"));
}

TEST_F(ParentalLockGateTest, AMalformedPinFailsValidationLikeAnyWrongPin) {
    enableParentalControl("1234");
    EXPECT_FALSE(validate("12a4"));
    EXPECT_FALSE(validate(""));
    // Both the malformed and the empty PIN count as wrong attempts, so they lead to a pause like
    // any others.
    EXPECT_EQ(attempts->failedAttempts(std::nullopt), 2);
    EXPECT_EQ(outcome([&](auto r) { service->disableParentalControl("x", r); }), Outcome(false, invalidPin));

    // A PIN stored before the rule still unlocks and may be replaced.
    DaemonConfig config = stored();
    // Hashed and saved directly, because the service would refuse "secret" as a new PIN. Only new
    // PINs are held to the digit rule; the current one is just compared with the stored hash.
    auto hashed = auth.hashPin("secret");
    config.parentalControlPinHash = hashed.hash;
    config.parentalControlSalt = hashed.salt;
    ASSERT_TRUE(configService.saveConfig(config));
    EXPECT_TRUE(validate("secret"));
    EXPECT_EQ(outcome([&](auto r) { service->changePin("secret", "2468", r); }), Outcome(true, std::nullopt));
}
