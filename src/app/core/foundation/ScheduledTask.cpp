#include "app/core/foundation/ScheduledTask.h"

namespace ferrow::app {

void ScheduledTask::cancel() {
    if (!state_ || !state_->pending) return;
    state_->pending = false;
    // Release what the work holds now, not when the timer would have fired.
    auto work = std::move(state_->work);
    auto onCancel = std::move(state_->onCancel);
    state_->work = nullptr;
    state_->onCancel = nullptr;
    if (onCancel) onCancel();
}

void ScheduledTask::run(const std::shared_ptr<State>& state) {
    if (!state || !state->pending) return;
    state->pending = false;
    auto work = std::move(state->work);
    state->work = nullptr;
    state->onCancel = nullptr;
    if (work) work();
}

}  // namespace ferrow::app
