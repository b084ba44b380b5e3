#include "shared/RaisedToOrdinary.h"

#include <sched.h>
#include <sys/resource.h>

#include "platform/ThreadPriority.h"

namespace ferrow::shared {

RaisedToOrdinary::RaisedToOrdinary()
    : policy_(::sched_getscheduler(0)), nice_(platform::ThreadPriority::currentNice()) {
    raised_ = policy_ == SCHED_IDLE || policy_ == SCHED_BATCH || nice_ > 0;
    if (raised_) platform::ThreadPriority::makeOrdinary(platform::ThreadPriority::currentThreadId());
}

RaisedToOrdinary::~RaisedToOrdinary() {
    if (!raised_) return;
    sched_param parameters{};
    if (policy_ >= 0) ::sched_setscheduler(0, policy_, &parameters);
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(platform::ThreadPriority::currentThreadId()), nice_);
    // Lowered, it would keep the CPU until the scheduler next looks.
    ::sched_yield();
}

}  // namespace ferrow::shared
