#pragma once

#include <functional>
#include <memory>

namespace ferrow::app {

// Handle of work given to a Scheduler. Copies refer to the same work;
// cancelling a task that already ran or was cancelled does nothing.
class ScheduledTask {
public:
    struct State {
        std::function<void()> work;
        std::function<void()> onCancel;  // set by the scheduler that owns the task
        bool pending = true;
    };

    ScheduledTask() = default;
    explicit ScheduledTask(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // True until the work has run or the task was cancelled.
    bool isPending() const { return state_ && state_->pending; }
    void cancel();

    // Runs the work once if the task is still pending (used by schedulers).
    static void run(const std::shared_ptr<State>& state);

private:
    std::shared_ptr<State> state_;
};

}  // namespace ferrow::app
