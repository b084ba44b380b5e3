/*
 * Holds the removal form's one PIN and sends it to the daemon to switch parental control off.
 * Edits pass through PinInput into pin_, and submit() raises isDisabling_, which blocks a second
 * request until the answer arrives. The answer either marks the lock manager disabled and emits
 * succeeded(), or leaves a text in error_ for the next edit to clear.
 */
#include "app/core/parental/PinRemovalModel.h"

#include <QPointer>

#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/parental/PinInput.h"

namespace ferrow::app {

PinRemovalModel::PinRemovalModel(ParentalDaemon daemon, DaemonParentalLockManager& lockManager, QObject* parent)
    : QObject(parent), daemon_(std::move(daemon)), lockManager_(lockManager) {}

void PinRemovalModel::setPin(const QString& text) {
    const QString filtered = PinInput::filter(text, PinInput::maxFormLength);
    const bool changed = filtered != pin_ || !error_.isEmpty();
    pin_ = filtered;
    error_.clear();
    // With pin_ "12", typing "12a" filters back to "12": nothing changed, but the signal makes the
    // bound field drop the "a".
    if (changed || filtered != text) emit stateChanged();
}

bool PinRemovalModel::canSubmit() const { return pin_.size() >= PinInput::minLength && !isDisabling_; }

void PinRemovalModel::submit() {
    if (!canSubmit()) return;
    isDisabling_ = true;
    error_.clear();
    emit stateChanged();
    QPointer<PinRemovalModel> self(this);
    daemon_.disableParentalControl(pin_, [self](DaemonAck result) {
        if (!self) return;
        if (result.ok()) {
            self->lockManager_.markDisabled();
            emit self->succeeded();
            // A slot of succeeded() may destroy this form, so the pointer is tested again before
            // isDisabling_ is touched.
            if (!self) return;
            self->isDisabling_ = false;
            emit self->stateChanged();
            return;
        }
        const DaemonClientError& failure = result.error();
        // The wrong PIN is told apart by the daemon's exact wording, so that text must stay in
        // step with the daemon.
        const bool wrongPin = failure.kind() == DaemonClientError::Kind::operationFailed &&
                              failure.text() == QLatin1String("Invalid PIN");
        self->error_ =
            wrongPin ? QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Invalid PIN")) : failure.errorDescription();
        self->pin_.clear();
        self->isDisabling_ = false;
        emit self->stateChanged();
        emit self->focusRequested();
    });
}

}  // namespace ferrow::app
