#pragma once

#include <QObject>

namespace ferrow::app {

// Developer mode as the screens use it: while on, the sidebars add the
// developer page. Off in stand-ins, where taps and writes do nothing.
class DeveloperModeManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
public:
    static constexpr qint64 defaultBlocklistUpdateInterval = 21600;

    using QObject::QObject;

    virtual bool isEnabled() const { return false; }
    // Every assignment runs the switch's consequences, also of an unchanged value.
    virtual void setEnabled(bool) {}
    // One tap of the settings screen's version row; true when it switched
    // developer mode on.
    Q_INVOKABLE virtual bool registerTap() { return false; }
    // The application's blocklist check interval in seconds.
    virtual qint64 blocklistUpdateInterval() const { return defaultBlocklistUpdateInterval; }
    virtual void setBlocklistUpdateInterval(qint64) {}

signals:
    void isEnabledChanged();
};

}  // namespace ferrow::app
