/*
 * Holds the sign-in fields and runs the two ways of signing in, by password and by passkey,
 * through the account service. Both clear the old error and lockout in beginAttempt() and end in
 * handleOutcome(), which hands off on success or sets the error text and perhaps a lockout. The
 * lockout is a deadline with two timers: one ends it, the other refreshes the countdown every
 * second.
 */
#include "app/core/account/SignInForm.h"

#include <cmath>

#include "app/core/account/AccountService.h"
#include "app/core/account/AuthError.h"
#include "app/core/account/EmailAddressCheck.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/RetryCountdown.h"
#include "app/core/foundation/Scheduler.h"

namespace ferrow::app {

SignInForm::SignInForm(AccountFormContext context, QObject* parent) : AccountForm(std::move(context), parent) {}

SignInForm::~SignInForm() {
    // Both callbacks capture this, so neither may fire after the form is gone.
    lockoutTask_.cancel();
    tickTask_.cancel();
}

void SignInForm::setEmail(const QString& email) {
    if (email_ == email) return;
    email_ = email;
    changed();
}

void SignInForm::setPassword(const QString& password) {
    if (password_ == password) return;
    password_ = password;
    changed();
}

FieldState SignInForm::emailState() const {
    return emailFieldState(email_);
}

bool SignInForm::canSubmit() const {
    return EmailAddressCheck::check(email_) == EmailAddressCheck::Result::valid && !password_.isEmpty() &&
           !isLoading() && !lockoutUntil_ && !signingIn_;
}

bool SignInForm::showsCountdown() const {
    // Compares with the clock because the deadline may already have passed while the task that
    // clears it has not run yet.
    return lockoutUntil_ && *lockoutUntil_ > context_.scheduler.clock().now();
}

QString SignInForm::countdownText() const {
    if (!showsCountdown()) return {};
    return RetryCountdown::formatCountdown(
        RetryCountdown::secondsLeft(context_.scheduler.clock().now(), *lockoutUntil_));
}

void SignInForm::beginAttempt() {
    localError_.reset();
    setLockout(std::nullopt);
    context_.service.clearError();
    changed();
}

void SignInForm::submit() {
    if (!canSubmit()) return;
    // Set before the attempt starts, so canSubmit() refuses a second submit while this one runs.
    signingIn_ = true;
    beginAttempt();
    run(context_.service.login(email_, password_), [this](std::exception_ptr failure) {
        signingIn_ = false;
        handleOutcome(failure);
    });
}

void SignInForm::signInWithPasskey() {
    if (passkeyRunning_ || isLoading()) return;
    passkeyRunning_ = true;
    beginAttempt();
    run(context_.service.loginWithPasskey(), [this](std::exception_ptr failure) {
        passkeyRunning_ = false;
        handleOutcome(failure);
    });
}

void SignInForm::handleOutcome(std::exception_ptr failure) {
    if (!failure) {
        succeed(successDelay);
        return;
    }
    const std::optional<QString> text = describe(failure);
    // A failure without a text to show leaves no error and sets no lockout.
    if (!text) {
        changed();
        return;
    }
    localError_ = *text;
    try {
        std::rethrow_exception(failure);
    } catch (const AuthError& e) {
        const std::optional<double> after = e.retryAfter();
        if (e.kind() == AuthError::Kind::coded && after && std::isfinite(*after) && *after > 0) {
            // The cap of 365 days keeps the conversion to integer milliseconds in range for huge
            // values. A delay of 2.5 s becomes 2500 ms.
            const auto delay = std::chrono::milliseconds(static_cast<int64_t>(std::min(*after, 86400.0 * 365) * 1000));
            setLockout(context_.scheduler.clock().now() + delay);
        }
    } catch (...) {
    }
    changed();
}

void SignInForm::dismissError() {
    localError_.reset();
    setLockout(std::nullopt);
    context_.service.clearError();
    changed();
}

void SignInForm::setLockout(std::optional<Clock::TimePoint> deadline) {
    // Old timers go first, so an earlier lockout cannot clear or tick a newer one. Passing nullopt
    // therefore just ends the lockout.
    lockoutTask_.cancel();
    tickTask_.cancel();
    lockoutUntil_ = deadline;
    if (!deadline) return;
    const auto now = context_.scheduler.clock().now();
    const auto wait = std::chrono::duration_cast<Clock::Duration>(*deadline - now);
    // A deadline already passed gives a wait of zero, not a negative one.
    lockoutTask_ = context_.scheduler.schedule(std::max(wait, Clock::Duration(0)), [this] {
        tickTask_.cancel();
        lockoutUntil_.reset();
        changed();
    });
    tickTask_ = context_.scheduler.schedule(std::chrono::seconds(1), [this] { tick(); });
}

void SignInForm::tick() {
    if (!lockoutUntil_) return;
    // No remaining time is stored: countdownText() computes it from the clock at each read, so a
    // late tick does not make the countdown drift.
    changed();
    tickTask_ = context_.scheduler.schedule(std::chrono::seconds(1), [this] { tick(); });
}

}  // namespace ferrow::app
