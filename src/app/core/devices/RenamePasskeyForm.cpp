/*
 * Sends a passkey's new name through the account service, which needs no token from here.
 */
#include "app/core/devices/RenamePasskeyForm.h"

#include "app/core/account/AccountService.h"

namespace ferrow::app {

namespace {

Task<void> renameOn(AccountService* account, QString id, QString name) {
    co_await account->renamePasskey(std::move(id), std::move(name));
}

}  // namespace

bool RenamePasskeyForm::allows(const QString& callback) const {
    // Only a running save blocks going back; a failed one releases it.
    if (callback == QLatin1String("onBack")) return !isLoading();
    return true;
}

Task<void> RenamePasskeyForm::rename(QString passkeyId, QString name) {
    return renameOn(&context_.service, std::move(passkeyId), std::move(name));
}

}  // namespace ferrow::app
