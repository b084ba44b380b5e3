#include "platform/ThreadPriority.h"

#include <sched.h>

#include <thread>

#include <gtest/gtest.h>

namespace ferrow::platform {
namespace {

// A background thread runs in the idle class, behind every other thread; the thread that asked and the
// rest of the process keep their scheduling.
TEST(ThreadPriorityTest, OnlyTheCallingThreadBecomesBackground) {
    const int niceBefore = ThreadPriority::currentNice();
    const int policyBefore = sched_getscheduler(0);
    int nice = 0, policy = 0;
    bool changed = false;
    std::thread worker([&] {
        changed = ThreadPriority::makeCurrentThreadBackground();
        nice = ThreadPriority::currentNice();
        policy = sched_getscheduler(0);
    });
    worker.join();
    EXPECT_TRUE(changed);
    EXPECT_EQ(nice, niceBefore);
    EXPECT_EQ(policy, SCHED_IDLE);
    EXPECT_EQ(ThreadPriority::currentNice(), niceBefore);
    EXPECT_EQ(sched_getscheduler(0), policyBefore);
    // A thread started later is not affected either.
    std::thread([&] { nice = ThreadPriority::currentNice(); }).join();
    EXPECT_EQ(nice, niceBefore);
}

}  // namespace
}  // namespace ferrow::platform
