/*
 * Checks when the circuit breaker opens, how probes close it again and what a network change does
 * to both. The breaker reads its time from the fixture's now, so a test moves time by adding to
 * that field and never sleeps. Log lines caught by the sink confirm the reason for a change of
 * state.
 */
#include "dnsproxy/CircuitBreaker.h"

#include <gtest/gtest.h>

#include "platform/CaptureLogSink.h"

namespace ferrow::dnsproxy {
namespace {

using namespace std::chrono_literals;

// Members are initialised in declaration order, so sink and now must stay above breaker, which
// takes the sink and a clock reading now.
struct CircuitBreakerTest : ::testing::Test {
    std::shared_ptr<platform::CaptureLogSink> sink = std::make_shared<platform::CaptureLogSink>();
    CircuitBreaker::Clock::time_point now = CircuitBreaker::Clock::time_point(1000000s);
    CircuitBreaker breaker{platform::Logger("test", "CIRCUIT-BREAKER", {sink}), [this] { return now; }};

    void fail(int times) {
        for (int i = 0; i < times; ++i) breaker.recordCircuitBreakerFailure();
    }
};

TEST_F(CircuitBreakerTest, OpensAtTheFifthConsecutiveFailure) {
    // Eight failures in total, but the success between them restarts the run, so the count stands
    // at 4 and one more opens the breaker.
    fail(4);
    breaker.recordCircuitBreakerSuccess();
    fail(4);
    EXPECT_FALSE(breaker.isCircuitBreakerOpen());
    EXPECT_TRUE(sink->contains("Success - resetting failure count from 4"));
    fail(1);
    EXPECT_TRUE(breaker.isCircuitBreakerOpen());
    EXPECT_TRUE(sink->contains(platform::LogLevel::warning, "OPEN - 5 consecutive failures"));
}

TEST_F(CircuitBreakerTest, StaysOpenUntilAProbeIsAnsweredWithOneProbeAtATime) {
    EXPECT_FALSE(breaker.beginProbe()) << "closed: nothing to probe";
    fail(6);
    ASSERT_TRUE(breaker.isCircuitBreakerOpen());
    EXPECT_FALSE(breaker.beginProbe()) << "the first probe waits one interval after opening";
    now += CircuitBreaker::defaultProbeInterval;
    ASSERT_TRUE(breaker.beginProbe());
    EXPECT_FALSE(breaker.beginProbe()) << "one probe at a time";
    // Waiting does not free the probe slot. Ten intervals later the first probe still holds it,
    // until endProbe is called.
    now += 10 * CircuitBreaker::defaultProbeInterval;
    EXPECT_FALSE(breaker.beginProbe()) << "still one probe at a time";
    breaker.endProbe(false);
    EXPECT_TRUE(breaker.isCircuitBreakerOpen()) << "no time-out closes it: only an answer does";
    EXPECT_FALSE(breaker.beginProbe()) << "the next probe an interval after the last one ended";
    now += CircuitBreaker::defaultProbeInterval;
    ASSERT_TRUE(breaker.beginProbe());
    breaker.endProbe(true);
    EXPECT_FALSE(breaker.isCircuitBreakerOpen());
    EXPECT_EQ(breaker.consecutiveFailures(), 0);
    EXPECT_TRUE(sink->contains("CLOSED - the upstream answered a probe (was 6 failures)"));
    EXPECT_FALSE(breaker.beginProbe());
}

TEST_F(CircuitBreakerTest, ProbeAnsweredAfterANetworkChangeClosedTheBreakerChangesNothing) {
    fail(5);
    now += CircuitBreaker::defaultProbeInterval;
    ASSERT_TRUE(breaker.beginProbe());
    breaker.networkChanged();
    // 20 s is past the 15 s grace period, so the two failures count. The late probe result must
    // leave them at 2, and three more then reach the limit of 5.
    now += 20s;
    fail(2);
    breaker.endProbe(true);
    EXPECT_EQ(breaker.consecutiveFailures(), 2) << "the count after the change is not the probe's to reset";
    fail(3);
    ASSERT_TRUE(breaker.isCircuitBreakerOpen());
    now += CircuitBreaker::defaultProbeInterval;
    EXPECT_TRUE(breaker.beginProbe()) << "the earlier probe ended";
}

TEST_F(CircuitBreakerTest, NetworkChangeClosesAndStartsGracePeriod) {
    fail(5);
    ASSERT_TRUE(breaker.isCircuitBreakerOpen());
    breaker.networkChanged();
    EXPECT_FALSE(breaker.isCircuitBreakerOpen());
    EXPECT_TRUE(sink->contains("Reset due to network change (was 5 failures)"));

    now += 14900ms;
    fail(5);
    EXPECT_EQ(breaker.consecutiveFailures(), 0);
    EXPECT_TRUE(sink->contains("Ignoring failure during network transition"));
    // 14.9 s plus 0.1 s lands exactly on 15 s, the first moment at which a failure counts again.
    now += 100ms;
    fail(1);
    EXPECT_EQ(breaker.consecutiveFailures(), 1);
}

}  // namespace
}  // namespace ferrow::dnsproxy
