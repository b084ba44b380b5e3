/*
 * Runs a toast through two chained timers, hide and then clear, that share one handle, so a new
 * message or the destructor cancels whichever is pending.
 */
#include "app/core/shell/ToastModel.h"

#include "app/core/foundation/Scheduler.h"

namespace ferrow::app {

ToastModel::ToastModel(Scheduler& scheduler, QObject* parent) : QObject(parent), scheduler_(scheduler) {}

ToastModel::~ToastModel() { dismiss_.cancel(); }

void ToastModel::show(const QString& message) {
    dismiss_.cancel();
    // The same text shown again sends no messageChanged but still restarts the full time.
    if (message != message_) {
        message_ = message;
        emit messageChanged();
    }
    setVisible(true);
    dismiss_ = scheduler_.schedule(showFor, [this] {
        setVisible(false);
        dismiss_ = scheduler_.schedule(fadeFor, [this] {
            message_.clear();
            emit messageChanged();
        });
    });
}

void ToastModel::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    emit visibleChanged();
}

}  // namespace ferrow::app
