#pragma once

#include <QObject>
#include <QString>

#include "app/core/foundation/FieldState.h"
#include "app/core/parental/ParentalDaemon.h"

namespace ferrow::app {

class DaemonParentalLockManager;

// The PIN set-up form: the PIN twice, the checklist, and the request that
// switches parental control on. On success the lock manager records the
// lock and `succeeded()` is emitted; on failure the daemon's or client's text
// shows in the banner and both fields keep their digits. The PIN lives only
// here and in the one request. Main thread only.
class PinSetupModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY stateChanged)
    Q_PROPERTY(QString confirmPin READ confirmPin WRITE setConfirmPin NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(QString pinState READ pinStateName NOTIFY stateChanged)
    Q_PROPERTY(QString pinMessage READ pinMessage NOTIFY stateChanged)
    Q_PROPERTY(QString confirmState READ confirmStateName NOTIFY stateChanged)
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
    Q_PROPERTY(bool hasMinimumLength READ hasMinimumLength NOTIFY stateChanged)
    Q_PROPERTY(bool withinMaximumLength READ withinMaximumLength NOTIFY stateChanged)
    Q_PROPERTY(bool numbersOnly READ numbersOnly NOTIFY stateChanged)
    Q_PROPERTY(bool pinsMatch READ pinsMatch NOTIFY stateChanged)
public:
    PinSetupModel(ParentalDaemon daemon, DaemonParentalLockManager& lockManager, QObject* parent = nullptr);

    QString pin() const { return pin_; }
    QString confirmPin() const { return confirmPin_; }
    void setPin(const QString& text);
    void setConfirmPin(const QString& text);
    bool isLoading() const { return isLoading_; }
    QString error() const { return error_; }

    FieldState pinState() const;
    FieldState confirmState() const;
    QString pinStateName() const { return pinState().name(); }
    QString pinMessage() const { return pinState().message; }
    QString confirmStateName() const { return confirmState().name(); }
    QString confirmMessage() const { return confirmState().message; }
    bool canSubmit() const;
    bool hasMinimumLength() const;
    bool withinMaximumLength() const;
    bool numbersOnly() const;
    bool pinsMatch() const;

    Q_INVOKABLE void submit();

signals:
    void stateChanged();
    void succeeded();

private:
    void setLoading(bool loading);

    ParentalDaemon daemon_;
    DaemonParentalLockManager& lockManager_;
    QString pin_;
    QString confirmPin_;
    bool isLoading_ = false;
    QString error_;
};

}  // namespace ferrow::app
