/*
 * Holds the three fields of a PIN change, derives the field states and canSubmit() from them on
 * demand, and sends the change to the daemon. Edits pass through setField, which filters the text
 * and drops the last error. A submit sets isLoading_, then ends either with an error or with the
 * banner, the pause, succeeded() and the flag cleared.
 */
#include "app/core/parental/PinChangeModel.h"

#include <QPointer>

#include "app/core/foundation/Scheduler.h"
#include "app/core/parental/PinInput.h"

namespace ferrow::app {

PinChangeModel::PinChangeModel(ParentalDaemon daemon, Scheduler& scheduler, QObject* parent)
    : QObject(parent), daemon_(std::move(daemon)), scheduler_(scheduler) {}

void PinChangeModel::setCurrentPin(const QString& text) { setField(currentPin_, text); }
void PinChangeModel::setNewPin(const QString& text) { setField(newPin_, text); }
void PinChangeModel::setConfirmPin(const QString& text) { setField(confirmPin_, text); }

void PinChangeModel::setField(QString& field, const QString& text) {
    const QString filtered = PinInput::filter(text, PinInput::maxFormLength);
    const bool changed = filtered != field || !error_.isEmpty();
    field = filtered;
    error_.clear();
    // Also emits when only the filter changed the text: if "12a" is cut to the "12" already held,
    // the view must read the field back to lose the extra character.
    if (changed || filtered != text) emit stateChanged();
}

FieldState PinChangeModel::newPinState() const {
    if (newPin_.isEmpty()) return FieldState::normal();
    if (newPin_.size() < PinInput::minLength)
        return FieldState::error(QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "PIN must be 4-8 digits")));
    if (newPin_ == currentPin_)
        return FieldState::error(QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "New PIN must be different")));
    return FieldState::success();
}

FieldState PinChangeModel::confirmState() const {
    if (confirmPin_.isEmpty()) return FieldState::normal();
    if (confirmPin_ == newPin_ && newPin_.size() >= PinInput::minLength) return FieldState::success();
    // A shorter confirmation is still being typed: against "1234", "12" shows nothing, while
    // "1299" goes on to the mismatch error.
    if (confirmPin_.size() < newPin_.size()) return FieldState::normal();
    // Equal but too short, such as "12" twice: the new PIN field already reports the length.
    if (confirmPin_ == newPin_) return FieldState::normal();
    return FieldState::error(QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "PINs don't match")));
}

bool PinChangeModel::canSubmit() const {
    return currentPin_.size() >= PinInput::minLength && newPin_.size() >= PinInput::minLength &&
           newPin_.size() <= PinInput::maxFormLength && newPin_ == confirmPin_ && newPin_ != currentPin_;
}

void PinChangeModel::submit() {
    // isLoading_ stays set through the success pause, so a second submit is refused then as well.
    if (!canSubmit() || isLoading_) return;
    isLoading_ = true;
    error_.clear();
    showSuccess_ = false;
    emit stateChanged();
    QPointer<PinChangeModel> self(this);
    daemon_.changePin(currentPin_, newPin_, [self](DaemonAck result) {
        if (!self) return;
        if (!result.ok()) {
            const DaemonClientError& failure = result.error();
            // Kind and exact text must both match; with any other wording the error's own
            // description is shown.
            const bool wrongPin = failure.kind() == DaemonClientError::Kind::operationFailed &&
                                  failure.text() == QLatin1String("Invalid PIN");
            self->error_ = wrongPin ? QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Invalid current PIN"))
                                    : failure.errorDescription();
            self->isLoading_ = false;
            emit self->stateChanged();
            return;
        }
        self->showSuccess_ = true;
        emit self->stateChanged();
        self->pause_ = self->scheduler_.schedule(successPause, [self] {
            if (!self) return;
            emit self->succeeded();
            // A slot on succeeded() may have deleted the form, so the pointer is tested again
            // before members are touched.
            if (!self) return;
            self->isLoading_ = false;
            emit self->stateChanged();
        });
    });
}

}  // namespace ferrow::app
