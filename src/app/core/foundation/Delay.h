#pragma once

#include <coroutine>

#include "app/core/foundation/Scheduler.h"

namespace ferrow::app {

// A pause on a Scheduler inside a coroutine: `co_await Delay(scheduler, 100ms)`.
// A coroutine destroyed while it waits cancels the scheduled wake-up.
class Delay {
public:
    Delay(Scheduler& scheduler, Clock::Duration duration) : scheduler_(scheduler), duration_(duration) {}
    ~Delay() { task_.cancel(); }
    Delay(const Delay&) = delete;
    Delay& operator=(const Delay&) = delete;

    bool await_ready() const noexcept { return duration_.count() <= 0; }
    void await_suspend(std::coroutine_handle<> waiting) {
        task_ = scheduler_.schedule(duration_, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Scheduler& scheduler_;
    Clock::Duration duration_;
    ScheduledTask task_;
};

}  // namespace ferrow::app
