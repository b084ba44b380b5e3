/*
 * Collects a reset token and a new password typed twice, and sends them to the account service
 * once canSubmit() allows it. resetting_ is true from submit() until the callback of run(), which
 * then calls succeed() or shows the error.
 */
#include "app/core/account/ResetPasswordForm.h"

#include "app/core/account/AccountService.h"
#include "app/core/account/PasswordStrength.h"

namespace ferrow::app {

ResetPasswordForm::ResetPasswordForm(AccountFormContext context, QString token, QObject* parent)
    : AccountForm(std::move(context), parent), token_(std::move(token)) {}

void ResetPasswordForm::setTokenInput(const QString& text) {
    if (tokenInput_ == text) return;
    tokenInput_ = text;
    changed();
}

void ResetPasswordForm::setNewPassword(const QString& text) {
    if (newPassword_ == text) return;
    newPassword_ = text;
    changed();
}

void ResetPasswordForm::setConfirmPassword(const QString& text) {
    if (confirmPassword_ == text) return;
    confirmPassword_ = text;
    changed();
}

// matchState() gives none for an empty confirmation, so demanding match also demands that the
// field is filled.
bool ResetPasswordForm::canSubmit() const {
    return !effectiveToken().isEmpty() && PasswordStrength::isAcceptable(PasswordStrength::evaluate(newPassword_)) &&
           PasswordStrength::matchState(confirmPassword_, newPassword_) == PasswordStrength::Match::match &&
           !isLoading() && !resetting_ && !showSuccess();
}

void ResetPasswordForm::submit() {
    if (!canSubmit()) return;
    // Raised before changed() so that the page sees the form blocked; the callback lowers it first
    // on both outcomes.
    resetting_ = true;
    localError_.reset();
    context_.service.clearError();
    changed();
    run(context_.service.resetPassword(effectiveToken(), newPassword_), [this](std::exception_ptr failure) {
        resetting_ = false;
        if (!failure) {
            succeed(successDelay);
            return;
        }
        localError_ = describe(failure).value_or(QString());
        changed();
    });
}

}  // namespace ferrow::app
