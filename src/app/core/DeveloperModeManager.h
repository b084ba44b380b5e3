#pragma once

#include <QObject>

namespace ferrow::app {

// Developer mode as the screens use it: while on, the sidebars add the
// developer page. Off in stand-ins.
class DeveloperModeManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
public:
    using QObject::QObject;

    virtual bool isEnabled() const { return false; }

signals:
    void isEnabledChanged();
};

}  // namespace ferrow::app
