/*
 * Both requests are answered before they return, with the same no-server error, and an empty
 * callback is skipped.
 */
#include "app/core/notifications/NullNotificationSink.h"

namespace ferrow::app {

void NullNotificationSink::requestAuthorization(AuthorizationHandler handler) {
    if (handler) handler(false, QString::fromLatin1(noServerError));
}

void NullNotificationSink::add(const NotificationRequest&, Completion completion) {
    if (completion) completion(QString::fromLatin1(noServerError));
}

}  // namespace ferrow::app
