#pragma once

#include <QList>
#include <QString>

namespace ferrow::app {

// A kind of actionable notification and its buttons, in order.
struct NotificationCategory {
    struct Action {
        QString identifier;
        QString title;
        bool foreground = false;  // the action brings the application forward
    };

    QString identifier;
    QList<Action> actions;
};

}  // namespace ferrow::app
