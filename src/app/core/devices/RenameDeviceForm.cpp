/*
 * Supplies the device-specific parts of the rename form: the request to send and what to do after
 * a save.
 */
#include "app/core/devices/RenameDeviceForm.h"

#include "app/core/account/AccountService.h"
#include "app/core/devices/DeviceError.h"
#include "app/core/devices/DeviceService.h"
#include "app/core/notifications/InProcessNotificationCenter.h"

namespace ferrow::app {

namespace {

Task<void> renameWithToken(AccountService* account, DeviceService* devices, QString id, QString name) {
    // Thrown within the coroutine, so it arrives as a failed task like a network failure.
    if (!devices) throw DeviceError::networkError();
    const QString token = co_await account->validAccessToken();
    co_await devices->renameDevice(token, std::move(id), std::move(name));
}

}  // namespace

Task<void> RenameDeviceForm::rename(QString deviceId, QString name) {
    return renameWithToken(&context_.service, context_.devices, std::move(deviceId), std::move(name));
}

std::function<void()> RenameDeviceForm::afterSave() const {
    // The pointer is copied out so that the returned function doesn't touch the form, which may be
    // destroyed by then.
    InProcessNotificationCenter* notifications = context_.notifications;
    return [notifications] {
        if (notifications) notifications->post(InProcessNotificationCenter::deviceAssignmentChanged);
    };
}

}  // namespace ferrow::app
