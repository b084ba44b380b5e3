/*
 * Holds the edited name and runs its save; subclasses supply the request and the follow-up.
 */
#include "app/core/devices/RenameForm.h"

#include <QPointer>

namespace ferrow::app {

RenameForm::RenameForm(AccountFormContext context, QString itemId, QString currentName, QObject* parent)
    : AccountForm(std::move(context), parent),
      itemId_(std::move(itemId)),
      currentName_(std::move(currentName)),
      newName_(currentName_) {}

void RenameForm::setNewName(const QString& name) {
    if (newName_ == name) return;
    newName_ = name;
    changed();
}

void RenameForm::save() {
    if (!canSave()) return;
    saving_ = true;
    error_.reset();
    changed();
    // afterSave() is called before the request starts, as the form may not survive the hand-off.
    run(rename(itemId_, newName_), [this, after = afterSave()](std::exception_ptr failure) {
        if (failure) {
            saving_ = false;
            error_ = describe(failure).value_or(QString());
            changed();
            return;
        }
        // callOnSuccess() may destroy this form, so members are touched again only if the pointer
        // still holds. Until then saving_ stays true and refuses another save.
        QPointer<RenameForm> self(this);
        callOnSuccess();
        if (after) after();
        if (!self) return;
        saving_ = false;
        changed();
    });
}

void RenameForm::dismissError() {
    if (!error_) return;
    error_.reset();
    changed();
}

}  // namespace ferrow::app
