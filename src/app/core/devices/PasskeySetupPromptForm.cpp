/*
 * Runs the passkey offer from button press to hand-off. setUp() starts registerAndRecord() and its
 * completion callback turns the outcome into either an error text or the success view.
 * registering_ guards against a second start and blocks skipping meanwhile.
 */
#include "app/core/devices/PasskeySetupPromptForm.h"

#include "app/core/account/AccountService.h"
#include "app/core/devices/PasskeySetupPromotionManager.h"

namespace ferrow::app {

namespace {

Task<void> registerAndRecord(AccountService* account, PasskeySetupPromotionManager* promotion) {
    // A failure here leaves the coroutine at once, so the set-up is marked completed only for a
    // registered passkey.
    co_await account->registerPasskey(std::nullopt);
    if (promotion) promotion->markSetupCompleted();
    try {
        co_await account->fetchCurrentUser();
    } catch (...) {
        // The passkey stands; the record refreshes later.
    }
}

}  // namespace

PasskeySetupPromptForm::PasskeySetupPromptForm(AccountFormContext context, QObject* parent)
    : AccountForm(std::move(context), parent) {}

bool PasskeySetupPromptForm::allows(const QString& callback) const {
    if (callback == QLatin1String("onBack")) return false;
    if (callback == QLatin1String("onSkip")) return !registering_ && !showSuccess();
    return true;
}

void PasskeySetupPromptForm::setUp() {
    if (registering_ || showSuccess()) return;
    error_.reset();
    // Set before the task starts, so another press during the registration returns at the guard
    // above.
    registering_ = true;
    changed();
    run(registerAndRecord(&context_.service, context_.promotion), [this](std::exception_ptr failure) {
        if (failure) {
            error_ = describe(failure);  // nothing for a cancelled prompt
            // Cleared after a failure, so the user can try again or skip.
            registering_ = false;
            changed();
            return;
        }
        registering_ = false;
        succeed(completionDelay);
    });
}

void PasskeySetupPromptForm::dismissError() {
    if (!error_) return;
    error_.reset();
    changed();
}

}  // namespace ferrow::app
