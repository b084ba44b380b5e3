#pragma once

#include <QObject>
#include <QString>

#include "app/core/foundation/FieldState.h"
#include "app/core/parental/ParentalDaemon.h"

namespace ferrow::app {

class DaemonParentalLockManager;

// The PIN removal form: the current PIN switches parental control off. A
// refusal empties the field and asks for focus; its text is "Invalid PIN"
// only when the daemon said so, otherwise the daemon's or the client's own
// text (the pause after wrong PINs, a failed write, no daemon). Main thread only.
class PinRemovalModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY stateChanged)
    Q_PROPERTY(bool isDisabling READ isDisabling NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(QString fieldState READ fieldStateName NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
public:
    PinRemovalModel(ParentalDaemon daemon, DaemonParentalLockManager& lockManager, QObject* parent = nullptr);

    QString pin() const { return pin_; }
    void setPin(const QString& text);
    bool isDisabling() const { return isDisabling_; }
    QString error() const { return error_; }
    FieldState fieldState() const { return error_.isEmpty() ? FieldState::normal() : FieldState::error(); }
    QString fieldStateName() const { return fieldState().name(); }
    bool canSubmit() const;

    // The button, and Return in the field.
    Q_INVOKABLE void submit();

signals:
    void stateChanged();
    void succeeded();
    void focusRequested();

private:
    ParentalDaemon daemon_;
    DaemonParentalLockManager& lockManager_;
    QString pin_;
    bool isDisabling_ = false;
    QString error_;
};

}  // namespace ferrow::app
