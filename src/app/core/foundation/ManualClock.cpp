/*
 * Runs scheduled work on a time that moves only in advance(). schedule() stores a deadline with a
 * running number, and advance() repeatedly picks the earliest entry, sets the time to its deadline
 * and runs it.
 */
#include "app/core/foundation/ManualClock.h"

#include <algorithm>

namespace ferrow::app {

ManualClock::ManualClock() : now_(std::chrono::hours(1)) {}

ScheduledTask ManualClock::schedule(Clock::Duration delay, std::function<void()> work) {
    auto state = std::make_shared<ScheduledTask::State>();
    state->work = std::move(work);
    // A negative delay counts as zero; such work still waits for the next advance().
    entries_.push_back({now_ + std::max(delay, Clock::Duration::zero()), nextSequence_++, state});
    return ScheduledTask(state);
}

void ManualClock::advance(Clock::Duration step) {
    const TimePoint target = now_ + step;
    for (;;) {
        // Repeated each round, because work just run may have cancelled other tasks.
        std::erase_if(entries_, [](const Entry& e) { return !e.state->pending; });
        auto next = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.deadline != b.deadline ? a.deadline < b.deadline : a.sequence < b.sequence;
        });
        if (next == entries_.end() || next->deadline > target) break;
        // Kept, and the entry erased, before the run: the work may call schedule(), which can move
        // the entries.
        auto state = next->state;
        now_ = std::max(now_, next->deadline);
        entries_.erase(next);
        ScheduledTask::run(state);
    }
    now_ = target;
}

size_t ManualClock::pendingCount() const {
    return static_cast<size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.state->pending; }));
}

}  // namespace ferrow::app
