// Switching parental control on and off, the PIN and the lock state.
// Through DaemonService, as every connection reaches them.

#include "DaemonServiceFixture.h"

namespace {

struct ParentalControlTest : DaemonServiceFixture {};

}  // namespace

TEST_F(ParentalControlTest, UnlockingNeedsAPinValidatedWithinTheLastMinute) {
    // With parental control off, unlocking is refused for that reason, not for the missing PIN.
    EXPECT_EQ(unlock(), Outcome(false, "Parental control is not enabled"));
    enableParentalControl("1234");
    EXPECT_EQ(unlock(), Outcome(false, "PIN is required for this operation"));

    ASSERT_TRUE(validate("1234"));
    // Time comes from the fixture's clock, so moving clock.now ages the validation without
    // sleeping. 61 s is just past the one-minute window, and the 59 s further down is just inside
    // it.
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
    // The validation from before is still less than a minute old by the clock, so this refusal
    // shows that the successful unlock used it up.
    EXPECT_EQ(unlock(), Outcome(false, "PIN is required for this operation"));
    EXPECT_TRUE(stored().isParentalLocked);
}

TEST_F(ParentalControlTest, EnablingTwiceDoesNotReplaceThePin) {
    // An empty PIN gets the general input error, not the text about 4 to 8 digits that other
    // malformed PINs get.
    EXPECT_EQ(outcome([&](auto r) { service->enableParentalControl("", r); }),
              Outcome(false, "Invalid input provided"));
    enableParentalControl("1234");
    DaemonConfig first = stored();
    // Once a PIN exists, enabling again is answered as a PIN check: "9999" is well formed but is
    // not the current PIN. The stored hash is compared as well, so that a refused call which still
    // wrote something would be noticed.
    EXPECT_EQ(outcome([&](auto r) { service->enableParentalControl("9999", r); }), Outcome(false, invalidPin));
    EXPECT_EQ(stored().parentalControlPinHash, first.parentalControlPinHash);
    EXPECT_TRUE(validate("1234"));
}

TEST_F(ParentalControlTest, EnablingAgainAfterAnUnlockAndDisableLocks) {
    enableParentalControl("1234");
    ASSERT_TRUE(validate("1234"));
    ASSERT_EQ(unlock(), Outcome(true, std::nullopt));
    // Disabling keeps the stored lock flag as it is, so the next enable starts from an unlocked
    // record. It has to set the flag itself and cannot rely on a value left over from before.
    ASSERT_FALSE(stored().isParentalLocked);
    ASSERT_EQ(outcome([&](auto r) { service->disableParentalControl("1234", r); }), Outcome(true, std::nullopt));
    enableParentalControl("5678");
    EXPECT_TRUE(stored().isParentalLocked);
    EXPECT_TRUE(flag([&](auto reply) { service->getParentalLockState(reply); }));
    // The lock must also take effect on a guarded setter called without a PIN, not just show in
    // the reported state.
    EXPECT_EQ(outcome([&](auto r) { service->setUserAllowlist({"a.example"}, std::nullopt, r); }),
              Outcome(false, "Settings are locked. Unlock parental controls to make changes."));
}

TEST_F(ParentalControlTest, ChangingAndRemovingThePinNeedTheCurrentOne) {
    // Nothing has been enabled yet, so there is no PIN that "1234" could match, and disabling
    // reports a wrong PIN instead of succeeding as a no-op.
    EXPECT_EQ(outcome([&](auto r) { service->disableParentalControl("1234", r); }), Outcome(false, invalidPin));
    enableParentalControl("1234");
    EXPECT_EQ(outcome([&](auto r) { service->changePin("0000", "5678", r); }), Outcome(false, invalidPin));
    // The current PIN is right here, so the refusal comes from the empty new one. The change that
    // follows still accepts "1234", which shows that neither refused call altered it.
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
    // The lock state is true although parental control is off, so this answer alone does not tell
    // a client whether parental control is on.
    EXPECT_TRUE(flag([&](auto reply) { service->getParentalLockState(reply); }));
    EXPECT_FALSE(validate("5678"));
}

TEST_F(ParentalControlTest, ValidatePinIsFalseWhileParentalControlIsOffEvenWithAStoredHash) {
    // The record is put together by hand because disabling through the service clears hash and
    // salt, so that path cannot leave a hash behind with parental control off.
    DaemonConfig config = DaemonConfig::defaults();
    auto hashed = auth.hashPin("1234");
    config.parentalControlPinHash = hashed.hash;
    config.parentalControlSalt = hashed.salt;
    ASSERT_TRUE(configService.saveConfig(config));
    EXPECT_FALSE(validate("1234"));
    // The refused check is not counted as a wrong PIN, so calls made while parental control is off
    // do not bring the caller closer to a pause. The nullopt key is the count for callers without
    // a known account.
    EXPECT_EQ(attempts->failedAttempts(std::nullopt), 0);
}

TEST_F(ParentalControlTest, NewPinsAreFourToEightDigits) {
    const std::string formText = "The PIN must be 4 to 8 digits.";
    // Covers one digit too few and one too many, a letter, inner and leading spaces, and digits
    // outside ASCII. In the last entry the literal is split so that \0 is not read together with
    // 34 as one octal escape, and the length 5 keeps the bytes after the NUL, which a plain C
    // string would drop.
    const std::vector<std::string> malformed = {"123", "123456789", "12a4", "12 34", " 1234", "abcd",
                                                "\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94",  // full-width digits
                                                std::string("12\0" "34", 5)};
    for (const auto& pin : malformed) {
        EXPECT_EQ(outcome([&](auto r) { service->enableParentalControl(pin, r); }), Outcome(false, formText))
            << "enable " << pin;
    }
    // After all the refusals parental control must still be off, so a malformed PIN may not leave
    // it half enabled.
    EXPECT_FALSE(flag([&](auto reply) { service->isParentalControlEnabled(reply); }));
    // Four digits is the shortest accepted form, and the leading zero shows that a PIN is text:
    // read as a number, "0123" would shrink to three digits.
    enableParentalControl("0123");
    for (const auto& pin : malformed) {
        EXPECT_EQ(outcome([&](auto r) { service->changePin("0123", pin, r); }), Outcome(false, formText))
            << "change to " << pin;
    }
    EXPECT_TRUE(validate("0123"));
    // Eight digits is the longest accepted form; the nine-digit entry above is refused.
    EXPECT_EQ(outcome([&](auto r) { service->changePin("0123", "12345678", r); }), Outcome(true, std::nullopt));
    EXPECT_TRUE(validate("12345678"));
    // The current PIN is checked first: a wrong one says nothing about the new one's form.
    EXPECT_EQ(outcome([&](auto r) { service->changePin("0000", "1", r); }), Outcome(false, invalidPin));
}

// Every change of the parental lock is announced, whichever client made it,
// so that an open application follows.
TEST_F(ParentalControlTest, ParentalLockChangesAreAnnounced) {
    const char* name = DarwinNotificationCenter::Name::parentalControlChanged;
    PostCounter posts(notifications);
    // The field announced serves twice: it is the success expected from the call and says whether
    // a notification must follow. A step that changes the lock therefore has to both succeed and
    // be announced.
    struct Step {
        const char* what;
        std::function<Outcome()> call;
        bool announced;
    };
    // The returned callable outlives this call, so locked is captured by value; a reference to the
    // parameter would dangle by the time the step runs.
    auto lockState = [&](bool locked) {
        return [&, locked] { return outcome([&](auto r) { service->setParentalLockState(locked, r); }); };
    };
    // The steps run in order and each starts from the state the previous one left. Locking fails
    // at first because nothing is enabled, unlocking needs the validation made within its own
    // step, and the final disable works while locked because it brings the right PIN.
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
        // Counted before the call, so that a notification from an earlier step cannot satisfy the
        // wait for this one.
        const int before = posts.of(name);
        EXPECT_EQ(step.call().first, step.announced);
        if (step.announced) {
            EXPECT_TRUE(posts.cameAfter(name, before));
        }
    }
    // A restarted daemon announces the lock with the rest.
    const int before = posts.of(name);
    restart();
    service->announceSettings();
    EXPECT_TRUE(posts.cameAfter(name, before));
}

// When daemon-config.json, its copy and the lock's third copy are all lost,
// parental control stays on and locked: nothing guarded goes through, and no
// client may take the lock over with a PIN of its own (nor remove or change
// it) until an administrator has reset it; a PIN set after that locks.
TEST_F(ParentalControlTest, AParentalLockWhosePinWasLostRefusesChangesAndNewPinsUntilReset) {
    enableParentalControl("1234");
    // The text breaks off after the key, so it is not valid JSON and none of the three files
    // yields a PIN.
    for (const char* name : {"daemon-config.json", "daemon-config.json.bak", "parental-lock.json"}) {
        writeFile(support / name, "{\"isParentalLocked\": ");
    }
    EXPECT_TRUE(flag([&](auto r) { service->isParentalControlEnabled(r); }));
    EXPECT_TRUE(flag([&](auto r) { service->getParentalLockState(r); }));
    // Even the PIN that was right before the loss gets the locked text, not the wrong-PIN text,
    // since there is no hash left to compare it with.
    for (const auto& setter : guardedSetters()) {
        SCOPED_TRACE(setter.name);
        EXPECT_EQ(outcome([&](auto r) { setter.call(*service, "1234", r); }), Outcome(false, lockedText));
    }
    EXPECT_FALSE(validate("1234"));
    EXPECT_TRUE(captured.sink->contains("parental control stays on and locked"));
    // Enabling, disabling and changing the PIN share this answer, so a client can tell a lost PIN
    // from a mistyped one.
    const Outcome adminOnly(false, DaemonService::pinLostText);
    EXPECT_EQ(outcome([&](auto r) { service->enableParentalControl("5678", r); }), adminOnly);
    EXPECT_EQ(outcome([&](auto r) { service->disableParentalControl("1234", r); }), adminOnly);
    EXPECT_EQ(outcome([&](auto r) { service->changePin("1234", "5678", r); }), adminOnly);
    // "5678" was just refused as a new PIN. Trying it for validation, and then on every guarded
    // setter, shows that the refusal did not store it after all.
    EXPECT_FALSE(validate("5678"));
    EXPECT_FALSE(unlock().first);
    for (const auto& setter : guardedSetters()) {
        SCOPED_TRACE(setter.name + " after the refused PIN");
        EXPECT_EQ(outcome([&](auto r) { setter.call(*service, "5678", r); }), Outcome(false, lockedText));
    }
    EXPECT_TRUE(flag([&](auto r) { service->isParentalControlEnabled(r); }));
    EXPECT_TRUE(flag([&](auto r) { service->getParentalLockState(r); }));
    EXPECT_TRUE(captured.sink->contains("parental control is on without a readable PIN"));

    // What the administrator's reset leaves: the record with parental control off.
    DaemonConfig reset = configService.loadConfig();
    // Clearing this one flag is enough to leave the lost-PIN state: the enable that follows is
    // accepted like a first one and turns the lock on.
    reset.parentalControlEnabled = false;
    ASSERT_TRUE(configService.saveConfig(reset));
    enableParentalControl("5678");
    EXPECT_TRUE(flag([&](auto r) { service->getParentalLockState(r); }));
    EXPECT_TRUE(validate("5678"));
    // Set again, the PIN is replaced only with the current one.
    EXPECT_EQ(outcome([&](auto r) { service->enableParentalControl("9999", r); }), Outcome(false, invalidPin));
}
