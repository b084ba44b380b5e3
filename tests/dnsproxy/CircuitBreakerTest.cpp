#include "dnsproxy/CircuitBreaker.h"

#include <gtest/gtest.h>

#include "platform/CaptureLogSink.h"

namespace ferrow::dnsproxy {
namespace {

using namespace std::chrono_literals;

struct CircuitBreakerTest : ::testing::Test {
    std::shared_ptr<platform::CaptureLogSink> sink = std::make_shared<platform::CaptureLogSink>();
    CircuitBreaker::Clock::time_point now = CircuitBreaker::Clock::time_point(1000000s);
    CircuitBreaker breaker{platform::Logger("test", "CIRCUIT-BREAKER", {sink}), [this] { return now; }};

    void fail(int times) {
        for (int i = 0; i < times; ++i) breaker.recordCircuitBreakerFailure();
    }
};

TEST_F(CircuitBreakerTest, OpensAtTheFifthConsecutiveFailure) {
    fail(4);
    breaker.recordCircuitBreakerSuccess();
    fail(4);
    EXPECT_FALSE(breaker.isCircuitBreakerOpen());
    EXPECT_TRUE(sink->contains("Success - resetting failure count from 4"));
    fail(1);
    EXPECT_TRUE(breaker.isCircuitBreakerOpen());
    EXPECT_TRUE(sink->contains(platform::LogLevel::warning, "OPEN - 5 consecutive failures"));
}

TEST_F(CircuitBreakerTest, CooldownRunsSixtySecondsFromTheLastFailure) {
    fail(6);
    now += 60s;
    EXPECT_TRUE(breaker.isCircuitBreakerOpen());
    now += 1ms;
    EXPECT_FALSE(breaker.isCircuitBreakerOpen());
    EXPECT_TRUE(sink->contains("Reset after cooldown"));
    EXPECT_EQ(breaker.consecutiveFailures(), 0);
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
    now += 100ms;
    fail(1);
    EXPECT_EQ(breaker.consecutiveFailures(), 1);
}

}  // namespace
}  // namespace ferrow::dnsproxy
