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

constexpr uid_t child = 1001;
constexpr uid_t parent = 1000;

TEST_F(PinAttemptLimiterTest, PauseRunsOutAndTheNextFailureDoublesIt) {
    PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
    for (int i = 0; i < 4; ++i) limiter.recordFailure(child);
    EXPECT_FALSE(limiter.pauseRemaining(child));
    limiter.recordFailure(child);
    EXPECT_EQ(limiter.pauseRemaining(child), 30s);
    EXPECT_TRUE(captured.sink->contains("PIN entered wrong 5 times by uid 1001; its PIN checks paused for 30 seconds"));
    clock.now += 29s;
    EXPECT_EQ(limiter.pauseRemaining(child), 1s);
    clock.now += 1s;
    EXPECT_FALSE(limiter.pauseRemaining(child));
    limiter.recordFailure(child);
    EXPECT_EQ(limiter.pauseRemaining(child), 60s);
}

// Each account counts its own wrong PINs: one account's pause holds up no
// other (nor calls made in-process), and a right PIN clears only its own.
TEST_F(PinAttemptLimiterTest, EachAccountHasItsOwnCountAndPause) {
    PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
    for (int i = 0; i < 6; ++i) limiter.recordFailure(child);
    for (int i = 0; i < 3; ++i) limiter.recordFailure(parent);
    EXPECT_EQ(limiter.pauseRemaining(child), 60s);
    EXPECT_FALSE(limiter.pauseRemaining(parent));
    EXPECT_FALSE(limiter.pauseRemaining(std::nullopt));
    EXPECT_EQ(limiter.failedAttempts(parent), 3);
    limiter.recordSuccess(parent);
    EXPECT_EQ(limiter.failedAttempts(parent), 0);
    EXPECT_EQ(limiter.failedAttempts(child), 6);
    for (int i = 0; i < 5; ++i) limiter.recordFailure(std::nullopt);
    EXPECT_EQ(limiter.pauseRemaining(std::nullopt), 30s);
    EXPECT_EQ(limiter.pauseRemaining(child), 60s);
}

TEST_F(PinAttemptLimiterTest, StateSurvivesARestartAndSuccessClearsIt) {
    {
        PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
        for (int i = 0; i < 6; ++i) limiter.recordFailure(child);
        limiter.recordFailure(parent);
    }
    clock.now += 10s;
    PinAttemptLimiter restarted(dir.path(), captured.log, clock.function());
    EXPECT_EQ(restarted.failedAttempts(child), 6);
    EXPECT_EQ(restarted.pauseRemaining(child), 50s);
    EXPECT_EQ(restarted.failedAttempts(parent), 1);
    EXPECT_EQ(fileMode(dir / PinAttemptLimiter::fileName), 0600u);

    clock.now += 50s;
    restarted.recordSuccess(child);
    PinAttemptLimiter again(dir.path(), captured.log, clock.function());
    EXPECT_EQ(again.failedAttempts(child), 0);
    EXPECT_FALSE(again.pauseRemaining(child));
    EXPECT_EQ(again.failedAttempts(parent), 1);
}

// The administrator's reset runs in another process and clears the file:
// the running limiter reads it again before its next check, and every
// pause is over at once.
TEST_F(PinAttemptLimiterTest, TheAdministratorsResetEndsEveryPauseAtOnce) {
    PinAttemptLimiter daemon(dir.path(), captured.log, clock.function());
    for (int i = 0; i < 10; ++i) daemon.recordFailure(child);
    for (int i = 0; i < 5; ++i) daemon.recordFailure(parent);
    ASSERT_EQ(daemon.pauseRemaining(child), PinAttemptLimiter::longestPause);

    EXPECT_TRUE(PinAttemptLimiter(dir.path(), captured.log, clock.function()).clear());
    EXPECT_FALSE(std::filesystem::exists(dir / PinAttemptLimiter::fileName));
    EXPECT_FALSE(daemon.pauseRemaining(child));
    EXPECT_FALSE(daemon.pauseRemaining(parent));
    daemon.recordFailure(child);
    EXPECT_EQ(daemon.failedAttempts(child), 1) << "counted afresh";
    EXPECT_EQ(daemon.failedAttempts(parent), 0);
    // A clear with no file there is no failure either.
    EXPECT_TRUE(PinAttemptLimiter(dir.path() / "none", captured.log, clock.function()).clear());
}

TEST_F(PinAttemptLimiterTest, ClockTurnedBackNeverPausesLongerThanTheLongestPause) {
    PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
    for (int i = 0; i < 5; ++i) limiter.recordFailure(child);
    clock.now -= std::chrono::hours(24 * 365);
    EXPECT_EQ(limiter.pauseRemaining(child), PinAttemptLimiter::longestPause);
}

// A damaged record pauses every account once (it cannot tell whose failures
// it held); a record of the earlier form, which counted for all accounts
// together, keeps its running pause for every account until it ends.
TEST_F(PinAttemptLimiterTest, DamagedAndEarlierRecordsPauseEveryAccount) {
    writeFile(dir / PinAttemptLimiter::fileName, "{\"failedAttempts\": \"many\"}");
    {
        PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
        EXPECT_EQ(limiter.pauseRemaining(child), PinAttemptLimiter::firstPause);
        EXPECT_EQ(limiter.pauseRemaining(parent), PinAttemptLimiter::firstPause);
        EXPECT_TRUE(captured.sink->contains(ferrow::platform::LogLevel::error, "Failed to read"));
    }
    const double until =
        std::chrono::duration<double>((clock.now + 100s).time_since_epoch()).count();
    writeFile(dir / PinAttemptLimiter::fileName,
              "{\"failedAttempts\": 7, \"pausedUntil\": " + std::to_string(until) + "}");
    PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
    EXPECT_EQ(limiter.pauseRemaining(child), 100s);
    EXPECT_EQ(limiter.pauseRemaining(parent), 100s);
    limiter.recordFailure(parent);
    clock.now += 100s;
    EXPECT_FALSE(limiter.pauseRemaining(child));
    EXPECT_EQ(limiter.failedAttempts(parent), 1);
    PinAttemptLimiter restarted(dir.path(), captured.log, clock.function());
    EXPECT_FALSE(restarted.pauseRemaining(child));
    EXPECT_EQ(restarted.failedAttempts(parent), 1);
}

}  // namespace
