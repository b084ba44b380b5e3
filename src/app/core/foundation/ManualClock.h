#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "app/core/foundation/Scheduler.h"

namespace ferrow::app {

// A clock and scheduler for tests: time stands still until advance() moves
// it, and the work that falls due runs inside advance(), in deadline order
// (ties in the order scheduled).
class ManualClock : public Clock, public Scheduler {
public:
    ManualClock();

    TimePoint now() const override { return now_; }
    const Clock& clock() const override { return *this; }
    ScheduledTask schedule(Clock::Duration delay, std::function<void()> work) override;

    // Moves time forward by `step`, running every task due on the way
    // (including tasks scheduled by those tasks).
    void advance(Clock::Duration step);
    // Tasks not yet run or cancelled.
    size_t pendingCount() const;

private:
    struct Entry {
        TimePoint deadline;
        unsigned long long sequence;
        std::shared_ptr<ScheduledTask::State> state;
    };

    TimePoint now_;
    unsigned long long nextSequence_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace ferrow::app
