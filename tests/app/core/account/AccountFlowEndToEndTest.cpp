/*
 * Drives the account pages from end to end: the forms, the screen that stacks them and the account
 * service, against a test backend whose mail and scripted answers the tests can reach. Requests
 * are awaited by spinning until a form or the service settles, while the pause between a form's
 * success and the next page passes only when the test advances the harness clock. Codes and tokens
 * come out of the backend's mail, so each step builds on the one before. A form pointer belongs to
 * the page shown at that moment and is fetched again after a move.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QRegularExpression>

#include "app/core/account/ForgotPasswordForm.h"
#include "app/core/account/RegistrationForm.h"
#include "app/core/account/ResetPasswordForm.h"
#include "app/core/account/SignInForm.h"
#include "app/core/account/VerifyEmailForm.h"
#include "app/core/devices/PasskeySetupPromptForm.h"
#include "app/core/shell/ShellModel.h"
#include "app/core/shell/SurfaceModel.h"
#include "core/account/AccountScreenFixture.h"

namespace ferrow::test {
namespace {

using devbackend::ScriptedAnswer;
using Kind = app::AccountSubDestination::Kind;

// The last value the backend "mailed" after `prefix` (a code or a token).
QString lastMailed(TestBackend& backend, const std::string& prefix) {
    // The lock is held for the whole scan, so that mail added under the same mutex cannot upset
    // the iterators.
    std::lock_guard lock(backend.mutex);
    // Newest first: after a resend this finds the new code, not the one mailed at registration.
    for (auto it = backend.mail.rbegin(); it != backend.mail.rend(); ++it) {
        // Searching backwards from position 0 can match only at the start, so this is a plain
        // starts-with test.
        if (it->rfind(prefix, 0) != 0) continue;
        const auto colon = it->rfind(": ");
        if (colon != std::string::npos) return QString::fromStdString(it->substr(colon + 2));
    }
    return {};
}

template <typename Form>
Form* formOf(app::AccountScreenModel& screen) {
    // The cast gives null when the screen shows a form of another type, or none, so callers check
    // the pointer before they use it.
    return qobject_cast<Form*>(screen.form());
}

// Waits for the service to finish, not for success, so it serves refused sign-ins too. A failed
// ASSERT in here leaves only this helper and the calling test runs on, which is why callers check
// the outcome themselves.
void signInThroughTheForm(AccountScreenFixture& f, const QString& email, const QString& password) {
    f.screen->open("login");
    auto* login = formOf<app::SignInForm>(*f.screen);
    ASSERT_NE(login, nullptr);
    login->setEmail(email);
    login->setPassword(password);
    ASSERT_TRUE(login->canSubmit());
    login->submit();
    ASSERT_TRUE(spinUntil([&] { return !f.service().isLoading(); }));
}

// One account goes through its whole life here, and the order matters: the sign-in that returns
// straight to the root needs the address verified before it, and the last part needs the password
// already replaced.
TEST(AccountFlowEndToEndTest, RegisterVerifySignOutSignInAndRecoverThePassword) {
    AccountScreenFixture f;
    f.signOut();
    const QString email = "flow.user+1@example.com";
    const QString oldPassword = "first Password 1";
    const QString newPassword = "second Password 2";

    // Register.
    f.screen->open("register");
    auto* registration = formOf<app::RegistrationForm>(*f.screen);
    ASSERT_NE(registration, nullptr);
    registration->setEmail(email);
    registration->setPassword(oldPassword);
    registration->setConfirmPassword(oldPassword);
    registration->setRegionRawValue("eu");
    registration->setTermsAccepted(true);
    registration->submit();
    // Waits for either outcome, so that a refused registration fails on the next line with the
    // form's own text and not by running out of time.
    ASSERT_TRUE(spinUntil([&] { return registration->showSuccess() || registration->hasError(); }));
    ASSERT_TRUE(registration->showSuccess()) << registration->errorMessage().toStdString();
    // The service is signed in at once, yet the page stays on its success view until the delay has
    // passed on the clock.
    EXPECT_TRUE(f.service().authState().isSignedIn());
    EXPECT_EQ(f.screen->topKind(), "register");
    f.harness.clock.advance(app::RegistrationForm::successDelay);
    ASSERT_EQ(f.screen->topKind(), "passkeySetupPrompt");

    // Without a passkey provider the prompt's set-up fails with its text and records nothing.
    auto* prompt = formOf<app::PasskeySetupPromptForm>(*f.screen);
    ASSERT_NE(prompt, nullptr);
    prompt->setUp();
    ASSERT_TRUE(spinUntil([&] { return !prompt->isRegistering(); }));
    EXPECT_EQ(prompt->errorMessage(), "No passkey credential was returned.");
    EXPECT_FALSE(prompt->showSuccess());
    EXPECT_FALSE(f.promotion->isSetupCompleted());

    // Skip the passkey prompt, then verify with the mailed code.
    ASSERT_TRUE(f.screen->route(f.screen->topEntry(), "onSkip"));
    auto* verify = formOf<app::VerifyEmailForm>(*f.screen);
    ASSERT_NE(verify, nullptr);
    EXPECT_EQ(verify->accountEmail(), email);
    // The page says a code was sent: the registration mailed it, unasked.
    EXPECT_EQ(lastMailed(f.backend, "Verification code for ").size(), 6);
    EXPECT_EQ(f.backend.count("POST", "/api/auth/send-verification"), 0u);
    // A second code is asked for on purpose, to cover the resend button; the code typed below is
    // the newest one in the mail.
    verify->resend();
    ASSERT_TRUE(spinUntil([&] { return !verify->isSendingVerificationEmail(); }));
    ASSERT_TRUE(verify->verificationEmailSent()) << verify->verificationEmailErrorText().toStdString();
    const QString code = lastMailed(f.backend, "Verification code for ");
    ASSERT_EQ(code.size(), 6);
    verify->setCode(code);
    verify->verify();
    ASSERT_TRUE(spinUntil([&] { return verify->showSuccess() || verify->hasError(); }));
    ASSERT_TRUE(verify->showSuccess()) << verify->errorMessage().toStdString();
    f.harness.clock.advance(app::VerifyEmailForm::successDelay);
    EXPECT_EQ(f.screen->depth(), 0);
    // The user held by the service may not show the verification yet. It is then fetched again, so
    // the check below rests on what the backend recorded.
    if (!f.service().authState().user->emailVerified) runTask(f.service().fetchCurrentUser());
    EXPECT_TRUE(f.service().authState().user->emailVerified);

    // Sign out, and in again.
    runTask(f.service().logout());
    EXPECT_EQ(f.screen->rootContent(), "signedOut");
    signInThroughTheForm(f, email, oldPassword);
    EXPECT_TRUE(f.service().authState().isSignedIn());
    EXPECT_EQ(f.screen->depth(), 0);  // verified: straight back to the root
    runTask(f.service().logout());

    // Forgot the password; reset it with the mailed token through the link.
    f.screen->open("login");
    f.screen->route(f.screen->topEntry(), "onForgotPassword");
    auto* forgot = formOf<app::ForgotPasswordForm>(*f.screen);
    ASSERT_NE(forgot, nullptr);
    forgot->setEmail(email);
    forgot->submit();
    ASSERT_TRUE(spinUntil([&] { return forgot->showSuccess() || forgot->hasError(); }));
    ASSERT_TRUE(forgot->showSuccess()) << forgot->errorMessage().toStdString();
    f.harness.clock.advance(app::ForgotPasswordForm::successDelay);
    EXPECT_EQ(f.screen->topKind(), "login");
    const QString token = lastMailed(f.backend, "Password reset token for ");
    ASSERT_FALSE(token.isEmpty());
    // Percent-encoding keeps characters with a meaning in a query, such as "&" or "+", from
    // cutting or changing the token on its way through the link.
    ASSERT_TRUE(f.router.handleURL("ferrow://reset-password?token=" + QUrl::toPercentEncoding(token)));
    auto* reset = formOf<app::ResetPasswordForm>(*f.screen);
    ASSERT_NE(reset, nullptr);
    // The token came with the link, so the page has no need to ask for one.
    EXPECT_FALSE(reset->showsTokenField());
    reset->setNewPassword(newPassword);
    reset->setConfirmPassword(newPassword);
    reset->submit();
    ASSERT_TRUE(spinUntil([&] { return reset->showSuccess() || reset->hasError(); }));
    ASSERT_TRUE(reset->showSuccess()) << reset->errorMessage().toStdString();
    f.harness.clock.advance(app::ResetPasswordForm::successDelay);
    EXPECT_EQ(f.screen->depth(), 0);

    // The old password is refused, the new one signs in.
    signInThroughTheForm(f, email, oldPassword);
    // A refused sign-in leaves the login page on top with its address still filled in, so only the
    // password is replaced before the second try.
    auto* login = formOf<app::SignInForm>(*f.screen);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->errorMessage(), "Incorrect email or password.");
    // One wrong password shows a text but does not lock the form.
    EXPECT_FALSE(login->isLockedOut());
    login->setPassword(newPassword);
    login->submit();
    ASSERT_TRUE(spinUntil([&] { return !f.service().isLoading(); }));
    EXPECT_TRUE(f.service().authState().isSignedIn());
    EXPECT_EQ(f.screen->depth(), 0);
}

TEST(AccountFlowEndToEndTest, ARateLimitedSignInLocksTheFormUntilTheDeadline) {
    AccountScreenFixture f;
    f.signOut();
    // The account exists with this very password, so the scripted answer alone causes the first
    // refusal, and the retry can succeed.
    f.backend.server->ensureUser("limited@example.com", "limited password 1");
    // One scripted answer serves one request: the first sign-in gets the 429, and the next one is
    // handled by the backend as usual.
    f.backend.server->script(
        "POST", "/api/auth/login",
        ScriptedAnswer::reply(429, R"({"error":"Too many","code":"ACCOUNT_LOCKED","retryAfter":45})"));
    signInThroughTheForm(f, "limited@example.com", "limited password 1");
    auto* login = formOf<app::SignInForm>(*f.screen);
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->isLockedOut());
    // The 45 seconds of retryAfter become the countdown, with the clock standing still since the
    // answer arrived.
    EXPECT_EQ(login->countdownText(), "0:45");
    EXPECT_FALSE(login->canSubmit());
    // After 44 of the 45 seconds the form is still locked; the next second reaches the deadline
    // and frees it.
    f.harness.clock.advance(std::chrono::seconds(44));
    EXPECT_FALSE(login->canSubmit());
    f.harness.clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(login->canSubmit());
    login->submit();
    ASSERT_TRUE(spinUntil([&] { return !f.service().isLoading(); }));
    EXPECT_TRUE(f.service().authState().isSignedIn());
    // The refused request and the one after the deadline.
    EXPECT_EQ(f.backend.count("POST", "/api/auth/login"), 2u);
}

// A sign-up on the account page: the window stays there (no move to the
// home page at its sign-in), and the page shows the new account's steps in
// order, the registration's success, the passkey offer, then the
// verification, which takes the code mailed at registration; the sign-up's
// step says where it stands until the last one is done. A plain sign-in on
// the account page still moves to the home page.
TEST(AccountFlowEndToEndTest, ASignUpKeepsTheWindowOnItsStepsAndVerifiesWithTheCodeMailedAtRegistration) {
    AccountScreenFixture f;
    f.signOut();
    // The environment, shell and window are declared after the fixture and so destroyed before it,
    // while the service and the screen they point to still exist.
    app::AppEnvironment environment;
    environment.accountService = &f.service();
    app::ShellModel shell{app::ShellModel::Inputs{environment, f.harness.preferences.get(), f.harness.scheduler,
                                                  nullptr, {}, {}, {}}};
    // The shell is handed the screen, which holds the sign-up's step, and the window is built on
    // the shell.
    shell.setAccountModels(f.screen.get(), nullptr);
    app::SurfaceModel window{app::FerrowViewContext::window, {*f.harness.preferences, shell, nullptr, {}}};
    window.appear();
    window.select("account");
    // Collects the step at each change signal, so that the comparison at the end shows a step that
    // was skipped, repeated or out of order.
    QStringList steps;
    QObject::connect(f.screen.get(), &app::AccountScreenModel::signUpStepChanged,
                     [&] { steps << f.screen->signUpStep(); });

    const QString email = "new.account@example.com";
    const QString password = "first Password 1";
    f.screen->open("register");
    auto* registration = formOf<app::RegistrationForm>(*f.screen);
    ASSERT_NE(registration, nullptr);
    registration->setEmail(email);
    registration->setPassword(password);
    registration->setConfirmPassword(password);
    registration->setRegionRawValue("eu");
    registration->setTermsAccepted(true);
    registration->submit();
    ASSERT_TRUE(spinUntil([&] { return registration->showSuccess() || registration->hasError(); }));
    ASSERT_TRUE(registration->showSuccess()) << registration->errorMessage().toStdString();
    ASSERT_TRUE(f.service().authState().isSignedIn());
    // The sign-in has already happened at this point, and that is what would otherwise move the
    // window to the home page.
    EXPECT_EQ(window.selectedTab(), "account") << "the window left the sign-up's steps";
    EXPECT_EQ(f.screen->signUpStep(), "registration");
    // Leaving the page meanwhile does not end the sign-up.
    f.screen->disappear();
    // The page was left before the delay ran out, yet the sign-up still moves on to the passkey
    // offer.
    f.harness.clock.advance(app::RegistrationForm::successDelay);
    ASSERT_EQ(f.screen->topKind(), "passkeySetupPrompt");
    EXPECT_EQ(f.screen->signUpStep(), "passkeySetupPrompt");
    f.screen->disappear();
    EXPECT_EQ(f.screen->topKind(), "passkeySetupPrompt");

    ASSERT_TRUE(f.screen->route(f.screen->topEntry(), "onSkip"));
    ASSERT_EQ(f.screen->topKind(), "verifyEmail");
    EXPECT_EQ(f.screen->signUpStep(), "verifyEmail");
    f.screen->disappear();
    ASSERT_EQ(f.screen->topKind(), "verifyEmail") << "the verification waits where the sign-up left it";
    auto* verify = formOf<app::VerifyEmailForm>(*f.screen);
    ASSERT_NE(verify, nullptr);
    // The code the page says was sent: mailed at registration, none asked for.
    EXPECT_EQ(f.backend.count("POST", "/api/auth/send-verification"), 0u);
    const QString code = lastMailed(f.backend, "Verification code for ");
    ASSERT_EQ(code.size(), 6);
    verify->setCode(code);
    verify->verify();
    ASSERT_TRUE(spinUntil([&] { return verify->showSuccess() || verify->hasError(); }));
    ASSERT_TRUE(verify->showSuccess()) << verify->errorMessage().toStdString();
    f.harness.clock.advance(app::VerifyEmailForm::successDelay);
    EXPECT_EQ(f.screen->depth(), 0);
    EXPECT_EQ(f.screen->signUpStep(), "");
    // The closing empty entry is the signal that the sign-up is over.
    EXPECT_EQ(steps, (QStringList{"registration", "passkeySetupPrompt", "verifyEmail", ""}));

    // A sign-in, not a sign-up: the window moves to the home page as before.
    runTask(f.service().logout());
    // Starts from the account tab again, so that the move to "basic", the home page, can be seen.
    window.select("account");
    signInThroughTheForm(f, email, password);
    ASSERT_TRUE(f.service().authState().isSignedIn());
    EXPECT_EQ(window.selectedTab(), "basic");
    EXPECT_EQ(f.screen->signUpStep(), "");
}

}  // namespace
}  // namespace ferrow::test
