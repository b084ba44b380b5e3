#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "app/core/shell/WindowSnapshot.h"

namespace ferrow::app {

// The application's top-level windows as the window tracking sees them:
// snapshots in window-list order, closing by name, and the two events it
// follows. Main thread only.
class WindowRegistry : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::vector<WindowSnapshot> windows() const = 0;
    // Closes the window of that name (its windowWillClose follows).
    virtual void close(const QString& objectName) = 0;

signals:
    void windowWillClose(const QString& objectName);
    void windowBecameKey(const QString& title, bool visible);
};

}  // namespace ferrow::app
