#pragma once

#include <QString>

namespace ferrow::app {

// One local notification, delivered at once with the default sound. A
// category names a registered NotificationCategory whose actions it offers.
struct NotificationRequest {
    QString identifier;
    QString title;
    QString body;
    QString category;
};

}  // namespace ferrow::app
