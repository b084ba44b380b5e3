#pragma once

#include <QObject>

namespace ferrow::app {

// The menu-bar status item as this desktop offers it: a tray icon with a
// small menu where a tray exists. Later work replaces the menu with the
// popover and the status menu.
class StatusItemHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void show() = 0;

signals:
    void openRequested();
    void quitRequested();
};

}  // namespace ferrow::app
