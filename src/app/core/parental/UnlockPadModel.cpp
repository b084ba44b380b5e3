/*
 * Runs the unlock pad through typing, validating and then either a failure or the success
 * animation. submit() hands the PIN to the lock manager, whose answer goes to fail() or
 * playSuccess(). The flags isValidating_ and showSuccess_ keep another submit out during the check
 * and the animation, and error_ lasts until the next edit or submit.
 */
#include "app/core/parental/UnlockPadModel.h"

#include <QCoreApplication>
#include <QPointer>

#include "app/core/foundation/Scheduler.h"
#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/parental/PinInput.h"

namespace ferrow::app {

using namespace std::chrono_literals;

UnlockPadModel::UnlockPadModel(DaemonParentalLockManager& lockManager, Scheduler& scheduler, int minPinLength,
                               QObject* parent)
    : QObject(parent), lockManager_(lockManager), scheduler_(scheduler), minPinLength_(minPinLength) {}

void UnlockPadModel::setPin(const QString& text) {
    const QString filtered = PinInput::filter(text);
    const bool changed = filtered != pin_ || !error_.isEmpty();
    pin_ = filtered;
    error_.clear();
    if (changed || filtered != text) emit stateChanged();
}

bool UnlockPadModel::canSubmit() const {
    return pin_.size() >= minPinLength_ && !isValidating_ && !showSuccess_;
}

// Validation comes first, so the field is disabled while the lock manager is asked, whatever else
// is set.
FieldState UnlockPadModel::fieldState() const {
    if (isValidating_) return FieldState::disabled();
    if (!error_.isEmpty()) return FieldState::error(error_);
    if (showSuccess_) return FieldState::success();
    return FieldState::normal();
}

void UnlockPadModel::setReduceMotion(bool reduce) {
    if (reduceMotion_ == reduce) return;
    reduceMotion_ = reduce;
    emit stateChanged();
}

void UnlockPadModel::submit() {
    if (!canSubmit()) return;
    isValidating_ = true;
    error_.clear();
    emit stateChanged();
    QPointer<UnlockPadModel> self(this);
    lockManager_.unlock(pin_, [self](std::optional<ParentalLockError> failure) {
        if (!self) return;
        // Lowered without a signal: playSuccess() and fail() both emit stateChanged() once the
        // rest of the state is set.
        self->isValidating_ = false;
        if (!failure) {
            self->playSuccess();
        } else if (failure->kind() == ParentalLockError::Kind::invalidPin) {
            self->fail(QCoreApplication::translate("Ferrow", "Incorrect PIN"));
        } else {
            const QString cause = failure->errorDescription();
            // The cause is itself used as a catalog key. A text without a translation comes back
            // unchanged, so it still appears in the message.
            self->fail(QCoreApplication::translate("Ferrow", "Failed to unlock: %1")
                           .arg(QCoreApplication::translate("Ferrow", cause.toUtf8().constData())));
        }
    });
}

void UnlockPadModel::fail(const QString& message) {
    error_ = message;
    pin_.clear();
    emit stateChanged();
    if (!reduceMotion_) emit shakeRequested();
}

// With reduced motion showSuccess_ is never raised and succeeded() follows at once.
void UnlockPadModel::playSuccess() {
    if (reduceMotion_) {
        emit stateChanged();
        emit succeeded();
        return;
    }
    showSuccess_ = true;
    successScale_ = 1.0;
    emit stateChanged();
    QPointer<UnlockPadModel> self(this);
    // The three delays count from the same moment, not from one another: the scale goes from 1.0
    // to 1.15 at 300 ms, back to 1.0 at 450 ms, and succeeded() comes at 800 ms. Each step tests
    // the pointer, as the pad may be gone by then.
    steps_.push_back(scheduler_.schedule(300ms, [self] {
        if (self) self->setScale(1.15);
    }));
    steps_.push_back(scheduler_.schedule(450ms, [self] {
        if (self) self->setScale(1.0);
    }));
    steps_.push_back(scheduler_.schedule(800ms, [self] {
        if (self) emit self->succeeded();
    }));
}

void UnlockPadModel::setScale(double scale) {
    // Exact comparison is enough here, because the scales are fixed literals and not computed
    // values.
    if (successScale_ == scale) return;
    successScale_ = scale;
    emit stateChanged();
}

}  // namespace ferrow::app
