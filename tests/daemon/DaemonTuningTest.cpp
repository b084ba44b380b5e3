// The logging level and the traffic-sampling interval.
// Through DaemonService, as every connection reaches them.

#include "DaemonServiceFixture.h"

namespace {

struct DaemonTuningTest : DaemonServiceFixture {};

}  // namespace

TEST_F(DaemonTuningTest, LoggingLevelAndPollIntervalRanges) {
    // Both ends of the 10-300 range and the special 0 are accepted, and each is read back before
    // the next is set.
    for (int64_t seconds : {0, 10, 300}) {
        EXPECT_EQ(outcome([&](auto r) { service->setBandwidthPollInterval(seconds, r); }), Outcome(true, std::nullopt));
        // No accepted interval is -1, so the comparison below fails if the getter never calls
        // back.
        int64_t stored = -1;
        service->getBandwidthPollInterval([&](int64_t value) { stored = value; });
        EXPECT_EQ(stored, seconds);
    }
    for (int64_t seconds : {5, 9, 301, -1}) {
        EXPECT_EQ(outcome([&](auto r) { service->setBandwidthPollInterval(seconds, r); }),
                  Outcome(false, "Interval must be 0 (disabled) or 10-300 seconds"));
    }
    // The rejected intervals changed nothing: 300, the last one accepted, is still stored.
    EXPECT_EQ(stored().bandwidthPollIntervalSeconds, 300);

    EXPECT_EQ(outcome([&](auto r) { service->setLoggingLevel(2, r); }), Outcome(true, std::nullopt));
    EXPECT_TRUE(captured.sink->contains("Logging level set to Verbose"));
    for (int64_t level : {3, -1}) {
        EXPECT_EQ(outcome([&](auto r) { service->setLoggingLevel(level, r); }), Outcome(false, "Invalid input provided"));
    }
    // Level 2 outlives the rejected 3 and -1 and reads back as verbose.
    EXPECT_EQ(sharedConfig.reload().loggingLevel, ferrow::shared::LoggingLevel::verbose);
}
