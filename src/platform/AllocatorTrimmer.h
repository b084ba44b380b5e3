#pragma once

#include <cstdint>

namespace ferrow::platform {

// Gives the allocator's free memory back to the system after a burst of work.
// Buffers of a burst are often freed on other threads than the ones that grew
// them, and glibc keeps such memory in its arenas until told. Called once an
// interval with a running count of events (queries, flows opened and closed):
// once a burst of at least burstEvents is over (an interval with fewer than
// quietEvents), it trims, and again each quiet interval of the
// trimIntervalsAfterBurst after it, as the last buffers of the burst are
// freed. One thread calls it.
class AllocatorTrimmer {
public:
    AllocatorTrimmer(uint64_t burstEvents, uint64_t quietEvents, int trimIntervalsAfterBurst)
        : burstEvents_(burstEvents), quietEvents_(quietEvents), trimIntervalsAfterBurst_(trimIntervalsAfterBurst) {}

    // True when it trimmed.
    bool tick(uint64_t events);

private:
    uint64_t burstEvents_;
    uint64_t quietEvents_;
    int trimIntervalsAfterBurst_;
    uint64_t eventsAtLastCall_ = 0;
    uint64_t eventsAtLastTrim_ = 0;
    int trimsLeft_ = 0;
};

}  // namespace ferrow::platform
