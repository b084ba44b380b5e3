/*
 * Drives two separate flows: checking an e-mail verification code and sending the e-mail again,
 * each with its own busy flag and error. Text passes through filterCode into code_, verify() sends
 * it, and the completion either hands off through succeed() or stores a message to show. A
 * successful resend starts a countdown of one-second ticks that keeps canResend() false until it
 * reaches zero.
 */
#include "app/core/account/VerifyEmailForm.h"

#include "app/core/account/AccountService.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/parental/PinInput.h"

namespace ferrow::app {

VerifyEmailForm::VerifyEmailForm(AccountFormContext context, std::optional<QString> prefillCode, QObject* parent)
    : AccountForm(std::move(context), parent), prefillCode_(std::move(prefillCode)) {
    connect(&context_.service, &AccountService::authStateChanged, this, &AccountForm::stateChanged);
}

// The scheduled callbacks capture this, so both tasks must be cancelled before the members go.
VerifyEmailForm::~VerifyEmailForm() {
    cooldownTask_.cancel();
    resendErrorTask_.cancel();
}

QString VerifyEmailForm::filterCode(const QString& text) { return PinInput::filter(text, codeLength); }

void VerifyEmailForm::setCode(const QString& text) {
    const QString filtered = filterCode(text);
    // An edit that filters to the present code, such as "12a" when code_ is "12", signals no
    // change.
    if (filtered == code_) return;
    code_ = filtered;
    changed();
}

QString VerifyEmailForm::accountEmail() const {
    const AuthState& state = context_.service.authState();
    if (!state.isSignedIn() || !state.user) return {};
    return state.user->email;
}

QString VerifyEmailForm::resendButtonTitle() const {
    if (sending_) return context_.localizer.localized(QStringLiteral("Sending..."));
    if (cooldown_ >= 1)
        return context_.localizer.format(QStringLiteral("Resend in %llds"), {static_cast<qint64>(cooldown_)});
    return context_.localizer.localized(QStringLiteral("Resend Verification Email"));
}

void VerifyEmailForm::appear() {
    if (!prefillCode_ || prefillCode_->isEmpty()) return;
    setCode(*prefillCode_);
}

void VerifyEmailForm::verify() {
    if (!canVerify()) return;
    verifyCode();
}

void VerifyEmailForm::verifyCode() {
    // Refuses a second request while one is running or once success is showing.
    if (verifying_ || showSuccess()) return;
    verifying_ = true;
    localError_.reset();
    context_.service.clearError();
    changed();
    run(context_.service.verifyEmail(code_), [this](std::exception_ptr failure) {
        verifying_ = false;
        if (!failure) {
            succeed(successDelay);
            return;
        }
        localError_ = describe(failure).value_or(QString());
        changed();
    });
}

void VerifyEmailForm::resend() {
    if (!canResend()) return;
    resendError_.reset();
    sending_ = true;
    changed();
    run(context_.service.resendVerificationEmail(), [this](std::exception_ptr failure) {
        sending_ = false;
        if (!failure) {
            sent_ = true;
            startCooldown();
            changed();
            return;
        }
        const QString message = describe(failure).value_or(QString());
        resendError_ = message;
        changed();
        resendErrorTask_.cancel();
        resendErrorTask_ = context_.scheduler.schedule(resendErrorLifetime, [this, message] {
            // Clears only the message this timer was set for; after a dismissal or a new attempt
            // resendError_ is empty and no longer matches.
            if (resendError_ != message) return;
            resendError_.reset();
            changed();
        });
    });
}

void VerifyEmailForm::dismissResendError() {
    if (!resendError_) return;
    resendError_.reset();
    changed();
}

void VerifyEmailForm::startCooldown() {
    cooldownTask_.cancel();
    cooldown_ = verificationCooldownDuration;
    cooldownTask_ = context_.scheduler.schedule(std::chrono::seconds(1), [this] { tickCooldown(); });
}

// From 60, the 60th tick reaches 0 and enables the resend; the 61st finds the count below 1 and
// ends the chain.
void VerifyEmailForm::tickCooldown() {
    if (cooldown_ < 1) return;
    --cooldown_;
    changed();
    cooldownTask_ = context_.scheduler.schedule(std::chrono::seconds(1), [this] { tickCooldown(); });
}

}  // namespace ferrow::app
