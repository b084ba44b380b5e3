#pragma once

#include <functional>

#include "app/core/foundation/Clock.h"
#include "app/core/foundation/ScheduledTask.h"

namespace ferrow::app {

// Delayed work on the main thread. Everything in the application that waits
// goes through one of these, so tests can run a long time-out at once.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    virtual const Clock& clock() const = 0;
    // Runs `work` on the main thread once `delay` has passed, unless the
    // returned task is cancelled first.
    virtual ScheduledTask schedule(Clock::Duration delay, std::function<void()> work) = 0;
};

}  // namespace ferrow::app
