/*
 * Carries the state the account forms have in common and turns the account service's signals into
 * one stateChanged. A derived form starts a request with run, turns a failure into text with
 * describe and setLocalError, and ends with succeed or showSucceeded. The service's connection
 * state is watched as well, so that a form can act at the moment the keyring is unlocked.
 */
#include "app/core/account/AccountForm.h"

#include <QPointer>

#include "app/core/account/AccountErrorText.h"
#include "app/core/account/AccountService.h"
#include "app/core/account/AuthError.h"
#include "app/core/account/EmailAddressCheck.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/foundation/TaskScope.h"

namespace ferrow::app {

AccountForm::AccountForm(AccountFormContext context, QObject* parent) : QObject(parent), context_(std::move(context)) {
    connect(&context_.service, &AccountService::isLoadingChanged, this, &AccountForm::stateChanged);
    connect(&context_.service, &AccountService::errorChanged, this, &AccountForm::stateChanged);
    // The starting value is needed to tell an unlocking from a connection change that leaves the
    // keyring as it was.
    keyringWasLocked_ = isKeyringLocked();
    connect(&context_.service, &AccountService::backendConnectionStateChanged, this, [this] {
        const bool locked = isKeyringLocked();
        const bool unlocked = keyringWasLocked_ && !locked;
        // Stored before anything is announced, so a further connection change during changed() or
        // keyringUnlocked() compares with the newest value.
        keyringWasLocked_ = locked;
        changed();
        if (unlocked) keyringUnlocked();
    });
    connect(&context_.service, &AccountService::isUnlockingKeyringChanged, this, &AccountForm::stateChanged);
}

// The scheduled callback holds a plain this pointer, so it must not fire once the form is gone.
AccountForm::~AccountForm() { successTask_.cancel(); }

bool AccountForm::isLoading() const { return context_.service.isLoading(); }

QString AccountForm::errorMessage() const {
    if (localError_) return *localError_;
    return context_.service.error().value_or(QString());
}

void AccountForm::dismissError() {
    localError_.reset();
    context_.service.clearError();
    changed();
}

void AccountForm::run(Task<void> call, std::function<void(std::exception_ptr)> done) {
    // The task can finish after the form is deleted; the guard is null by then and done is
    // skipped. This is why done may itself use the form.
    QPointer<AccountForm> self(this);
    context_.tasks.spawn(std::move(call), [self, done = std::move(done)](std::exception_ptr failure) {
        if (self) done(failure);
    });
}

bool AccountForm::isKeyringLocked() const {
    const BackendConnectionState& connection = context_.service.backendConnectionState();
    return connection.kind == BackendConnectionState::Kind::degraded &&
           connection.reason == BackendConnectionState::DegradedReason::keychainUnavailable;
}

bool AccountForm::isUnlockingKeyring() const { return context_.service.isUnlockingKeyring(); }

void AccountForm::unlockKeyring() {
    // A prompt already open answers this request too.
    if (isKeyringLocked()) context_.service.unlockKeyring();
}

std::optional<QString> AccountForm::describe(std::exception_ptr error) const {
    if (error && isKeyringLocked()) {
        try {
            std::rethrow_exception(error);
        } catch (const AuthError& e) {
            // Only this kind is reworded. Any other failure leaves the block and gets its usual
            // text below.
            if (e.kind() == AuthError::Kind::notAuthenticated) {
                return context_.localizer.localized(QStringLiteral(
                    QT_TRANSLATE_NOOP("Ferrow", "The keyring that holds your sign-in is locked. Unlock it to reach your account.")));
            }
        } catch (...) {
        }
    }
    return AccountErrorText::describe(error, context_.localizer);
}

void AccountForm::setLocalError(std::optional<QString> error) {
    if (localError_ == error) return;
    localError_ = std::move(error);
    changed();
}

// showSuccess_ also serves as the latch: a second call, or one after showSucceeded, schedules
// nothing, so the delay is not restarted.
void AccountForm::succeed(Clock::Duration delay) {
    if (showSuccess_) return;
    showSuccess_ = true;
    changed();
    successTask_ = context_.scheduler.schedule(delay, [this] { callOnSuccess(); });
}

void AccountForm::showSucceeded() {
    if (showSuccess_) return;
    showSuccess_ = true;
    changed();
}

// Runs a copy because AccountScreenModel empties the stored callback when it moves to another
// page, which may happen inside this very call.
void AccountForm::callOnSuccess() {
    // The callback may remove this form from the page: nothing of it is used afterwards.
    auto onSuccess = onSuccess_;
    if (onSuccess) onSuccess();
}

FieldState AccountForm::emailFieldState(const QString& email) const {
    // Loading comes first, so even an invalid address shows no error while a request runs.
    if (isLoading()) return FieldState::disabled();
    switch (EmailAddressCheck::check(email)) {
    case EmailAddressCheck::Result::empty: return FieldState::normal();
    case EmailAddressCheck::Result::valid: return FieldState::success();
    case EmailAddressCheck::Result::invalid: break;
    }
    return FieldState::error(context_.localizer.localized(QStringLiteral("Please enter a valid email address")));
}

}  // namespace ferrow::app
