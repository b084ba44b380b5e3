/*
 * Renames a device and keeps the form's state in step with the request. Saving marks the form
 * busy, fetches a token, sends the new name and comes back through one callback for success and
 * failure. On success the form may be destroyed by its own hand-off, which decides the order of
 * the steps there.
 */
#include "app/core/RenameDeviceForm.h"

#include <QPointer>

#include "app/core/AccountService.h"
#include "app/core/DeviceError.h"
#include "app/core/DeviceService.h"
#include "app/core/InProcessNotificationCenter.h"

namespace ferrow::app {

namespace {

// The strings are taken by value so that the coroutine owns them while it waits for the token.
Task<void> renameWithToken(AccountService* account, DeviceService* devices, QString id, QString name) {
    if (!devices) throw DeviceError::networkError();
    const QString token = co_await account->validAccessToken();
    co_await devices->renameDevice(token, std::move(id), std::move(name));
}

}  // namespace

RenameDeviceForm::RenameDeviceForm(AccountFormContext context, QString deviceId, QString currentName, QObject* parent)
    : AccountForm(std::move(context), parent),
      deviceId_(std::move(deviceId)),
      currentName_(std::move(currentName)),
      newName_(currentName_) {}

void RenameDeviceForm::setNewName(const QString& name) {
    if (newName_ == name) return;
    newName_ = name;
    changed();
}

void RenameDeviceForm::save() {
    if (!canSave()) return;
    saving_ = true;
    error_.reset();
    changed();
    // Captured by itself because it is needed after callOnSuccess(), when the form and its
    // context_ may be gone.
    InProcessNotificationCenter* notifications = context_.notifications;
    run(renameWithToken(&context_.service, context_.devices, deviceId_, newName_),
        [this, notifications](std::exception_ptr failure) {
            if (failure) {
                saving_ = false;
                // A failure without a text still stores an empty string, so nameState() shows the
                // error.
                error_ = describe(failure).value_or(QString());
                changed();
                return;
            }
            QPointer<RenameDeviceForm> self(this);
            callOnSuccess();
            if (notifications) notifications->post(InProcessNotificationCenter::deviceAssignmentChanged);
            // Touch no member before this check. Until here saving_ stays true, so a save during
            // the hand-off is refused.
            if (!self) return;
            saving_ = false;
            changed();
        });
}

void RenameDeviceForm::dismissError() {
    if (!error_) return;
    error_.reset();
    changed();
}

}  // namespace ferrow::app
