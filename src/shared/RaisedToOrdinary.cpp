/*
 * Raises the calling thread to ordinary scheduling for the lifetime of an object and restores its
 * former policy and nice value at the end. The constructor also counts itself in the thread's
 * hold, when there is one, and checks the level a second time; the destructor gives the hold back
 * before it lowers the thread.
 */
#include "shared/RaisedToOrdinary.h"

#include <sched.h>
#include <sys/resource.h>

#include "platform/ThreadPriority.h"

namespace ferrow::shared {

namespace {

bool runsBelowOrdinary(int policy, int nice) { return policy == SCHED_IDLE || policy == SCHED_BATCH || nice > 0; }

}  // namespace

RaisedToOrdinary::RaisedToOrdinary()
    : policy_(::sched_getscheduler(0)),
      nice_(platform::ThreadPriority::currentNice()),
      holds_(platform::ThreadPriority::holdsOfCurrentThread()) {
    using platform::ThreadPriority;
    raised_ = runsBelowOrdinary(policy_, nice_);
    if (raised_) ThreadPriority::makeOrdinary(ThreadPriority::currentThreadId());
    if (!holds_) return;
    bool first = false;
    {
        std::lock_guard lock(holds_->mutex);
        // Only the step from 0 to 1 counts as first, so nested objects skip the second check.
        first = holds_->count++ == 0;
    }
    // Another thread may have changed its level before the first hold was taken.
    if (first && runsBelowOrdinary(::sched_getscheduler(0), ThreadPriority::currentNice())) {
        ThreadPriority::makeOrdinary(ThreadPriority::currentThreadId());
    }
}

RaisedToOrdinary::~RaisedToOrdinary() {
    if (holds_) {
        std::lock_guard lock(holds_->mutex);
        --holds_->count;
    }
    if (!raised_) return;
    sched_param parameters{};
    // A negative policy_ means the query failed, so there is no class to restore; the nice value
    // is still set.
    if (policy_ >= 0) ::sched_setscheduler(0, policy_, &parameters);
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(platform::ThreadPriority::currentThreadId()), nice_);
    // Lowered, it would keep the CPU until the scheduler next looks.
    ::sched_yield();
}

}  // namespace ferrow::shared
