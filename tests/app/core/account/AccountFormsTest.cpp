/*
 * Tests the account forms and the small pieces they rest on: password strength, countdown text,
 * code filter, region names and error texts. Most tests build a bench holding a test backend, the
 * account service and a manual clock, script the backend's answers, fill a form through its
 * setters and submit it. They then spin until the request is over and read the form's state, while
 * lockouts, cooldowns and success delays pass only when the clock is advanced. Requests counted at
 * the backend show that a repeated or blocked press sent nothing.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "app/core/account/AccountErrorText.h"
#include "app/core/account/ForgotPasswordForm.h"
#include "app/core/account/NetworkError.h"
#include "app/core/account/PasswordStrength.h"
#include "app/core/account/RegistrationForm.h"
#include "app/core/account/ResetPasswordForm.h"
#include "app/core/account/SignInForm.h"
#include "app/core/account/VerifyEmailForm.h"
#include "app/core/devices/DeviceIdentifierSource.h"
#include "app/core/devices/DeviceService.h"
#include "app/core/devices/PasskeyError.h"
#include "app/core/devices/RenameDeviceForm.h"
#include "app/core/foundation/RetryCountdown.h"
#include "app/core/foundation/TaskScope.h"
#include "app/core/notifications/InProcessNotificationCenter.h"
#include "core/account/AccountHarness.h"
#include "support/GermanTexts.h"

namespace ferrow::test {
namespace {

using devbackend::ScriptedAnswer;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Kept as std::string because the backend's ensureUser is called with them; the forms take
// QString, hence the conversions in the tests.
const std::string formsEmail = "forms@example.com";
const std::string formsPassword = "first password 1";

// Forms over the real account service and the in-process backend, on a manual clock.
struct FormBench {
    // With the restore at start turned off, no session request runs before the test's own. The
    // service has to be started before context() is called, which dereferences it.
    FormBench() {
        auto options = harness.options();
        options.restoreAtStart = false;
        harness.start(options);
        backend.server->ensureUser(formsEmail, formsPassword);
    }
    // The context is put together from the bench's own parts, so a form is declared after its
    // bench and goes before it.
    app::AccountFormContext context() {
        return {*harness.service, harness.scheduler, harness.localizer, tasks, harness.log.logger};
    }
    // Signs in through the service itself, for tests whose form needs an account but whose subject
    // is not the sign-in.
    void signIn() {
        runTask(harness.service->login(QString::fromStdString(formsEmail), QString::fromStdString(formsPassword)));
    }
    void advance(milliseconds step) { harness.clock.advance(step); }
    // Both flags must drop, the form's and the service's. The result is false when the wait gives
    // up, so callers assert it.
    bool idle(const app::AccountForm& form) {
        return spinUntil([&] { return !form.isLoading() && !harness.service->isLoading(); });
    }
    // A missing retryAfter leaves the key out of the body, which is a different case from sending
    // 0. For "ACCOUNT_LOCKED" and 30 the body is
    // {"code":"ACCOUNT_LOCKED","error":"refused","retryAfter":30}.
    static std::string errorBody(const char* code, std::optional<double> retryAfter) {
        QJsonObject body{{"error", "refused"}, {"code", code}};
        if (retryAfter) body.insert("retryAfter", *retryAfter);
        return QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
    }

    // The order counts: the harness is built on the backend, and destruction runs the other way,
    // so the task scope goes first, then the harness, and the backend last.
    TestBackend backend;
    AccountHarness harness{backend};
    app::TaskScope tasks;
};

TEST(AccountFormsTest, SignInEnableTable) {
    struct Case {
        QString email;
        QString password;
        QString emailState;
        bool enabled;
    };
    // An empty address is "normal", not an error, but it still keeps the button off. Spaces around
    // the address are not trimmed but refused, a top-level domain needs more than one letter, and
    // capitals are accepted.
    const std::vector<Case> cases = {
        {"", "", "normal", false},
        {"", "secret", "normal", false},
        {"a.b+c1@ex-ample.io", "", "success", false},
        {"a.b+c1@ex-ample.io", "secret", "success", true},
        {" user@example.com", "secret", "error", false},
        {"user@example.com ", "secret", "error", false},
        {"user@example", "secret", "error", false},
        {"user@example.c", "secret", "error", false},
        {"User@Example.COM", "secret", "success", true},
    };
    // One form goes through all the rows, so the state must follow each new value and keep nothing
    // from the row before.
    FormBench bench;
    app::SignInForm form(bench.context());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email.toStdString() + " / " + c.password.toStdString());
        form.setEmail(c.email);
        form.setPassword(c.password);
        EXPECT_EQ(form.emailStateName(), c.emailState);
        // There is a message in the error state and in no other.
        EXPECT_EQ(form.emailMessage().isEmpty(), c.emailState != "error");
        EXPECT_EQ(form.canSubmit(), c.enabled);
    }
}

TEST(AccountFormsTest, RetryAfterLocksSignInUntilTheDeadline) {
    FormBench bench;
    bench.backend.server->script("POST", "/api/auth/login",
                                 ScriptedAnswer::reply(429, FormBench::errorBody("ACCOUNT_LOCKED", 30)));
    app::SignInForm form(bench.context());
    form.setEmail(QString::fromStdString(formsEmail));
    form.setPassword("wrong");
    form.submit();
    ASSERT_TRUE(bench.idle(form));
    const QString message = "Too many sign-in attempts. Your account is temporarily locked.";
    EXPECT_EQ(form.errorMessage(), message);
    EXPECT_TRUE(form.isLockedOut());
    EXPECT_FALSE(form.canSubmit());
    EXPECT_TRUE(form.showsCountdown());
    EXPECT_EQ(form.countdownText(), "0:30");
    int redraws = 0;
    // Connected only after the answer has arrived, so the changes counted come from the countdown
    // and not from the request.
    QObject::connect(&form, &app::AccountForm::stateChanged, [&] { ++redraws; });
    bench.advance(seconds(1));
    EXPECT_EQ(form.countdownText(), "0:29");
    EXPECT_GE(redraws, 1);  // the countdown ticks
    // 1 and 28 make 29 of the 30 seconds: one is left and the form is still locked.
    bench.advance(seconds(28));
    EXPECT_EQ(form.countdownText(), "0:01");
    EXPECT_FALSE(form.canSubmit());
    form.submit();  // Return while locked does nothing
    EXPECT_FALSE(form.isLoading());
    bench.advance(seconds(1));
    EXPECT_FALSE(form.isLockedOut());
    EXPECT_FALSE(form.showsCountdown());
    EXPECT_EQ(form.errorMessage(), message);  // the message stays
    EXPECT_TRUE(form.canSubmit());
    // Only the first submit reached the backend; the one made while locked sent nothing.
    EXPECT_EQ(bench.backend.count("POST", "/api/auth/login"), 1u);
}

TEST(AccountFormsTest, RetryAfterWithoutAPositiveValueSetsNoLockout) {
    // Zero, a missing value and a negative one all show the error text but leave the form free,
    // since none of them gives a deadline ahead.
    const std::vector<std::optional<double>> values = {0.0, std::nullopt, -5.0};
    for (const auto& value : values) {
        SCOPED_TRACE(value ? std::to_string(*value) : "absent");
        FormBench bench;
        bench.backend.server->script("POST", "/api/auth/login",
                                     ScriptedAnswer::reply(429, FormBench::errorBody("ACCOUNT_LOCKED", value)));
        app::SignInForm form(bench.context());
        form.setEmail(QString::fromStdString(formsEmail));
        form.setPassword("wrong");
        form.submit();
        ASSERT_TRUE(bench.idle(form));
        EXPECT_FALSE(form.errorMessage().isEmpty());
        EXPECT_FALSE(form.isLockedOut());
        EXPECT_TRUE(form.canSubmit());
    }
}

TEST(AccountFormsTest, DismissingTheBannerEndsALockout) {
    FormBench bench;
    bench.backend.server->script("POST", "/api/auth/login",
                                 ScriptedAnswer::reply(429, FormBench::errorBody("ACCOUNT_LOCKED", 3600)));
    app::SignInForm form(bench.context());
    form.setEmail(QString::fromStdString(formsEmail));
    form.setPassword("wrong");
    form.submit();
    ASSERT_TRUE(bench.idle(form));
    // 3600 seconds is the point where the text gains an hours part.
    EXPECT_EQ(form.countdownText(), "1:00:00");
    // The clock has not moved, so it is the dismissal and not the deadline that frees the form.
    // The address and password are still in place, and it can be submitted at once.
    form.dismissError();
    EXPECT_FALSE(form.isLockedOut());
    EXPECT_TRUE(form.errorMessage().isEmpty());
    EXPECT_TRUE(form.canSubmit());
}

TEST(AccountFormsTest, SuccessHandsOffOnceAfterOnePointFiveSeconds) {
    FormBench bench;
    app::SignInForm form(bench.context());
    int calls = 0;
    form.setOnSuccess([&] { ++calls; });
    form.setEmail(QString::fromStdString(formsEmail));
    form.setPassword(QString::fromStdString(formsPassword));
    form.submit();
    form.submit();  // a second Return while the first runs
    ASSERT_TRUE(bench.idle(form));
    EXPECT_TRUE(form.showSuccess());
    EXPECT_EQ(bench.backend.count("POST", "/api/auth/login"), 1u);
    // The boundary is checked to the millisecond: nothing at 1499, the call at 1500.
    bench.advance(milliseconds(1499));
    EXPECT_EQ(calls, 0);
    bench.advance(milliseconds(1));
    EXPECT_EQ(calls, 1);
    // More time brings no second call: the hand-off happens once for a success.
    bench.advance(seconds(10));
    EXPECT_EQ(calls, 1);
}

TEST(AccountFormsTest, AFormThatWentNeverHandsOff) {
    FormBench bench;
    int calls = 0;
    {
        // The inner block destroys the form after its success but before the 1.5 seconds are over,
        // so the hand-off is still pending when the form goes.
        app::SignInForm form(bench.context());
        form.setOnSuccess([&] { ++calls; });
        form.setEmail(QString::fromStdString(formsEmail));
        form.setPassword(QString::fromStdString(formsPassword));
        form.submit();
        ASSERT_TRUE(bench.idle(form));
        ASSERT_TRUE(form.showSuccess());
    }
    // Well past the 1.5 seconds. A timer that outlived the form would call back here, into an
    // object that is gone.
    bench.advance(seconds(5));
    EXPECT_EQ(calls, 0);
}

TEST(AccountFormsTest, PasskeySignInRunsOnceAndShowsItsFailure) {
    FormBench bench;
    // The scripted refusal only sets up a lockout, so that the passkey attempt has one to clear.
    bench.backend.server->script("POST", "/api/auth/login",
                                 ScriptedAnswer::reply(429, FormBench::errorBody("ACCOUNT_LOCKED", 30)));
    app::SignInForm form(bench.context());
    form.setEmail(QString::fromStdString(formsEmail));
    form.setPassword("wrong");
    form.submit();
    ASSERT_TRUE(bench.idle(form));
    ASSERT_TRUE(form.isLockedOut());
    // No passkey on this computer: the attempt fails after asking the backend for a challenge.
    form.signInWithPasskey();
    EXPECT_FALSE(form.isLockedOut());  // a new attempt ends the lockout
    EXPECT_TRUE(form.errorMessage().isEmpty());
    // The first attempt is still running, so this one is dropped; the single challenge request
    // counted below shows it.
    form.signInWithPasskey();
    ASSERT_TRUE(spinUntil([&] { return !form.isPasskeySignInRunning(); }));
    EXPECT_EQ(bench.backend.count("POST", "/api/auth/passkey/login/begin"), 1u);
    EXPECT_EQ(form.errorMessage(), "No passkey credential was returned.");
    EXPECT_FALSE(form.isLockedOut());
    // A cancelled prompt has no text to show.
    EXPECT_FALSE(app::AccountErrorText::describe(std::make_exception_ptr(app::PasskeyError::canceled()),
                                                 bench.harness.localizer));
}

TEST(AccountFormsTest, RegionNamesAndNetworkErrorsInTheChosenLanguage) {
    FormBench bench;
    // "Asia-Pacific" is left out of the table on purpose: a name without a translation shows its
    // English text.
    GermanTexts german({{"United States", "Vereinigte Staaten"},
                        {"Europe (GDPR)", "Europa (DSGVO)"},
                        {"Access denied.", "Zugriff verweigert."}});
    ASSERT_EQ(german.error(), "");
    // Built by hand and not with context(), because the localizer has to be the German one.
    const app::AccountFormContext context{*bench.harness.service, bench.harness.scheduler, german.localizer(),
                                          bench.tasks, bench.harness.log.logger};
    QStringList names;
    for (const QVariant& option : app::RegistrationForm(context).regionOptions()) {
        names << option.toMap().value("name").toString();
    }
    EXPECT_EQ(names, (QStringList{"Asia-Pacific", "Europa (DSGVO)", "Vereinigte Staaten"}));
    EXPECT_EQ(
        app::AccountErrorText::describe(std::make_exception_ptr(app::NetworkError::forbidden()), german.localizer()),
        "Zugriff verweigert.");
}

TEST(AccountFormsTest, CountdownText) {
    // Negative values count as zero. Minutes are not padded until there are hours before them:
    // 36061 seconds are 10 hours, 1 minute and 1 second, so "10:01:01".
    const std::vector<std::pair<int64_t, QString>> cases = {
        {-3, "0:00"}, {0, "0:00"}, {9, "0:09"}, {45, "0:45"}, {60, "1:00"}, {3599, "59:59"},
        {3600, "1:00:00"}, {5400, "1:30:00"}, {36061, "10:01:01"},
    };
    for (const auto& [secondsLeft, text] : cases) EXPECT_EQ(app::RetryCountdown::formatCountdown(secondsLeft), text);
    // In the language's own digits, as every other number on the page.
    const QLocale before;
    // The default locale belongs to the whole process. It is put back below, or later tests would
    // get Arabic digits as well.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    // The same layout in other digits: 42 seconds read 0:42, and 3605 read 1:00:05.
    const std::vector<std::pair<int64_t, QString>> arabic = {
        {42, QString::fromUtf8("\u0660:\u0664\u0662")}, {3605, QString::fromUtf8("\u0661:\u0660\u0660:\u0660\u0665")}};
    for (const auto& [secondsLeft, text] : arabic) {
        EXPECT_EQ(app::RetryCountdown::formatCountdown(secondsLeft), text);
    }
    QLocale::setDefault(before);
    const auto now = std::chrono::steady_clock::time_point{} + seconds(100);
    // A started second counts in full: 29001 ms are shown as 30, so the text does not reach zero
    // while some of the wait is left. A deadline in the past gives 0.
    EXPECT_EQ(app::RetryCountdown::secondsLeft(now, now + milliseconds(29001)), 30);
    EXPECT_EQ(app::RetryCountdown::secondsLeft(now, now - seconds(1)), 0);
}

TEST(AccountFormsTest, StrengthAndChecklist) {
    using Level = app::PasswordStrength::Level;
    // The flags stand, in order, for at least eight characters, a capital, a small letter, a digit
    // and any other character.
    struct Case {
        QString password;
        Level level;
        std::array<bool, 5> flags;
    };
    // Eight characters, but É sets the flag for other characters and not the one for capitals.
    const QString accented = QString::fromUtf8("ÉÉÉÉÉÉÉÉ");
    const QString combining = QString::fromUtf8("E\u0301E\u0301E\u0301E\u0301E\u0301E\u0301E\u0301");  // 7 characters
    // In these rows the level follows the number of flags met: none is empty, one weak, two fair,
    // three good, and four or five strong. The combining row has 14 code points but only 7
    // characters, so its length flag stays off, while the bare E counts as a capital and the
    // accent as another character.
    const std::vector<Case> cases = {
        {"", Level::empty, {false, false, false, false, false}},
        {"abcdefg", Level::weak, {false, false, true, false, false}},
        {"abcdefgh", Level::fair, {true, false, true, false, false}},
        {"abcdefgH", Level::good, {true, true, true, false, false}},
        {"abcdefg1", Level::good, {true, false, true, true, false}},
        {"aA1!", Level::strong, {false, true, true, true, true}},
        {"        ", Level::fair, {true, false, false, false, true}},
        {accented, Level::fair, {true, false, false, false, true}},
        {combining, Level::fair, {false, true, false, false, true}},
        {"Abcdefg1!", Level::strong, {true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        EXPECT_EQ(app::PasswordStrength::evaluate(c.password), c.level);
        EXPECT_EQ(app::PasswordStrength::requirementFlags(c.password), c.flags);
    }
    // Strong does not mean complete: "aA1!" is rated strong above with four flags, but is too
    // short to meet every requirement.
    EXPECT_TRUE(app::PasswordStrength::allRequirementsMet("Abcdefg1!"));
    EXPECT_FALSE(app::PasswordStrength::allRequirementsMet("aA1!"));
    // The thumb with its skin tone is one character and the e with its accent another, though
    // together they take six UTF-16 units.
    EXPECT_EQ(app::PasswordStrength::characterCount(QString::fromUtf8("👍🏽e\u0301")), 2);

    using Match = app::PasswordStrength::Match;
    // The same text in two encodings, é as one code point or as e and an accent. They must match,
    // since the user sees no difference.
    const QString composed = QString::fromUtf8("caf\u00e9 pass");
    const QString decomposed = QString::fromUtf8("cafe\u0301 pass");
    // An empty first argument gives no verdict yet, while an empty second one is already a
    // mismatch.
    EXPECT_EQ(app::PasswordStrength::matchState("", "x"), Match::none);
    EXPECT_EQ(app::PasswordStrength::matchState("x", ""), Match::mismatch);
    EXPECT_EQ(app::PasswordStrength::matchState(decomposed, composed), Match::match);
    EXPECT_EQ(app::PasswordStrength::matchState("Pass", "pass"), Match::mismatch);
}

TEST(AccountFormsTest, RegistrationSummaryAndRegions) {
    FormBench bench;
    app::RegistrationForm form(bench.context());
    // A fresh form lists only the two open choices and does not complain about fields that are
    // still empty.
    EXPECT_EQ(form.summaryRows(),
              (QStringList{"Select a data region", "Accept Terms of Service and Privacy Policy"}));
    EXPECT_FALSE(form.canSubmit());
    QStringList names;
    for (const QVariant& option : form.regionOptions()) names << option.toMap().value("name").toString();
    EXPECT_EQ(names, (QStringList{"Asia-Pacific", "Europe (GDPR)", "United States"}));

    // Each value breaks one rule: the address has no top-level domain, seven small letters are
    // only weak, and the confirmation differs in its last letter. With the two open choices that
    // makes five rows.
    form.setEmail("bad@mail");
    form.setPassword("abcdefg");
    form.setConfirmPassword("abcdefx");
    EXPECT_EQ(form.summaryRows(), (QStringList{"Valid email address", "Password strength: Fair or better",
                                               "Passwords must match", "Select a data region",
                                               "Accept Terms of Service and Privacy Policy"}));
    form.setEmail("new.user+1@ex-ample.io");
    form.setPassword("abcdefgh");
    form.setConfirmPassword("abcdefgh");
    form.setTermsAccepted(true);
    EXPECT_EQ(form.summaryRows(), QStringList{"Select a data region"});
    EXPECT_FALSE(form.canSubmit());
    // Submitting without a region is not silently ignored: the form names what is missing.
    form.submit();
    EXPECT_EQ(form.errorMessage(), "Please select a data region");
    form.setRegionRawValue("eu");
    EXPECT_TRUE(form.canSubmit());
    // The marketing choice is optional and has no effect on the button.
    form.setMarketingOptIn(true);
    EXPECT_TRUE(form.canSubmit());
    // An empty confirmation adds no row but still blocks the form, so an empty summary does not
    // mean that it can be submitted.
    form.setConfirmPassword("");
    EXPECT_TRUE(form.summaryRows().isEmpty());
    EXPECT_FALSE(form.canSubmit());
}

TEST(AccountFormsTest, RegistrationFailureKeepsEveryValue) {
    FormBench bench;
    app::RegistrationForm form(bench.context());
    // The bench has already registered this address, so the backend refuses it by itself and needs
    // no script.
    form.setEmail(QString::fromStdString(formsEmail));
    form.setPassword("abcdefgh1");
    form.setConfirmPassword("abcdefgh1");
    form.setRegionRawValue("us");
    form.setTermsAccepted(true);
    form.submit();
    ASSERT_TRUE(bench.idle(form));
    EXPECT_EQ(form.errorMessage(), "An account with this email already exists. Try signing in instead.");
    EXPECT_EQ(form.email(), QString::fromStdString(formsEmail));
    EXPECT_EQ(form.regionRawValue(), "us");
    EXPECT_TRUE(form.canSubmit());
    form.dismissError();
    EXPECT_FALSE(form.hasError());
    // Dismissing clears the error kept in the service too, not just the text on the form.
    EXPECT_FALSE(bench.harness.service->error().has_value());
}

TEST(AccountFormsTest, CodeFilter) {
    // Decimal digits of other scripts become ASCII, the rest is dropped, and what remains is cut
    // to six: "12a3 4567" becomes 1234567 and then "123456".
    const std::vector<std::pair<QString, QString>> cases = {
        {"12a3 4567", "123456"},
        {"123456789", "123456"},
        {"abc", ""},
        {QString::fromUtf8("١٢٣٤٥٦"), "123456"},           // Arabic-Indic digits
        {QString::fromUtf8("१२३"), "123"},                 // Devanagari digits
        {QString::fromUtf8("½²③Ⅳ7"), "7"},                 // fractions and other numerals are dropped
        {QString::fromUtf8("１２３４５６"), "123456"},      // full-width digits
    };
    for (const auto& [typed, kept] : cases) EXPECT_EQ(app::VerifyEmailForm::filterCode(typed), kept) << typed.toStdString();
}

// A link's code (any web page can open one) only fills the field: nothing
// goes to the backend however long the form stays open, and the user's
// press sends the code once.
TEST(AccountFormsTest, ALinkCodeFillsTheFieldAndWaitsForThePress) {
    struct Case {
        std::optional<QString> prefill;
        QString field;
    };
    // The link's code passes the same kind of filter as typed text: "12a456" keeps five digits,
    // which is too short to verify, and "1234567" loses its last one.
    const std::vector<Case> cases = {
        {QString("123456"), "123456"},
        {QString::fromUtf8("١٢٣٤٥٦"), "123456"},
        {QString("12a456"), "12456"},
        {QString("123"), "123"},
        {QString("1234567"), "123456"},
        {QString(""), ""},
        {std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefill.value_or("absent").toStdString());
        FormBench bench;
        bench.signIn();
        app::VerifyEmailForm form(bench.context(), c.prefill);
        form.appear();
        EXPECT_EQ(form.code(), c.field);
        // A minute passes before and after the page is shown again, so a send started by a timer
        // or by appear() would turn up in the count.
        bench.advance(seconds(60));
        form.appear();  // on screen again
        bench.advance(seconds(60));
        ASSERT_TRUE(bench.idle(form));
        EXPECT_EQ(bench.backend.count("POST", "/api/auth/verify-email"), 0u);
        EXPECT_EQ(form.canVerify(), c.field.size() == 6);
        form.verify();
        ASSERT_TRUE(bench.idle(form));
        // A short code sends nothing even when verify() is called directly. The backend's verdict
        // on the code does not matter here, only the number of requests.
        EXPECT_EQ(bench.backend.count("POST", "/api/auth/verify-email"), c.field.size() == 6 ? 1u : 0u);
    }
}

TEST(AccountFormsTest, ResendCooldownCountsDownSixtyTicks) {
    FormBench bench;
    bench.signIn();
    app::VerifyEmailForm form(bench.context(), std::nullopt);
    EXPECT_EQ(form.resendButtonTitle(), "Resend Verification Email");
    form.resend();
    // The title changes within the call, before the event loop has run.
    EXPECT_EQ(form.resendButtonTitle(), "Sending...");
    ASSERT_TRUE(spinUntil([&] { return !form.isSendingVerificationEmail(); }));
    EXPECT_TRUE(form.verificationEmailSent());
    EXPECT_EQ(form.verificationCooldownSeconds(), 60);
    EXPECT_EQ(form.resendButtonTitle(), "Resend in 60s");
    EXPECT_FALSE(form.canResend());
    // Advances one second at a time, to check each value on the way from 59 down to 0 and not only
    // the end.
    for (int tick = 1; tick <= 60; ++tick) {
        bench.advance(seconds(1));
        ASSERT_EQ(form.verificationCooldownSeconds(), 60 - tick);
    }
    EXPECT_TRUE(form.canResend());
    EXPECT_EQ(form.resendButtonTitle(), "Resend Verification Email");
    // The count stops at zero and does not run below it.
    bench.advance(seconds(5));
    EXPECT_EQ(form.verificationCooldownSeconds(), 0);
    EXPECT_EQ(bench.backend.count("POST", "/api/auth/send-verification"), 1u);
}

TEST(AccountFormsTest, AResendErrorClearsAfterEightSecondsUnlessReplaced) {
    FormBench bench;
    bench.signIn();
    // Scripted answers are used in the order they were added: the first resend gets
    // TOO_MANY_ATTEMPTS and the second NO_CODE.
    bench.backend.server->script("POST", "/api/auth/send-verification",
                                 ScriptedAnswer::reply(429, FormBench::errorBody("TOO_MANY_ATTEMPTS", std::nullopt)));
    bench.backend.server->script("POST", "/api/auth/send-verification",
                                 ScriptedAnswer::reply(400, FormBench::errorBody("NO_CODE", std::nullopt)));
    app::VerifyEmailForm form(bench.context(), std::nullopt);
    form.resend();
    ASSERT_TRUE(spinUntil([&] { return !form.isSendingVerificationEmail(); }));
    EXPECT_EQ(form.verificationEmailErrorText(), "Too many attempts. Please request a new code.");
    // A failed resend starts no cooldown, so the user can try again straight away.
    EXPECT_EQ(form.verificationCooldownSeconds(), 0);
    bench.advance(seconds(7));
    EXPECT_TRUE(form.verificationEmailError().has_value());
    bench.advance(seconds(1));
    EXPECT_FALSE(form.verificationEmailError().has_value());

    // This one queues up behind the unused NO_CODE, so the next two resends fail with different
    // texts and can be told apart.
    bench.backend.server->script("POST", "/api/auth/send-verification",
                                 ScriptedAnswer::reply(429, FormBench::errorBody("TOO_MANY_ATTEMPTS", std::nullopt)));
    form.resend();  // the second scripted answer: NO_CODE
    ASSERT_TRUE(spinUntil([&] { return !form.isSendingVerificationEmail(); }));
    const QString first = form.verificationEmailErrorText();
    bench.advance(seconds(5));
    form.resend();
    ASSERT_TRUE(spinUntil([&] { return !form.isSendingVerificationEmail(); }));
    const QString second = form.verificationEmailErrorText();
    ASSERT_NE(first, second);
    bench.advance(seconds(3));  // eight seconds after the first: the newer text stays
    EXPECT_EQ(form.verificationEmailErrorText(), second);
    // Eight seconds after the second error, 3 and 5: its own time is up and it clears.
    bench.advance(seconds(5));
    EXPECT_FALSE(form.verificationEmailError().has_value());
}

TEST(AccountFormsTest, ResetEffectiveToken) {
    struct Case {
        QString token;
        QString typed;
        bool field;
        QString effective;
        bool enabled;
    };
    // A token from the link wins over anything typed and hides the field. A typed token is taken
    // as it stands, so three spaces count as one.
    const std::vector<Case> cases = {
        {"link-token", "", false, "link-token", true},
        {"link-token", "typed", false, "link-token", true},
        {"", "", true, "", false},
        {"", "typed", true, "typed", true},
        {"", "   ", true, "   ", true},
    };
    FormBench bench;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token.toStdString() + "|" + c.typed.toStdString());
        app::ResetPasswordForm form(bench.context(), c.token);
        form.setTokenInput(c.typed);
        form.setNewPassword("abcdefgh");
        form.setConfirmPassword("abcdefgh");
        EXPECT_EQ(form.showsTokenField(), c.field);
        EXPECT_EQ(form.effectiveToken(), c.effective);
        EXPECT_EQ(form.canSubmit(), c.enabled);
        // Seven small letters match each other but rate only as weak, which keeps the button off
        // whatever the token.
        form.setNewPassword("abcdefg");
        form.setConfirmPassword("abcdefg");
        EXPECT_FALSE(form.canSubmit());  // weak
    }
}

TEST(AccountFormsTest, RenameEnableAndSuccessOrder) {
    FormBench bench;
    bench.signIn();
    app::DeviceIdentifierSource ids([] { return QStringLiteral("device-a"); });
    app::DeviceService::Options options;
    options.endpoint = bench.backend.endpoint;
    app::DeviceService devices(options, ids, bench.harness.scheduler, bench.harness.log.logger.withCategory("DeviceService"));
    app::InProcessNotificationCenter notifications;
    // The device list is fetched so that the rename goes to an id the backend knows.
    const auto list = runTask(devices.fetchDevices(runTask(bench.harness.service->validAccessToken())));
    ASSERT_FALSE(list.devices.isEmpty());
    const QString id = list.devices.first().id;

    // The bench's context does not fill in the device service or the notification center, and this
    // form uses both.
    auto context = bench.context();
    context.devices = &devices;
    context.notifications = &notifications;
    // Held by pointer because the success callback below destroys the form.
    auto form = std::make_unique<app::RenameDeviceForm>(context, id, "Desk");
    struct Case {
        QString name;
        bool enabled;
    };
    // Saving needs a name that is not empty and differs from the current "Desk". The comparison
    // minds case, and spaces are not trimmed away.
    for (const Case& c : std::vector<Case>{{"Desk", false}, {"", false}, {"desk", true}, {"   ", true}, {"Desk 2", true}}) {
        form->setNewName(c.name);
        EXPECT_EQ(form->canSave(), c.enabled) << c.name.toStdString();
    }
    std::vector<std::string> order;
    notifications.observe(app::InProcessNotificationCenter::deviceAssignmentChanged,
                          [&](const std::any&) { order.push_back("notification"); });
    // The hand-off removes the form, as the page does when it goes back.
    form->setOnSuccess([&] {
        // The form is destroyed inside its own callback, so whatever follows the hand-off must not
        // touch it; the notification still has to go out afterwards.
        order.push_back("onSuccess");
        form.reset();
    });
    form->setNewName("<b>Desk</b> 2");
    form->save();
    form->save();  // Return again while the first save runs
    ASSERT_TRUE(spinUntil([&] { return order.size() >= 2; }));
    // Spins a little longer, so that a second callback or notification would land in the list
    // before it is compared.
    spinFor(milliseconds(20));
    EXPECT_EQ(order, (std::vector<std::string>{"onSuccess", "notification"}));
    EXPECT_EQ(bench.backend.count("PATCH", ("/api/devices/" + id).toStdString()), 1u);
}

TEST(AccountFormsTest, ForgotPasswordSendsTheAddressAsTyped) {
    FormBench bench;
    app::ForgotPasswordForm form(bench.context());
    int calls = 0;
    form.setOnSuccess([&] { ++calls; });
    // The leading space makes the address invalid; it is not trimmed, so the button stays off.
    form.setEmail(" " + QString::fromStdString(formsEmail));
    EXPECT_FALSE(form.canSubmit());
    form.setEmail(QString::fromStdString(formsEmail));
    form.submit();
    ASSERT_TRUE(bench.idle(form));
    EXPECT_TRUE(form.showSuccess());
    EXPECT_TRUE(form.sentMessage().contains(QString::fromStdString(formsEmail)));
    // The pause is 3 seconds here, twice that of the sign-in form: nothing at 2999 ms, the call at
    // 3000.
    bench.advance(milliseconds(2999));
    EXPECT_EQ(calls, 0);
    bench.advance(milliseconds(1));
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace ferrow::test
