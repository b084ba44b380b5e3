#pragma once

#include <QObject>

namespace ferrow::app {

class DaemonParentalLockManager;

// What one view does with the parental lock: its own loading and locking
// flags over the shared manager (the parental control page, the lock badge
// and the lock button each hold one). A failed lock leaves the settings
// unlocked and only logs. Main thread only.
class ParentalLockActions : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY changed)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isLocking READ isLocking NOTIFY changed)
public:
    explicit ParentalLockActions(DaemonParentalLockManager& manager, QObject* parent = nullptr);

    bool isEnabled() const;
    bool isLocked() const;
    bool isLoading() const { return isLoading_; }
    bool isLocking() const { return isLocking_; }

    // The page came on screen: ask the daemon again.
    Q_INVOKABLE void load();
    Q_INVOKABLE void lockSettings();
    Q_INVOKABLE void requestUnlock();

signals:
    void changed();
    // A lock request failed (the settings stay unlocked): the error's text.
    void lockFailed(const QString& error);

private:
    DaemonParentalLockManager& manager_;
    bool isLoading_ = false;
    bool isLocking_ = false;
};

}  // namespace ferrow::app
