/*
 * Keeps the two typed PINs and derives the field states and checklist from them on demand, so a
 * single stateChanged() refreshes them all. submit() sends the PIN once both agree, holds
 * isLoading_ until the daemon answers, then either marks the lock enabled and reports success or
 * stores the error text. An edit to either field clears that error.
 */
#include "app/core/parental/PinSetupModel.h"

#include <QPointer>

#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/parental/PinInput.h"

namespace ferrow::app {

PinSetupModel::PinSetupModel(ParentalDaemon daemon, DaemonParentalLockManager& lockManager, QObject* parent)
    : QObject(parent), daemon_(std::move(daemon)), lockManager_(lockManager) {}

void PinSetupModel::setPin(const QString& text) {
    const QString filtered = PinInput::filter(text, PinInput::maxFormLength);
    const bool changed = filtered != pin_ || !error_.isEmpty();
    pin_ = filtered;
    error_.clear();
    // A dropped character still has to reach the field that showed it.
    if (changed || filtered != text) emit stateChanged();
}

void PinSetupModel::setConfirmPin(const QString& text) {
    const QString filtered = PinInput::filter(text, PinInput::maxFormLength);
    const bool changed = filtered != confirmPin_ || !error_.isEmpty();
    confirmPin_ = filtered;
    error_.clear();
    if (changed || filtered != text) emit stateChanged();
}

FieldState PinSetupModel::pinState() const {
    if (pin_.isEmpty()) return FieldState::normal();
    if (pin_.size() < PinInput::minLength)
        return FieldState::error(QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "PIN must be 4-8 digits")));
    return FieldState::success();
}

// The order of the tests decides what shows while typing. With PIN "12345", a confirmation of
// "999" is still shorter and stays normal, "12399" is an error and "12345" a success. Two equal
// PINs under four digits stay normal, since the first field already shows the length error.
FieldState PinSetupModel::confirmState() const {
    if (confirmPin_.isEmpty()) return FieldState::normal();
    if (confirmPin_ == pin_ && confirmPin_.size() >= PinInput::minLength) return FieldState::success();
    if (confirmPin_.size() < pin_.size()) return FieldState::normal();
    if (confirmPin_ == pin_) return FieldState::normal();
    return FieldState::error(QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "PINs don't match")));
}

// isLoading_ is not part of this, so submit() tests it separately.
bool PinSetupModel::canSubmit() const {
    return withinMaximumLength() && confirmPin_ == pin_;
}

bool PinSetupModel::hasMinimumLength() const { return pin_.size() >= PinInput::minLength; }

// Includes the minimum as well, so canSubmit() needs no other length test: 3 digits fail, 4 to 8
// pass, and two empty fields never count as ready.
bool PinSetupModel::withinMaximumLength() const {
    return pin_.size() >= PinInput::minLength && pin_.size() <= PinInput::maxFormLength;
}

// The filter keeps digits only, so this holds for every PIN the form holds.
bool PinSetupModel::numbersOnly() const {
    return std::all_of(pin_.begin(), pin_.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool PinSetupModel::pinsMatch() const { return !pin_.isEmpty() && confirmPin_ == pin_; }

void PinSetupModel::submit() {
    if (!canSubmit() || isLoading_) return;
    // Cleared without a signal of its own, because setLoading() emits right after.
    error_.clear();
    setLoading(true);
    QPointer<PinSetupModel> self(this);
    daemon_.enableParentalControl(pin_, [self](DaemonAck result) {
        if (!self) return;
        if (result.ok()) {
            self->lockManager_.markEnabled();
            emit self->succeeded();
        } else {
            self->error_ = result.error().errorDescription();
        }
        // Runs after success and failure alike, and its signal also publishes error_. The test
        // covers a form destroyed by a slot of succeeded().
        if (self) self->setLoading(false);
    });
}

void PinSetupModel::setLoading(bool loading) {
    isLoading_ = loading;
    emit stateChanged();
}

}  // namespace ferrow::app
