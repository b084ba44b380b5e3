#pragma once

#include <QObject>
#include <QString>

namespace ferrow::app {

// The system-wide, payload-free notifications between Ferrow's processes as
// the application sees them: `received` on the main thread for every name
// observed, and posting. Main thread only.
class SystemNotifications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void post(const QString& name) = 0;

signals:
    void received(const QString& name);
};

}  // namespace ferrow::app
