/*
 * Works out on each tick, from two differences of the running count, whether to call malloc_trim.
 */
#include "platform/AllocatorTrimmer.h"

#include <malloc.h>

namespace ferrow::platform {

bool AllocatorTrimmer::tick(uint64_t events) {
    const bool quiet = events - eventsAtLastCall_ < quietEvents_;
    eventsAtLastCall_ = events;
    if (quiet && events - eventsAtLastTrim_ >= burstEvents_) {
        trimsLeft_ = trimIntervalsAfterBurst_;
        eventsAtLastTrim_ = events;
    }
    if (!quiet || trimsLeft_ <= 0) return false;
    // A busy tick returns before this, so unused trims wait for quiet.
    --trimsLeft_;
    ::malloc_trim(0);
    return true;
}

}  // namespace ferrow::platform
