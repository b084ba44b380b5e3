#pragma once

#include <QObject>

namespace ferrow::app {

// The parental lock as the application core uses it. Main thread only.
class ParentalLockManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY isLockedChanged)
public:
    using QObject::QObject;

    virtual bool isEnabled() const = 0;
    virtual bool isLocked() const = 0;
    // Enabled and locked: settings and quitting are refused.
    bool isLockActive() const { return isEnabled() && isLocked(); }
    // Asks for the unlock panel when the lock is active; otherwise nothing.
    virtual void requestUnlock() {}

signals:
    void isEnabledChanged();
    void isLockedChanged();
};

}  // namespace ferrow::app
