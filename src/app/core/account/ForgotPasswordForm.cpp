/*
 * Sends the typed address to the account service and reports the outcome through the base form.
 * submit raises sending_, starts the request and leaves the rest to its callback, which either
 * hands over to succeed or stores an error for display.
 */
#include "app/core/account/ForgotPasswordForm.h"

#include "app/core/account/AccountService.h"
#include "app/core/account/EmailAddressCheck.h"
#include "app/core/foundation/Localizer.h"

namespace ferrow::app {

ForgotPasswordForm::ForgotPasswordForm(AccountFormContext context, QObject* parent)
    : AccountForm(std::move(context), parent) {}

void ForgotPasswordForm::setEmail(const QString& email) {
    if (email_ == email) return;
    email_ = email;
    changed();
}

FieldState ForgotPasswordForm::emailState() const {
    return emailFieldState(email_);
}

bool ForgotPasswordForm::canSubmit() const {
    return EmailAddressCheck::check(email_) == EmailAddressCheck::Result::valid && !isLoading() && !sending_ &&
           !showSuccess();
}

QString ForgotPasswordForm::sentMessage() const {
    return context_.localizer.format(
        QStringLiteral("We've sent a password reset link to %@. Follow the instructions to reset your password."),
        {email_});
}

void ForgotPasswordForm::submit() {
    if (!canSubmit()) return;
    // Set before changed(), so views read canSubmit as false and a second submit returns early
    // while the request runs.
    sending_ = true;
    localError_.reset();
    context_.service.clearError();
    changed();
    run(context_.service.forgotPassword(email_), [this](std::exception_ptr failure) {
        sending_ = false;
        if (!failure) {
            succeed(successDelay);
            return;
        }
        // A failure without a description still sets localError_, to an empty text.
        localError_ = describe(failure).value_or(QString());
        changed();
    });
}

}  // namespace ferrow::app
