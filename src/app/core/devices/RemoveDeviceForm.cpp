/*
 * Removes a device through a coroutine that can outlive the form. remove() hands RemoveDeviceSteps
 * copies of all it needs and a QPointer to the form, which is told the outcome only if it still
 * exists. The later steps use the copied context and success action alone.
 */
#include "app/core/devices/RemoveDeviceForm.h"

#include <QPointer>

#include "app/core/account/AccountService.h"
#include "app/core/devices/DeviceError.h"
#include "app/core/devices/DeviceService.h"
#include "app/core/foundation/Delay.h"
#include "app/core/foundation/TaskScope.h"
#include "app/core/notifications/InProcessNotificationCenter.h"

namespace ferrow::app {

struct RemoveDeviceSteps {
    static Task<void> run(QPointer<RemoveDeviceForm> form, AccountFormContext context, QString id,
                          std::function<void()> onSuccess) {
        std::exception_ptr failure;
        try {
            // Thrown inside the try, so a missing device service takes the same path as a failed
            // request.
            if (!context.devices) throw DeviceError::networkError();
            const QString token = co_await context.service.validAccessToken();
            co_await context.devices->removeDevice(token, id);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (form) form->failed(failure);
            co_return;
        }
        // The success view comes first, so the pause that follows is time in which it can be seen.
        if (form) form->removed();
        co_await Delay(context.scheduler, RemoveDeviceForm::successPause);
        try {
            co_await context.service.fetchCurrentUser();
        } catch (...) {
            // The removal stands; the record refreshes later.
        }
        // The owner is called before the notification goes out, and both happen even if the
        // refresh failed.
        if (onSuccess) onSuccess();
        if (context.notifications) context.notifications->post(InProcessNotificationCenter::deviceAssignmentChanged);
    }
};

RemoveDeviceForm::RemoveDeviceForm(AccountFormContext context, QString deviceId, QString deviceName, bool isCurrent,
                                   QObject* parent)
    : AccountForm(std::move(context), parent),
      deviceId_(std::move(deviceId)),
      deviceName_(std::move(deviceName)),
      isCurrent_(isCurrent) {}

bool RemoveDeviceForm::allows(const QString& callback) const {
    // Going back works again after a failure, since failed() clears removing_.
    if (callback == QLatin1String("onBack")) return canRemove();
    return true;
}

void RemoveDeviceForm::remove() {
    if (!canRemove()) return;
    removing_ = true;
    error_.reset();
    changed();
    // The success action is fetched now, because the form may be gone when it is due.
    context_.tasks.spawn(RemoveDeviceSteps::run(QPointer<RemoveDeviceForm>(this), context_, deviceId_, onSuccessAction()));
}

void RemoveDeviceForm::failed(std::exception_ptr failure) {
    removing_ = false;
    error_ = describe(failure).value_or(QString());
    changed();
}

void RemoveDeviceForm::removed() {
    // canRemove() stays false from here on through showSuccess(), not through removing_.
    removing_ = false;
    showSucceeded();
}

void RemoveDeviceForm::dismissError() {
    if (!error_) return;
    error_.reset();
    changed();
}

}  // namespace ferrow::app
