/*
 * Drives the rate limiter with a hand-set clock, so that intervals of 30 seconds pass without
 * waiting. A message is judged by its kind, the text with its numbers masked, and admit returns
 * either the text to log or nothing.
 */
#include "platform/LogRateLimiter.h"

#include <gtest/gtest.h>

using namespace ferrow::platform;
using namespace std::chrono_literals;

namespace {

TEST(LogRateLimiterTest, RepeatsPassOncePerIntervalWithACountOfThoseHeldBack) {
    auto now = std::chrono::steady_clock::time_point{};
    LogRateLimiter limiter(30s, 64, [&] { return now; });
    struct Step {
        std::chrono::seconds at;
        std::string text;
        std::optional<std::string> logged;
    };
    // uid 1000 and 1001 are one kind. The message at 0s passes and those at 1s, 2s and 29s are
    // held, so 30s, exactly one interval later, reports 3. Only 31s is held before 61s, and
    // nothing before 200s, which therefore has no suffix.
    const std::vector<Step> steps = {
        {0s, "Refused pid 12: uid 1000 is not allowed", "Refused pid 12: uid 1000 is not allowed"},
        {1s, "Refused pid 13: uid 1000 is not allowed", std::nullopt},
        {2s, "Refused pid 14: uid 1001 is not allowed", std::nullopt},
        {2s, "Accept failed: out of descriptors", "Accept failed: out of descriptors"},
        {29s, "Refused pid 15: uid 1000 is not allowed", std::nullopt},
        {30s, "Refused pid 16: uid 1000 is not allowed",
         "Refused pid 16: uid 1000 is not allowed (repeated 3 times)"},
        {31s, "Refused pid 17: uid 1000 is not allowed", std::nullopt},
        {61s, "Refused pid 18: uid 1000 is not allowed",
         "Refused pid 18: uid 1000 is not allowed (repeated 1 times)"},
        {200s, "Refused pid 19: uid 1000 is not allowed", "Refused pid 19: uid 1000 is not allowed"},
    };
    for (const auto& step : steps) {
        now = std::chrono::steady_clock::time_point{} + step.at;
        EXPECT_EQ(limiter.admit(step.text), step.logged) << step.at.count() << "s " << step.text;
    }
    // A running total that reporting does not reset: 3 + 1.
    EXPECT_EQ(limiter.heldBack(), 4u);
}

TEST(LogRateLimiterTest, ZeroIntervalPassesEverythingAndKindsAreBounded) {
    LogRateLimiter open(0ms);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(open.admit("same"), "same");

    auto now = std::chrono::steady_clock::time_point{};
    LogRateLimiter limiter(30s, 2, [&] { return now; });
    EXPECT_TRUE(limiter.admit("a"));
    now += 1s;
    EXPECT_TRUE(limiter.admit("b"));
    // Being held back does not renew "a": it still counts as logged at 0s, before "b" at 1s, so
    // "c" displaces it.
    EXPECT_FALSE(limiter.admit("a"));
    now += 1s;
    EXPECT_TRUE(limiter.admit("c")) << "a new kind takes the place of the one logged longest ago";
    EXPECT_TRUE(limiter.admit("a")) << "forgotten, so it passes again";
    EXPECT_EQ(LogRateLimiter::kindOf("pid 123 sent 4194304 bytes"), "pid # sent # bytes");
}

}  // namespace
