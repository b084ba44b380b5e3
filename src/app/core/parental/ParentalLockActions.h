#pragma once

#include <QObject>
#include <QString>

namespace ferrow::app {

class DaemonParentalLockManager;
class Localizer;
class UserAccountSettings;

// What one view does with the parental lock: its own loading and locking
// flags over the shared manager (the parental control page, the lock badge
// and the lock button each hold one). A failed lock leaves the settings
// unlocked and says why (`lockError`, in the chosen language with a
// localizer) until the next attempt; the manager then reads the lock
// again, which may have been changed elsewhere. The page also
// opens the desktop's user-accounts settings where it has them. Main thread
// only.
class ParentalLockActions : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY changed)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isLocking READ isLocking NOTIFY changed)
    Q_PROPERTY(bool canOpenUserSettings READ canOpenUserSettings NOTIFY changed)
    // Why the last lock failed; empty when it did not.
    Q_PROPERTY(QString lockError READ lockError NOTIFY changed)
public:
    explicit ParentalLockActions(DaemonParentalLockManager& manager, UserAccountSettings* userSettings = nullptr,
                                 const Localizer* localizer = nullptr, QObject* parent = nullptr);

    bool isEnabled() const;
    bool isLocked() const;
    bool isLoading() const { return isLoading_; }
    bool isLocking() const { return isLocking_; }
    bool canOpenUserSettings() const;
    const QString& lockError() const { return lockError_; }

    // The page came on screen: ask the daemon again.
    Q_INVOKABLE void load();
    Q_INVOKABLE void lockSettings();
    Q_INVOKABLE void requestUnlock();
    // "Learn More": the desktop's user-accounts settings.
    Q_INVOKABLE void openUserSettings();

signals:
    void changed();
    // A lock request failed (the settings stay unlocked): the error's text.
    void lockFailed(const QString& error);

private:
    DaemonParentalLockManager& manager_;
    UserAccountSettings* userSettings_;
    const Localizer* localizer_;
    bool isLoading_ = false;
    bool isLocking_ = false;
    QString lockError_;
};

}  // namespace ferrow::app
