#include "app/core/notifications/NullNotificationSink.h"

namespace ferrow::app {

void NullNotificationSink::requestAuthorization(AuthorizationHandler handler) {
    if (handler) handler(false, {});
}

void NullNotificationSink::add(const NotificationRequest&, Completion completion) {
    if (completion) completion(QStringLiteral("no notification server"));
}

}  // namespace ferrow::app
