/*
 * Drives the PIN forms, the unlock pad and the lock manager with a fake daemon and a clock moved
 * by hand. Submitting a form puts a call in the fake's queue, and answering it there runs the
 * completion, which updates the form and the manager at once. State is therefore checked right
 * after each step, without waiting on an event loop. The later tests take the manager mostly by
 * itself: what it reads from cached preferences, when it loads again, and which states it
 * announces on the way.
 */
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/core/foundation/ManualClock.h"
#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/parental/PinChangeModel.h"
#include "app/core/parental/PinInput.h"
#include "app/core/parental/PinRemovalModel.h"
#include "app/core/parental/PinSetupModel.h"
#include "app/core/parental/UnlockPadModel.h"
#include "app/core/parental/ParentalLockActions.h"
#include "core/parental/FakeParentalDaemon.h"
#include "shared/DarwinNotificationCenter.h"
#include "support/BlocklistWorld.h"
#include "support/GermanTexts.h"
#include "support/TempPreferences.h"

namespace ferrow::app {
namespace {

using namespace std::chrono_literals;
using test::FakeParentalDaemon;

// The digits 1 to 4 in another script, which must come out as ASCII "1234".
const QString arabicIndic1234 = QString::fromUtf8("\u0661\u0662\u0663\u0664");

TEST(PinFormsTest, FilterKeepsDecimalDigitsAsAscii) {
    struct Case {
        QString input;
        // Cuts the result after filtering; none leaves it at full length. Ten digits with the form
        // limit give "12345678", so that limit is 8.
        std::optional<int> limit;
        QString expected;
    };
    // Decimal digits of other scripts are converted, while characters that merely carry a numeric
    // value, such as a fraction or a Roman numeral, are dropped. The digits outside the BMP take
    // two UTF-16 units each in a QString, so looking at single units would miss them.
    const std::vector<Case> cases = {
        {QStringLiteral("12a34"), std::nullopt, QStringLiteral("1234")},
        {QStringLiteral(" 1-2+3.4 "), std::nullopt, QStringLiteral("1234")},
        {arabicIndic1234, std::nullopt, QStringLiteral("1234")},
        {QString::fromUtf8("\u0967\u0968\u0969\u096A"), std::nullopt, QStringLiteral("1234")},  // Devanagari
        {QString::fromUtf8("\U0001D7CF\U0001D7D0"), std::nullopt, QStringLiteral("12")},  // outside the BMP
        {QString::fromUtf8("12\u00BD34"), std::nullopt, QStringLiteral("1234")},           // a fraction
        {QString::fromUtf8("\u2160\u00B2\u2460"), std::nullopt, QString()},               // numerals, superscripts
        {QStringLiteral("1234567890"), PinInput::maxFormLength, QStringLiteral("12345678")},
        {QStringLiteral("1234567890"), std::nullopt, QStringLiteral("1234567890")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PinInput::filter(c.input, c.limit), c.expected) << c.input.toStdString();
    }
}

// Shared by the form and manager tests through the aliases below. The manager uses the preferences
// and the fake's callbacks, so it is declared last and destroyed first.
struct PinFormsFixture : ::testing::Test {
    test::TempPreferences prefs;
    FakeParentalDaemon daemon;
    ManualClock clock;
    std::unique_ptr<DaemonParentalLockManager> manager;

    void SetUp() override {
        // The closing false keeps the manager from loading on construction. The fake's queue
        // starts empty, and the tests can count calls from zero.
        manager = std::make_unique<DaemonParentalLockManager>(daemon.parental(), *prefs.preferences, prefs.log.logger,
                                                              false);
    }
};

using PinSetupTest = PinFormsFixture;

TEST_F(PinSetupTest, PastedDigitsAreFilteredAndCutInEveryForm) {
    // Ten digits, two more than the forms accept, so each setter has something to cut.
    const QString pasted = QStringLiteral("1234567890");
    PinSetupModel setup(daemon.parental(), *manager);
    setup.setPin(pasted);
    setup.setConfirmPin(pasted);
    EXPECT_EQ(setup.pin(), QStringLiteral("12345678"));
    EXPECT_EQ(setup.confirmPin(), QStringLiteral("12345678"));
    PinChangeModel change(daemon.parental(), clock);
    change.setCurrentPin(pasted);
    change.setNewPin(pasted);
    change.setConfirmPin(pasted);
    EXPECT_EQ(change.currentPin(), QStringLiteral("12345678"));
    EXPECT_EQ(change.newPin(), QStringLiteral("12345678"));
    EXPECT_EQ(change.confirmPin(), QStringLiteral("12345678"));
    PinRemovalModel removal(daemon.parental(), *manager);
    removal.setPin(pasted);
    EXPECT_EQ(removal.pin(), QStringLiteral("12345678"));
    UnlockPadModel pad(*manager, clock);
    pad.setPin(pasted);
    // The pad filters but does not cut: all ten digits stay, where the forms above kept eight.
    EXPECT_EQ(pad.pin(), pasted);
    // Four digits of another script followed by a fraction: the digits are converted and the
    // fraction is dropped, so the pad applies the same filter as the forms.
    pad.setPin(arabicIndic1234 + QString::fromUtf8("\u00BD"));
    EXPECT_EQ(pad.pin(), QStringLiteral("1234"));
}

TEST_F(PinSetupTest, ChecklistAndFieldStates) {
    struct Case {
        const char* pin;
        const char* confirm;
        FieldState pinState;
        FieldState confirmState;
        // These are the checklist's expected answers. The upper limit counts as met only once the
        // lower one is: "123" expects false for both, "1234" true for both. Two empty fields do
        // not count as matching.
        bool atLeast4, atMost8, match, canSubmit;
    };
    const FieldState normal = FieldState::normal(), ok = FieldState::success();
    const FieldState tooShort = FieldState::error(QStringLiteral("PIN must be 4-8 digits"));
    const FieldState mismatch = FieldState::error(QStringLiteral("PINs don't match"));
    // A PIN is judged as soon as it has a digit, the confirmation only from four digits on. Under
    // "1234", the entry "12" is still normal, while "1235" and "12345" are mismatches. "123" twice
    // does match in the checklist, yet its confirmation stays normal and nothing can be submitted.
    const std::vector<Case> cases = {
        {"", "", normal, normal, false, false, false, false},
        {"123", "", tooShort, normal, false, false, false, false},
        {"123", "123", tooShort, normal, false, false, true, false},
        {"1234", "12", ok, normal, true, true, false, false},
        {"1234", "1235", ok, mismatch, true, true, false, false},
        {"1234", "12345", ok, mismatch, true, true, false, false},
        {"1234", "1234", ok, ok, true, true, true, true},
        {"12345678", "12345678", ok, ok, true, true, true, true},
    };
    for (const Case& c : cases) {
        PinSetupModel setup(daemon.parental(), *manager);
        setup.setPin(QString::fromLatin1(c.pin));
        setup.setConfirmPin(QString::fromLatin1(c.confirm));
        SCOPED_TRACE(std::string(c.pin) + "/" + c.confirm);
        EXPECT_EQ(setup.pinState(), c.pinState);
        EXPECT_EQ(setup.confirmState(), c.confirmState);
        EXPECT_EQ(setup.hasMinimumLength(), c.atLeast4);
        EXPECT_EQ(setup.withinMaximumLength(), c.atMost8);
        // Holds in each row, the empty one included, because the setters have already dropped
        // whatever is not a digit.
        EXPECT_TRUE(setup.numbersOnly());
        EXPECT_EQ(setup.pinsMatch(), c.match);
        EXPECT_EQ(setup.canSubmit(), c.canSubmit);
    }
}

TEST_F(PinSetupTest, SuccessMarksTheManagerEnabledAndFailureKeepsTheDigits) {
    PinSetupModel setup(daemon.parental(), *manager);
    QSignalSpy succeeded(&setup, &PinSetupModel::succeeded);
    setup.setPin(QStringLiteral("2468"));
    setup.setConfirmPin(QStringLiteral("2468"));
    setup.submit();
    EXPECT_TRUE(setup.isLoading());
    setup.submit();  // busy: nothing more is sent
    ASSERT_EQ(daemon.pending.size(), 1u);
    // The PIN goes out once; the confirmation is compared in the form and not sent.
    EXPECT_EQ(daemon.pending.front().args, std::vector<QString>{QStringLiteral("2468")});
    // The daemon's own text reaches the banner unchanged, and the manager must not read as enabled
    // after a refusal.
    daemon.fail(DaemonClientError::operationFailed(QStringLiteral("Failed to write configuration")));
    EXPECT_EQ(setup.error(), QStringLiteral("Failed to write configuration"));
    EXPECT_FALSE(setup.isLoading());
    EXPECT_EQ(setup.pin(), QStringLiteral("2468"));
    EXPECT_FALSE(manager->isEnabled());
    // The field already holds these digits, so clearing the banner does not depend on the text
    // having changed.
    setup.setConfirmPin(QStringLiteral("2468"));  // any edit clears the banner
    EXPECT_TRUE(setup.error().isEmpty());

    // The digits were kept, so the same form can be sent again without typing.
    setup.submit();
    daemon.acknowledge();
    EXPECT_EQ(succeeded.count(), 1);
    // The acknowledgement alone switches the manager on, and on means locked from the start.
    EXPECT_TRUE(manager->isEnabled());
    EXPECT_TRUE(manager->isLocked());
    EXPECT_FALSE(setup.isLoading());
}

using PinChangeTest = PinFormsFixture;

TEST_F(PinChangeTest, FieldStates) {
    struct Case {
        const char* current;
        const char* next;
        const char* confirm;
        FieldState nextState;
        FieldState confirmState;
        bool canSubmit;
    };
    const FieldState normal = FieldState::normal(), ok = FieldState::success();
    const FieldState tooShort = FieldState::error(QStringLiteral("PIN must be 4-8 digits"));
    const FieldState same = FieldState::error(QStringLiteral("New PIN must be different"));
    const FieldState mismatch = FieldState::error(QStringLiteral("PINs don't match"));
    // Length is judged before equality with the current PIN: "123" over "123" is too short, and
    // only "1234" over "1234" is refused as the same. The confirmation is judged on its own, so it
    // can read as a success beside a refused new PIN, as in that second row. A current PIN that is
    // too short shows in neither state but still blocks submitting.
    const std::vector<Case> cases = {
        {"1234", "", "", normal, normal, false},
        {"1234", "123", "", tooShort, normal, false},  // equal prefix: still the length message
        {"123", "123", "", tooShort, normal, false},
        {"1234", "1234", "1234", same, ok, false},
        {"1234", "5678", "56", ok, normal, false},
        {"1234", "5678", "5679", ok, mismatch, false},
        {"1234", "567", "5678", tooShort, mismatch, false},
        {"1234", "56", "56", tooShort, normal, false},
        {"123", "5678", "5678", ok, ok, false},  // current PIN too short
        {"1234", "5678", "5678", ok, ok, true},
    };
    for (const Case& c : cases) {
        PinChangeModel change(daemon.parental(), clock);
        change.setCurrentPin(QString::fromLatin1(c.current));
        change.setNewPin(QString::fromLatin1(c.next));
        change.setConfirmPin(QString::fromLatin1(c.confirm));
        SCOPED_TRACE(std::string(c.current) + "/" + c.next + "/" + c.confirm);
        EXPECT_EQ(change.newPinState(), c.nextState);
        EXPECT_EQ(change.confirmState(), c.confirmState);
        EXPECT_EQ(change.canSubmit(), c.canSubmit);
    }
}

TEST_F(PinChangeTest, SuccessWaitsOneAndAHalfSecondsWithBackDisabled) {
    PinChangeModel change(daemon.parental(), clock);
    QSignalSpy succeeded(&change, &PinChangeModel::succeeded);
    change.setCurrentPin(QStringLiteral("1234"));
    change.setNewPin(QStringLiteral("5678"));
    change.setConfirmPin(QStringLiteral("5678"));
    change.submit();
    ASSERT_EQ(daemon.pending.size(), 1u);
    // The current PIN comes first, then the new one; swapping them would have the daemon check the
    // wrong one.
    EXPECT_EQ(daemon.pending.front().args, (std::vector<QString>{QStringLiteral("1234"), QStringLiteral("5678")}));
    daemon.acknowledge();
    EXPECT_TRUE(change.showSuccess());
    EXPECT_TRUE(change.isLoading());  // back, Escape and the button stay off
    // The two steps pin the delay from both sides: at 1499 ms nothing has been reported, and one
    // more millisecond makes 1500 and reports success.
    clock.advance(1499ms);
    EXPECT_EQ(succeeded.count(), 0);
    EXPECT_TRUE(change.isLoading());
    clock.advance(1ms);
    EXPECT_EQ(succeeded.count(), 1);
    EXPECT_FALSE(change.isLoading());
}

TEST_F(PinChangeTest, OnlyTheDaemonsInvalidPinReadsAsAWrongCurrentPin) {
    struct Case {
        DaemonClientError error;
        QString shown;
    };
    const QString pause = QStringLiteral("Too many incorrect PIN attempts. Try again in 30 seconds.");
    // Only the text "Invalid PIN" is reworded, because this form holds a current and a new PIN and
    // has to say which was wrong. The back-off, other refusals and connection errors pass through
    // as they are.
    const std::vector<Case> cases = {
        {DaemonClientError::operationFailed(QStringLiteral("Invalid PIN")), QStringLiteral("Invalid current PIN")},
        {DaemonClientError::operationFailed(pause), pause},
        {DaemonClientError::operationFailed(QStringLiteral("Failed to write configuration")),
         QStringLiteral("Failed to write configuration")},
        {DaemonClientError::connectionFailed(), QStringLiteral("Failed to connect to Ferrow daemon")},
    };
    for (const Case& c : cases) {
        // Each case gets a new form, so no error carries over, and answering the call leaves the
        // queue empty for the next round.
        PinChangeModel change(daemon.parental(), clock);
        change.setCurrentPin(QStringLiteral("1234"));
        change.setNewPin(QStringLiteral("5678"));
        change.setConfirmPin(QStringLiteral("5678"));
        change.submit();
        daemon.fail(c.error);
        EXPECT_EQ(change.error(), c.shown);
        EXPECT_FALSE(change.isLoading());
        EXPECT_EQ(change.newPin(), QStringLiteral("5678"));  // entries kept
    }
}

using PinRemovalTest = PinFormsFixture;

TEST_F(PinRemovalTest, FailuresShowTheirOwnTextAndEmptyTheField) {
    struct Case {
        DaemonClientError error;
        QString shown;
    };
    const QString pause = QStringLiteral("Too many incorrect PIN attempts. Try again in 60 seconds.");
    // A dropped reply gets a sentence around its reason, while the daemon's refusals are shown
    // word for word, "Invalid PIN" included, since this form has just one PIN to be wrong.
    const std::vector<Case> cases = {
        {DaemonClientError::operationFailed(QStringLiteral("Invalid PIN")), QStringLiteral("Invalid PIN")},
        {DaemonClientError::operationFailed(pause), pause},
        {DaemonClientError::connectionFailed(), QStringLiteral("Failed to connect to Ferrow daemon")},
        {DaemonClientError::replyDropped(QStringLiteral("no reply within 30 s")),
         QStringLiteral("The Ferrow daemon did not reply: no reply within 30 s")},
    };
    // The manager has to be on beforehand, or the check that a failure leaves it on would prove
    // nothing.
    manager->markEnabled();
    for (const Case& c : cases) {
        PinRemovalModel removal(daemon.parental(), *manager);
        // Counts over the whole round, so the single request expected below also shows that the
        // submit with too few digits asked for no focus.
        QSignalSpy focus(&removal, &PinRemovalModel::focusRequested);
        removal.setPin(QStringLiteral("123"));
        removal.submit();  // too short: nothing sent
        EXPECT_TRUE(daemon.pending.empty());
        removal.setPin(QStringLiteral("1234"));
        removal.submit();
        EXPECT_TRUE(removal.isDisabling());
        daemon.fail(c.error);
        EXPECT_EQ(removal.error(), c.shown);
        // The field is only marked as wrong; the text belongs to the form's error.
        EXPECT_EQ(removal.fieldState(), FieldState::error());
        EXPECT_TRUE(removal.pin().isEmpty());
        EXPECT_FALSE(removal.isDisabling());
        EXPECT_EQ(focus.count(), 1);
        EXPECT_TRUE(manager->isEnabled());
        // One digit is enough to clear the error, well before the PIN is long enough to send.
        removal.setPin(QStringLiteral("1"));
        EXPECT_TRUE(removal.error().isEmpty());
    }
    PinRemovalModel removal(daemon.parental(), *manager);
    removal.setPin(QStringLiteral("1234"));
    removal.submit();
    // A successful removal switches the manager off and drops the lock with it, so nothing stays
    // locked without parental control.
    daemon.acknowledge();
    EXPECT_FALSE(manager->isEnabled());
    EXPECT_FALSE(manager->isLocked());
}

using UnlockPadTest = PinFormsFixture;

TEST_F(UnlockPadTest, SuccessPlaysTheCheckMarkThenReports) {
    for (bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion);
        // The first round leaves the manager unlocked; marking it enabled locks it again for the
        // second.
        manager->markEnabled();
        UnlockPadModel pad(*manager, clock);
        pad.setReduceMotion(reduceMotion);
        QSignalSpy succeeded(&pad, &UnlockPadModel::succeeded);
        pad.setPin(QStringLiteral("123"));
        EXPECT_FALSE(pad.canSubmit());
        pad.submit();
        EXPECT_TRUE(daemon.pending.empty());
        pad.setPin(QStringLiteral("1234"));
        pad.submit();
        EXPECT_EQ(pad.fieldState(), FieldState::disabled());
        // The unlock is sent only once the PIN check has come back true, so the two replies must
        // be given in this order. Each is of the kind that the call at the front expects: a flag
        // first, then an acknowledgement.
        daemon.answer(true);  // validatePin
        daemon.acknowledge();  // setParentalLockState(false)
        EXPECT_FALSE(manager->isLocked());
        // With reduced motion there is no check mark to wait for, so success is reported together
        // with the acknowledgement.
        if (reduceMotion) {
            EXPECT_EQ(succeeded.count(), 1);
            EXPECT_FALSE(pad.showSuccess());
            continue;
        }
        EXPECT_TRUE(pad.showSuccess());
        EXPECT_EQ(pad.fieldState(), FieldState::success());
        // The pad stays closed to a second submit while the check mark plays.
        EXPECT_FALSE(pad.canSubmit());
        // The steps add up to 800 ms: the mark is at 1.15 after 300, back at 1.0 after 450, still
        // unreported at 799 and reported at 800.
        clock.advance(300ms);
        EXPECT_DOUBLE_EQ(pad.successScale(), 1.15);
        clock.advance(150ms);
        EXPECT_DOUBLE_EQ(pad.successScale(), 1.0);
        clock.advance(349ms);
        EXPECT_EQ(succeeded.count(), 0);
        clock.advance(1ms);
        EXPECT_EQ(succeeded.count(), 1);
    }
}

TEST_F(UnlockPadTest, FailuresNameTheirCause) {
    manager->markEnabled();
    UnlockPadModel pad(*manager, clock);
    QSignalSpy shake(&pad, &UnlockPadModel::shakeRequested);
    pad.setPin(QStringLiteral("9999"));
    pad.submit();
    // A false answer is a completed check of a wrong PIN, so it gets its own text without the
    // "Failed to unlock" prefix that failed calls receive.
    daemon.answer(false);
    EXPECT_EQ(pad.error(), QStringLiteral("Incorrect PIN"));
    EXPECT_TRUE(pad.pin().isEmpty());
    EXPECT_EQ(shake.count(), 1);
    // The list holds all calls made so far, so a single entry proves that a wrong PIN ends the
    // attempt before any unlock is sent.
    EXPECT_EQ(daemon.called, std::vector<std::string>{"validatePin"});  // no unlock asked

    pad.setPin(QStringLiteral("1234"));
    EXPECT_TRUE(pad.error().isEmpty());
    pad.submit();
    daemon.answer(true);
    // Here the check passed and the second call failed. The manager must stay locked: the accepted
    // PIN alone does not open it.
    daemon.fail(DaemonClientError::operationFailed(QStringLiteral("PIN is required for this operation")));
    EXPECT_EQ(pad.error(), QStringLiteral("Failed to unlock: PIN is required for this operation"));
    EXPECT_TRUE(manager->isLocked());

    pad.setPin(QStringLiteral("1234"));
    pad.submit();
    // This time the check itself fails, so no unlock follows, and the pad has to leave its
    // validating state all the same.
    daemon.fail(DaemonClientError::connectionFailed());
    EXPECT_EQ(pad.error(), QStringLiteral("Failed to unlock: Failed to connect to Ferrow daemon"));
    EXPECT_FALSE(pad.isValidating());

    // With parental control off the attempt ends by itself: the error is there without any reply
    // from the fake.
    manager->markDisabled();
    pad.setPin(QStringLiteral("1234"));
    pad.submit();
    EXPECT_EQ(pad.error(), QStringLiteral("Failed to unlock: Parental controls are not enabled"));
}

TEST_F(UnlockPadTest, FailuresReadInTheChosenLanguage) {
    // The frame with %1 and the cause put into it are separate entries, so both have to be looked
    // up for the last message to be fully German.
    test::GermanTexts german({{"Incorrect PIN", "Falsche PIN"},
                              {"Failed to unlock: %1", "Entsperren fehlgeschlagen: %1"},
                              {"Failed to connect to Ferrow daemon", "Keine Verbindung zum Ferrow-Dienst"}});
    // Stops at once if the texts could not be set up, as the comparisons below would then fail for
    // an unrelated reason.
    ASSERT_EQ(german.error(), "");
    manager->markEnabled();
    UnlockPadModel pad(*manager, clock);
    pad.setPin(QStringLiteral("9999"));
    pad.submit();
    daemon.answer(false);
    EXPECT_EQ(pad.error(), QStringLiteral("Falsche PIN"));
    EXPECT_EQ(pad.fieldMessage(), QStringLiteral("Falsche PIN"));

    pad.setPin(QStringLiteral("1234"));
    pad.submit();
    daemon.fail(DaemonClientError::connectionFailed());
    EXPECT_EQ(pad.error(), QStringLiteral("Entsperren fehlgeschlagen: Keine Verbindung zum Ferrow-Dienst"));
}

using LockManagerStateTest = PinFormsFixture;

TEST_F(LockManagerStateTest, LoadStateTable) {
    struct Case {
        std::string cached;  // preferences file
        std::optional<bool> enabledAnswer;  // none: the call fails
        // None has two meanings: the reading of the lock fails, or, when the first answer is off
        // or missing, the lock is not asked for at all.
        std::optional<bool> lockedAnswer;
        // What the manager reports before any reply, taken from the cache. Without cached values
        // it starts as off and locked.
        bool initialEnabled, initialLocked;
        bool enabled, locked;
    };
    // A failed first call keeps the cached on or off but locks: cached on and unlocked ends as on
    // and locked. An answer of off ends unlocked, and on with an unreadable lock ends locked. In
    // the last row the cached values are not booleans and count as absent, so the start is off and
    // locked although the text says "yes" and 0.
    const std::vector<Case> cases = {
        {"", false, std::nullopt, false, true, false, false},
        {"", true, false, false, true, true, false},
        {"", true, true, false, true, true, true},
        {R"({"ParentalControlEnabledCached": true, "ParentalControlLockedCached": false})", std::nullopt,
         std::nullopt, true, false, true, true},
        {R"({"ParentalControlEnabledCached": false, "ParentalControlLockedCached": false})", std::nullopt,
         std::nullopt, false, false, false, true},
        {R"({"ParentalControlEnabledCached": "yes", "ParentalControlLockedCached": 0})", true, std::nullopt, false,
         true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cached);
        test::TempPreferences cachePrefs(c.cached);
        FakeParentalDaemon fake;
        // Without the closing false the constructor starts loading by itself, so one call already
        // waits here. The initial values have to be checked before it is answered.
        DaemonParentalLockManager lock(fake.parental(), *cachePrefs.preferences, cachePrefs.log.logger);
        EXPECT_EQ(lock.isEnabled(), c.initialEnabled);
        EXPECT_EQ(lock.isLocked(), c.initialLocked);
        if (c.enabledAnswer) {
            fake.answer(*c.enabledAnswer);
        } else {
            fake.fail(DaemonClientError::connectionFailed());
        }
        // The lock is asked for only after an answer of on. Replying in any other case would find
        // the queue empty.
        if (c.enabledAnswer && *c.enabledAnswer) {
            if (c.lockedAnswer) {
                fake.answer(*c.lockedAnswer);
            } else {
                fake.fail(DaemonClientError::replyDropped(QStringLiteral("connection closed")));
            }
        }
        EXPECT_TRUE(fake.pending.empty());
        EXPECT_EQ(lock.isEnabled(), c.enabled);
        EXPECT_EQ(lock.isLocked(), c.locked);
        // The cache is compared only where the daemon answered; after a failed call there is no
        // new value to expect.
        if (c.enabledAnswer) {
            EXPECT_EQ(cachePrefs.preferences->boolValue(QStringLiteral("ParentalControlEnabledCached")),
                      std::optional<bool>(c.enabled));
        }
        // The lock counts as known when it was read, or when parental control is off and so
        // unlocked. After a failed reading, locked is only an assumption, and the cache is not
        // checked for it.
        if (c.enabledAnswer && (!*c.enabledAnswer || c.lockedAnswer)) {
            EXPECT_EQ(cachePrefs.preferences->boolValue(QStringLiteral("ParentalControlLockedCached")),
                      std::optional<bool>(c.locked));
        }
    }
}

TEST_F(LockManagerStateTest, RequestUnlockOnlyWhileEnabledAndLocked) {
    QSignalSpy changed(manager.get(), &ParentalLockManager::showUnlockSlideOverChanged);
    // The manager starts out off, so this request is ignored and announces nothing.
    manager->requestUnlock();
    EXPECT_FALSE(manager->showUnlockSlideOver());
    manager->markEnabled();
    manager->requestUnlock();
    // The panel is already showing, so the second request changes nothing, and the single
    // announcement counted below comes from the first.
    manager->requestUnlock();
    EXPECT_TRUE(manager->showUnlockSlideOver());
    EXPECT_EQ(changed.count(), 1);
    manager->setShowUnlockSlideOver(false);
    bool failed = false;
    manager->markDisabled();
    // Refused by the manager itself, which runs the callback before returning; the flag can be
    // read on the next line.
    manager->lock([&](auto error) { failed = error && error->kind() == ParentalLockError::Kind::parentalControlsNotEnabled; });
    EXPECT_TRUE(failed);
    // Covers the whole test: marking, requesting and the refused lock all stay within the manager.
    EXPECT_TRUE(daemon.called.empty());
}

// The lock changed by another client (ferrowctl switched it off): the
// daemon's announcement makes the manager ask again, and of two loads that
// overlap the later one decides.
TEST(LockManagerFollowTest, TheDaemonsAnnouncementIsReadAgainAndTheLastLoadDecides) {
    test::TempPreferences prefs;
    FakeParentalDaemon daemon;
    test::FakeSystemNotifications notifications;
    // The last argument is where announcements come from. The false still suppresses the first
    // load, so the calls counted below are caused by announcements alone.
    DaemonParentalLockManager manager(daemon.parental(), *prefs.preferences, prefs.log.logger, false, nullptr,
                                      &notifications);
    manager.markEnabled();
    ASSERT_TRUE(manager.isLockActive());

    // An announcement about something else must not make the manager ask the daemon.
    notifications.deliver(shared::DarwinNotificationCenter::Name::categoriesChanged);
    EXPECT_TRUE(daemon.pending.empty());
    notifications.deliver(shared::DarwinNotificationCenter::Name::parentalControlChanged);
    ASSERT_EQ(daemon.pending.size(), 1u);
    EXPECT_EQ(daemon.pending.front().method, "isParentalControlEnabled");
    // A second announcement while the first load runs: the first answers
    // late and changes nothing; the second decides.
    notifications.deliver(shared::DarwinNotificationCenter::Name::parentalControlChanged);
    ASSERT_EQ(daemon.pending.size(), 2u);
    // Replies go to the front of the queue, so this one belongs to the older load. An accepted
    // answer of on would ask for the lock next and leave two calls waiting; a single one shows
    // that the reply was dropped.
    daemon.answer(true);  // the first load: still on (stale)
    EXPECT_EQ(daemon.pending.size(), 1u) << "a stale load asks nothing more";
    daemon.answer(false);  // the second: switched off
    EXPECT_FALSE(manager.isEnabled());
    EXPECT_FALSE(manager.isLocked());
    EXPECT_FALSE(manager.isLockActive());
    // The deciding answer also reaches the preferences, so the next start does not begin from the
    // old value.
    EXPECT_EQ(prefs.preferences->boolValue(QStringLiteral("ParentalControlEnabledCached")), std::optional<bool>(false));
}

// A lock the daemon refuses (parental control was switched off elsewhere
// while this run still holds it on and unlocked) says why on the view's
// actions and reads the lock again; an unreachable daemon only says why.
TEST(LockManagerFollowTest, ARefusedLockSaysWhyAndReadsTheLockAgain) {
    // The cached values put the manager at on and unlocked without a call to the daemon, the state
    // from which locking can be tried and refused.
    test::TempPreferences prefs(R"({"ParentalControlEnabledCached": true, "ParentalControlLockedCached": false})");
    FakeParentalDaemon daemon;
    DaemonParentalLockManager manager(daemon.parental(), *prefs.preferences, prefs.log.logger, false);
    ParentalLockActions actions(manager);
    ASSERT_TRUE(manager.isEnabled());
    ASSERT_FALSE(manager.isLocked());

    actions.lockSettings();
    ASSERT_EQ(daemon.pending.size(), 1u);
    daemon.fail(DaemonClientError::connectionFailed());
    EXPECT_EQ(actions.lockError(), QStringLiteral("Failed to connect to Ferrow daemon"));
    EXPECT_FALSE(actions.isLocking());
    // No answer came back, so there is no sign that the manager's state is out of date, and it
    // does not ask again.
    EXPECT_TRUE(daemon.pending.empty());

    actions.lockSettings();
    EXPECT_TRUE(actions.lockError().isEmpty());  // a new attempt drops the old reason
    ASSERT_EQ(daemon.pending.size(), 1u);
    EXPECT_EQ(daemon.pending.front().method, "setParentalLockState:true");
    // This time the daemon did answer, and its refusal contradicts the manager's belief that
    // parental control is on.
    daemon.fail(DaemonClientError::operationFailed(QStringLiteral("Parental control is not enabled")));
    EXPECT_EQ(actions.lockError(), QStringLiteral("Parental control is not enabled"));
    // The refused call has left the queue, so the one waiting now is the new reading of the state.
    ASSERT_EQ(daemon.pending.size(), 1u);
    EXPECT_EQ(daemon.pending.front().method, "isParentalControlEnabled");
    daemon.answer(false);
    EXPECT_FALSE(manager.isEnabled());
    EXPECT_FALSE(actions.isEnabled());
    // The reason stays with the page, beside the lock as it now holds.
    EXPECT_EQ(actions.lockError(), QStringLiteral("Parental control is not enabled"));
}

// Parental control switched on or off elsewhere, or here: every state the
// manager announces on the way is one that holds, never "on and unlocked"
// before the lock is known (the views would say "Settings unlocked" for a
// frame). A failed reading of the lock counts as locked.
TEST(LockManagerFollowTest, ParentalControlSwitchedOnShowsOnlyTheLockThatHolds) {
    struct Case {
        const char* name;
        // The starting state, put into the manager through its cached preferences.
        bool enabledBefore, lockedBefore;
        // The daemon's answers: on or off, then (when on) locked or not; none: the reading fails.
        bool enabled;
        std::optional<bool> locked;
        // Both values are recorded at each signal, so the order of changes shows. Switched on:
        // {false, true} then {true, true}, locked before on. Switched off: {false, true} then
        // {false, false}, off before unlocked. Taking either the other way round would pass
        // through {true, false}. A value that does not change is not announced, so switching off
        // while unlocked gives a single entry.
        std::vector<std::pair<bool, bool>> seen;  // (isEnabled, isLocked) at each announcement
    } cases[] = {
        {"switched on elsewhere, locked", false, false, true, true, {{false, true}, {true, true}}},
        {"switched on elsewhere, the lock unreadable", false, false, true, std::nullopt, {{false, true}, {true, true}}},
        {"unlocked elsewhere", true, true, true, false, {{true, false}}},
        {"switched off elsewhere", true, true, false, std::nullopt, {{false, true}, {false, false}}},
        {"switched off while unlocked", true, false, false, std::nullopt, {{false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempPreferences prefs(std::string(R"({"ParentalControlEnabledCached": )") +
                                    (c.enabledBefore ? "true" : "false") + R"(, "ParentalControlLockedCached": )" +
                                    (c.lockedBefore ? "true" : "false") + "}");
        FakeParentalDaemon daemon;
        DaemonParentalLockManager manager(daemon.parental(), *prefs.preferences, prefs.log.logger, false);
        // Confirms the starting state before the signals are connected, so that only changes made
        // by the load below are recorded.
        ASSERT_EQ(manager.isEnabled(), c.enabledBefore);
        ASSERT_EQ(manager.isLocked(), c.lockedBefore);
        std::vector<std::pair<bool, bool>> seen;
        // Reads both values while the signal is being handled, which is when a view would read
        // them.
        auto note = [&] { seen.emplace_back(manager.isEnabled(), manager.isLocked()); };
        QObject::connect(&manager, &ParentalLockManager::isEnabledChanged, note);
        QObject::connect(&manager, &ParentalLockManager::isLockedChanged, note);
        manager.loadState();
        daemon.answer(c.enabled);
        // An answer of off ends the load, so only an answer of on leaves a second call to reply
        // to.
        if (c.enabled) {
            ASSERT_EQ(daemon.pending.size(), 1u);
            if (c.locked) {
                daemon.answer(*c.locked);
            } else {
                daemon.fail(DaemonClientError::connectionFailed());
            }
        }
        // The whole sequence is compared, so a missing, extra or swapped announcement fails the
        // case even if the final state is right.
        EXPECT_EQ(seen, c.seen);
    }
    // Switched on here: locked before it reads as on.
    test::TempPreferences prefs;
    FakeParentalDaemon daemon;
    DaemonParentalLockManager manager(daemon.parental(), *prefs.preferences, prefs.log.logger, false);
    std::vector<std::pair<bool, bool>> seen;
    auto note = [&] { seen.emplace_back(manager.isEnabled(), manager.isLocked()); };
    QObject::connect(&manager, &ParentalLockManager::isEnabledChanged, note);
    QObject::connect(&manager, &ParentalLockManager::isLockedChanged, note);
    manager.markEnabled();
    ASSERT_FALSE(seen.empty());
    // Only the last state and the absence of on and unlocked are required here; how many
    // announcements lead there is left open.
    EXPECT_EQ(seen.back(), std::make_pair(true, true));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), std::make_pair(true, false)), 0);
}

}  // namespace
}  // namespace ferrow::app
