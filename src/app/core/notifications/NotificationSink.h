#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "app/core/notifications/NotificationCategory.h"
#include "app/core/notifications/NotificationRequest.h"

namespace ferrow::app {

// Where local notifications go: the desktop's notification server, or
// nowhere. Callbacks run on the main thread.
class NotificationSink : public QObject {
    Q_OBJECT
public:
    // Empty text: delivered; otherwise the reason it was not.
    using Completion = std::function<void(const QString& error)>;
    using AuthorizationHandler = std::function<void(bool granted, const QString& error)>;

    using QObject::QObject;

    // The reason given when the desktop runs no notification server (many
    // have none): a condition of the desktop, not a fault.
    static constexpr const char* noServerError = "the desktop has no notification server";

    virtual void requestAuthorization(AuthorizationHandler handler) = 0;
    // Replaces the registered categories.
    virtual void setCategories(const QList<NotificationCategory>& categories) = 0;
    virtual void add(const NotificationRequest& request, Completion completion) = 0;

signals:
    // The user chose `action` on a notification delivered through this sink
    // ("default" for the notification itself).
    void actionInvoked(const QString& identifier, const QString& category, const QString& action);
};

}  // namespace ferrow::app
