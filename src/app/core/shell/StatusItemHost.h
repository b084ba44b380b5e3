#pragma once

#include <QObject>
#include <QString>

#include "app/core/shell/MenuBarIconState.h"

namespace ferrow::app {

class StatusMenuModel;

// The status item as this desktop offers it (a tray icon where a tray
// exists): its icon state, its menu mirrored from the model, and a primary
// click that toggles the popover. Main thread only.
class StatusItemHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void show() = 0;
    // The icon variant and its accessible label.
    virtual void setIcon(MenuBarIconState state, const QString& accessibilityLabel) = 0;
    // The menu shown on a secondary click; its items follow the model.
    virtual void setMenu(StatusMenuModel* menu) = 0;

signals:
    // A primary click.
    void activated();
};

}  // namespace ferrow::app
