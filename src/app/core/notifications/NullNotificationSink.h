#pragma once

#include "app/core/notifications/NotificationSink.h"

namespace ferrow::app {

// The sink where no session bus runs: nothing is shown, nothing is
// authorised, and both say there is no notification server.
class NullNotificationSink : public NotificationSink {
    Q_OBJECT
public:
    using NotificationSink::NotificationSink;

    void requestAuthorization(AuthorizationHandler handler) override;
    void setCategories(const QList<NotificationCategory>&) override {}
    void add(const NotificationRequest& request, Completion completion) override;
};

}  // namespace ferrow::app
