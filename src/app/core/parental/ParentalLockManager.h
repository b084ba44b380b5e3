#pragma once

#include <QObject>

namespace ferrow::app {

// The parental lock as the application core uses it. Main thread only.
class ParentalLockManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY isLockedChanged)
    Q_PROPERTY(bool showUnlockSlideOver READ showUnlockSlideOver WRITE setShowUnlockSlideOver NOTIFY
                   showUnlockSlideOverChanged)
public:
    using QObject::QObject;

    virtual bool isEnabled() const = 0;
    virtual bool isLocked() const = 0;
    // Enabled and locked: settings and quitting are refused.
    bool isLockActive() const { return isEnabled() && isLocked(); }

    // A request to show the unlock pad over the main window; the window that
    // shows the pad clears it.
    virtual bool showUnlockSlideOver() const { return false; }
    virtual void setShowUnlockSlideOver(bool) {}
    // Enabled and locked: asks for the unlock pad; otherwise nothing.
    Q_INVOKABLE virtual void requestUnlock() {}
    // Enabled and unlocked: locks again; a failure leaves it unlocked.
    Q_INVOKABLE virtual void lockSettings() {}

signals:
    void isEnabledChanged();
    void isLockedChanged();
    void showUnlockSlideOverChanged();
};

}  // namespace ferrow::app
