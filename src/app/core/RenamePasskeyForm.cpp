/*
 * Renames a passkey through the account service and keeps the form's state in step with the
 * request. One callback takes both outcomes: a failure is stored as text and frees the form for
 * another try, while a success hands off first and then clears the busy flag if the form still
 * exists.
 */
#include "app/core/RenamePasskeyForm.h"

#include <QPointer>

#include "app/core/AccountService.h"

namespace ferrow::app {

namespace {

Task<void> rename(AccountService* account, QString id, QString name) {
    co_await account->renamePasskey(std::move(id), std::move(name));
}

}  // namespace

RenamePasskeyForm::RenamePasskeyForm(AccountFormContext context, QString passkeyId, QString currentName, QObject* parent)
    : AccountForm(std::move(context), parent),
      passkeyId_(std::move(passkeyId)),
      currentName_(std::move(currentName)),
      newName_(currentName_) {}

void RenamePasskeyForm::setNewName(const QString& name) {
    if (newName_ == name) return;
    newName_ = name;
    changed();
}

// Going back is refused while a save is running; every other callback is let through.
bool RenamePasskeyForm::allows(const QString& callback) const {
    if (callback == QLatin1String("onBack")) return !saving_;
    return true;
}

void RenamePasskeyForm::save() {
    if (!canSave()) return;
    saving_ = true;
    error_.reset();
    changed();
    // The name is copied into the coroutine, so typing during the save does not change what is
    // sent.
    run(rename(&context_.service, passkeyId_, newName_), [this](std::exception_ptr failure) {
        if (failure) {
            saving_ = false;
            error_ = describe(failure).value_or(QString());
            changed();
            return;
        }
        // callOnSuccess() may destroy this form, so the members are used again only if the pointer
        // is still set.
        QPointer<RenamePasskeyForm> self(this);
        callOnSuccess();
        if (!self) return;
        saving_ = false;
        changed();
    });
}

void RenamePasskeyForm::dismissError() {
    if (!error_) return;
    error_.reset();
    changed();
}

}  // namespace ferrow::app
