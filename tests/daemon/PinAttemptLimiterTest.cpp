#include "daemon/PinAttemptLimiter.h"

#include <gtest/gtest.h>

#include "DaemonTestSupport.h"
#include "support/TempDir.h"

using namespace ferrow::daemon;
using namespace ferrow::test;
using namespace std::chrono_literals;

namespace {

struct PinAttemptLimiterTest : ::testing::Test {
    TempDir dir;
    CapturedDaemonLog captured;
    ManualClock clock;
};

TEST_F(PinAttemptLimiterTest, PauseStartsAtTheFifthWrongPinAndDoublesToFifteenMinutes) {
    const std::vector<std::pair<int, std::chrono::seconds>> table = {
        {1, 0s}, {4, 0s}, {5, 30s}, {6, 60s}, {7, 120s}, {8, 240s}, {9, 480s}, {10, 900s}, {11, 900s}, {40, 900s},
    };
    for (auto [failures, pause] : table) {
        EXPECT_EQ(PinAttemptLimiter::pauseAfter(failures), pause) << failures;
    }
}

TEST_F(PinAttemptLimiterTest, PauseRunsOutAndTheNextFailureDoublesIt) {
    PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
    for (int i = 0; i < 4; ++i) limiter.recordFailure();
    EXPECT_FALSE(limiter.pauseRemaining());
    limiter.recordFailure();
    EXPECT_EQ(limiter.pauseRemaining(), 30s);
    EXPECT_TRUE(captured.sink->contains("PIN entered wrong 5 times; PIN checks paused for 30 seconds"));
    clock.now += 29s;
    EXPECT_EQ(limiter.pauseRemaining(), 1s);
    clock.now += 1s;
    EXPECT_FALSE(limiter.pauseRemaining());
    limiter.recordFailure();
    EXPECT_EQ(limiter.pauseRemaining(), 60s);
}

TEST_F(PinAttemptLimiterTest, StateSurvivesARestartAndSuccessClearsIt) {
    {
        PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
        for (int i = 0; i < 6; ++i) limiter.recordFailure();
    }
    clock.now += 10s;
    PinAttemptLimiter restarted(dir.path(), captured.log, clock.function());
    EXPECT_EQ(restarted.failedAttempts(), 6);
    EXPECT_EQ(restarted.pauseRemaining(), 50s);
    EXPECT_EQ(fileMode(dir / PinAttemptLimiter::fileName), 0600u);

    clock.now += 50s;
    restarted.recordSuccess();
    PinAttemptLimiter again(dir.path(), captured.log, clock.function());
    EXPECT_EQ(again.failedAttempts(), 0);
    EXPECT_FALSE(again.pauseRemaining());
}

TEST_F(PinAttemptLimiterTest, ClockTurnedBackNeverPausesLongerThanTheLongestPause) {
    PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
    for (int i = 0; i < 5; ++i) limiter.recordFailure();
    clock.now -= std::chrono::hours(24 * 365);
    EXPECT_EQ(limiter.pauseRemaining(), PinAttemptLimiter::longestPause);
}

TEST_F(PinAttemptLimiterTest, DamagedRecordPausesOnceInsteadOfForgettingFailures) {
    writeFile(dir / PinAttemptLimiter::fileName, "{\"failedAttempts\": \"many\"}");
    PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
    EXPECT_EQ(limiter.pauseRemaining(), PinAttemptLimiter::firstPause);
    EXPECT_TRUE(captured.sink->contains(ferrow::platform::LogLevel::error, "Failed to read"));
}

}  // namespace
