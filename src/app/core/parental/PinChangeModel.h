#pragma once

#include <QObject>
#include <QString>

#include "app/core/foundation/FieldState.h"
#include "app/core/foundation/ScheduledTask.h"
#include "app/core/parental/ParentalDaemon.h"

namespace ferrow::app {

class Scheduler;

// The PIN change form: current PIN, new PIN and its confirmation. After the
// daemon accepted the change the success banner shows for 1.5 s (on the
// scheduler), then `succeeded()`; back and Escape stay off meanwhile. A
// refusal shows "Invalid current PIN" only when the daemon said "Invalid
// PIN", otherwise the daemon's or the client's own text. Main thread only.
class PinChangeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentPin READ currentPin WRITE setCurrentPin NOTIFY stateChanged)
    Q_PROPERTY(QString newPin READ newPin WRITE setNewPin NOTIFY stateChanged)
    Q_PROPERTY(QString confirmPin READ confirmPin WRITE setConfirmPin NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool showSuccess READ showSuccess NOTIFY stateChanged)
    Q_PROPERTY(QString newPinState READ newPinStateName NOTIFY stateChanged)
    Q_PROPERTY(QString newPinMessage READ newPinMessage NOTIFY stateChanged)
    Q_PROPERTY(QString confirmState READ confirmStateName NOTIFY stateChanged)
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
public:
    static constexpr std::chrono::milliseconds successPause{1500};

    PinChangeModel(ParentalDaemon daemon, Scheduler& scheduler, QObject* parent = nullptr);

    QString currentPin() const { return currentPin_; }
    QString newPin() const { return newPin_; }
    QString confirmPin() const { return confirmPin_; }
    void setCurrentPin(const QString& text);
    void setNewPin(const QString& text);
    void setConfirmPin(const QString& text);
    bool isLoading() const { return isLoading_; }
    QString error() const { return error_; }
    bool showSuccess() const { return showSuccess_; }

    FieldState newPinState() const;
    FieldState confirmState() const;
    QString newPinStateName() const { return newPinState().name(); }
    QString newPinMessage() const { return newPinState().message; }
    QString confirmStateName() const { return confirmState().name(); }
    QString confirmMessage() const { return confirmState().message; }
    bool canSubmit() const;

    Q_INVOKABLE void submit();

signals:
    void stateChanged();
    void succeeded();

private:
    void setField(QString& field, const QString& text);

    ParentalDaemon daemon_;
    Scheduler& scheduler_;
    QString currentPin_;
    QString newPin_;
    QString confirmPin_;
    bool isLoading_ = false;
    QString error_;
    bool showSuccess_ = false;
    ScheduledTask pause_;
};

}  // namespace ferrow::app
