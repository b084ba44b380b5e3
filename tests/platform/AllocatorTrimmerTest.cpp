#include "platform/AllocatorTrimmer.h"

#include <gtest/gtest.h>

#include <vector>

namespace ferrow::platform {
namespace {

// Trims once a burst is over and in the quiet intervals after it, never while
// work goes on, and not after a quiet period without a burst.
TEST(AllocatorTrimmerTest, TrimsInTheQuietIntervalsAfterABurst) {
    struct Tick {
        uint64_t events;
        bool trims;
    };
    // Bursts of 100 events, quiet below 10 an interval, three trims after each.
    const std::vector<Tick> ticks = {
        {0, false},    // nothing yet
        {5, false},    // quiet, no burst
        {80, false},   // busy
        {150, false},  // busy: a burst, not over
        {155, true},   // over: trims
        {156, true},   // quiet: again
        {160, true},   // the third
        {161, false},  // no more
        {172, false},  // busy, 17 since the burst
        {175, false},  // quiet, no new burst
        {400, false},  // busy again
        {401, true},   // that burst over
        {900, false},  // busy: stops trimming
        {905, true},   // a new burst over: three again
        {906, true},
        {907, true},
        {908, false},
    };
    AllocatorTrimmer trimmer(100, 10, 3);
    for (size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(trimmer.tick(ticks[i].events), ticks[i].trims) << "tick " << i << " at " << ticks[i].events;
    }
}

}  // namespace
}  // namespace ferrow::platform
