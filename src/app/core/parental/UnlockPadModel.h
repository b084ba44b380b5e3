#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "app/core/foundation/FieldState.h"
#include "app/core/foundation/ScheduledTask.h"

namespace ferrow::app {

class DaemonParentalLockManager;
class Scheduler;

// The unlock pad over the main window. Every digit typed is kept (no upper
// bound); from `minPinLength` digits the PIN can be sent. A right PIN plays
// the check mark (scale steps at 0.3 s and 0.45 s on the scheduler) and emits
// `succeeded()` after 0.8 s, at once with reduced motion. A wrong PIN shows
// "Incorrect PIN", any other failure "Failed to unlock: %@" with its text;
// both empty the field and, without reduced motion, ask for a shake. The
// daemon answers only a flag to a PIN check, so during its pause after wrong
// PINs the pad says "Incorrect PIN" too. The texts are in the in-app
// language (the application's installed translator). Main thread only.
class UnlockPadModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool isValidating READ isValidating NOTIFY stateChanged)
    Q_PROPERTY(bool showSuccess READ showSuccess NOTIFY stateChanged)
    Q_PROPERTY(double successScale READ successScale NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
    Q_PROPERTY(QString fieldState READ fieldStateName NOTIFY stateChanged)
    Q_PROPERTY(QString fieldMessage READ fieldMessage NOTIFY stateChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY stateChanged)
public:
    static constexpr int defaultMinPinLength = 4;

    UnlockPadModel(DaemonParentalLockManager& lockManager, Scheduler& scheduler,
                   int minPinLength = defaultMinPinLength, QObject* parent = nullptr);

    QString pin() const { return pin_; }
    void setPin(const QString& text);
    QString error() const { return error_; }
    bool isValidating() const { return isValidating_; }
    bool showSuccess() const { return showSuccess_; }
    double successScale() const { return successScale_; }
    bool canSubmit() const;
    FieldState fieldState() const;
    QString fieldStateName() const { return fieldState().name(); }
    QString fieldMessage() const { return fieldState().message; }
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce);

    // The button, and Return in the field.
    Q_INVOKABLE void submit();

signals:
    void stateChanged();
    void succeeded();
    // A failure without reduced motion: shake the field.
    void shakeRequested();

private:
    void fail(const QString& message);
    void playSuccess();
    void setScale(double scale);

    DaemonParentalLockManager& lockManager_;
    Scheduler& scheduler_;
    int minPinLength_;
    QString pin_;
    QString error_;
    bool isValidating_ = false;
    bool showSuccess_ = false;
    double successScale_ = 0.5;
    bool reduceMotion_ = false;
    std::vector<ScheduledTask> steps_;
};

}  // namespace ferrow::app
