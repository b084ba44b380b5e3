#include "platform/ThreadPriority.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include <future>
#include <thread>

#include <gtest/gtest.h>

// The yields of each thread, counted here: this program's sched_yield is
// the one every call in it reaches.
namespace {
thread_local int yieldsOfThisThread = 0;
}  // namespace

extern "C" int sched_yield() noexcept {
    ++yieldsOfThisThread;
    return static_cast<int>(::syscall(SYS_sched_yield));
}

namespace ferrow::platform {
namespace {

// The kernel's sched_attr, as sched_getattr fills it.
struct SchedulingAttributes {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
    uint32_t utilMin;
    uint32_t utilMax;
};

// An answering thread stays an ordinary thread and asks for a short slice;
// its nice value is the one it may have, the thread that started it keeps
// its own.
TEST(ThreadPriorityTest, AnAnsweringThreadAsksForAShortSlice) {
    const int niceBefore = ThreadPriority::currentNice();
    SchedulingAttributes answering{}, before{};
    int nice = 0;
    std::thread worker([&] {
        ThreadPriority::makeCurrentThreadAnswering();
        nice = ThreadPriority::currentNice();
        ::syscall(SYS_sched_getattr, 0, &answering, sizeof answering, 0u);
    });
    worker.join();
    ASSERT_EQ(::syscall(SYS_sched_getattr, 0, &before, sizeof before, 0u), 0);
    EXPECT_EQ(answering.policy, static_cast<uint32_t>(SCHED_OTHER));
    if (::geteuid() == 0) {
        EXPECT_EQ(nice, ThreadPriority::answeringNice);
    }
    EXPECT_EQ(ThreadPriority::currentNice(), niceBefore);
    if (answering.runtime == 0) GTEST_SKIP() << "this kernel keeps no slice of an ordinary thread's own";
    EXPECT_EQ(answering.runtime, static_cast<uint64_t>(ThreadPriority::answeringSliceNanoseconds));
    EXPECT_NE(before.runtime, answering.runtime);
}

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

// Another thread can send a thread to the background by its id, and a
// background thread in a long stretch of work gives way (yields the CPU) once
// per interval, not at every call, without leaving the idle class.
TEST(ThreadPriorityTest, AThreadIsSentToTheBackgroundByItsIdAndGivesWayThere) {
    std::promise<pid_t> started;
    std::promise<void> moved;
    int policy = -1;
    int yields = 0;
    long calls = 0;
    std::chrono::nanoseconds took{0};
    std::thread worker([&] {
        started.set_value(ThreadPriority::currentThreadId());
        moved.get_future().wait();
        const auto start = std::chrono::steady_clock::now();
        const auto until = start + std::chrono::seconds(60);
        while (yieldsOfThisThread < 3 && std::chrono::steady_clock::now() < until) {
            ThreadPriority::yieldWhenDue();
            ++calls;
        }
        took = std::chrono::steady_clock::now() - start;
        yields = yieldsOfThisThread;
        policy = sched_getscheduler(0);
    });
    const pid_t id = started.get_future().get();
    EXPECT_TRUE(ThreadPriority::makeBackground(id));
    EXPECT_EQ(sched_getscheduler(id), SCHED_IDLE);
    moved.set_value();
    worker.join();
    EXPECT_EQ(yields, 3) << "it never gave way";
    // Three yields take at least two intervals between them.
    EXPECT_GE(took.count(), 2 * ThreadPriority::yieldIntervalNanoseconds) << calls << " calls";
    EXPECT_EQ(policy, SCHED_IDLE);
    EXPECT_NE(sched_getscheduler(0), SCHED_IDLE) << "the caller changed";
}

}  // namespace
}  // namespace ferrow::platform
