/*
 * Runs a handler on a serial queue after a delay, once or repeatedly, without ever removing a
 * queued task. Each schedule or cancel raises a generation number under the mutex, and arm()
 * queues a task carrying the number it was given; a task that finds another number returns without
 * calling the handler. Tasks hold the shared state only weakly, so one that comes due after the
 * timer is gone does nothing.
 */
#include "platform/SteadyTimer.h"

#include <mutex>

namespace ferrow::platform {

struct SteadyTimer::State {
    mutable std::mutex mutex;
    uint64_t generation = 0;
    bool scheduled = false;
    bool repeating = false;
    Duration interval{};
    std::shared_ptr<Handler> handler;
};

SteadyTimer::SteadyTimer(SerialQueue& queue) : queue_(queue), state_(std::make_shared<State>()) {}

SteadyTimer::~SteadyTimer() { cancel(); }

void SteadyTimer::scheduleOnce(Duration delay, Handler handler) {
    uint64_t generation;
    {
        std::lock_guard lock(state_->mutex);
        generation = ++state_->generation;
        state_->scheduled = true;
        state_->repeating = false;
        state_->handler = std::make_shared<Handler>(std::move(handler));
    }
    arm(delay, generation);
}

void SteadyTimer::scheduleRepeating(Duration initialDelay, Duration interval, Handler handler) {
    uint64_t generation;
    {
        std::lock_guard lock(state_->mutex);
        generation = ++state_->generation;
        state_->scheduled = true;
        state_->repeating = true;
        state_->interval = interval;
        state_->handler = std::make_shared<Handler>(std::move(handler));
    }
    arm(initialDelay, generation);
}

// Does not wait for a handler that is already past the generation check in fire().
void SteadyTimer::cancel() {
    std::lock_guard lock(state_->mutex);
    ++state_->generation;
    state_->scheduled = false;
    state_->handler.reset();
}

bool SteadyTimer::isScheduled() const {
    std::lock_guard lock(state_->mutex);
    return state_->scheduled;
}

void SteadyTimer::arm(Duration delay, uint64_t generation) {
    std::weak_ptr<State> weak = state_;
    SerialQueue* queue = &queue_;
    struct Firing {
        static void fire(std::weak_ptr<State> weak, SerialQueue* queue, uint64_t generation) {
            auto state = weak.lock();
            if (!state) return;
            std::shared_ptr<Handler> handler;
            Duration interval{};
            bool repeating = false;
            {
                std::lock_guard lock(state->mutex);
                if (state->generation != generation || !state->handler) return;
                // The copied pointer keeps the function alive while it runs without the mutex, so
                // a handler may cancel or reschedule its own timer.
                handler = state->handler;
                repeating = state->repeating;
                interval = state->interval;
                if (!repeating) state->scheduled = false;
            }
            if (repeating) {
                // Queued before the handler runs, so the interval counts from this firing's start:
                // at 10 ms, a handler taking 4 ms leaves 6 ms.
                queue->asyncAfter(interval, [weak, queue, generation] { fire(weak, queue, generation); });
            }
            (*handler)();
        }
    };
    queue_.asyncAfter(delay, [weak, queue, generation] { Firing::fire(weak, queue, generation); });
}

}  // namespace ferrow::platform
