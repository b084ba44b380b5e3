/*
 * Tests two ways to run delayed work: a clock that moves only when told to, and a scheduler driven
 * by Qt's event loop. Both hand out a ScheduledTask that can cancel the work, while merely
 * dropping it does not.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/core/foundation/ManualClock.h"
#include "app/core/foundation/TimerScheduler.h"

using namespace std::chrono_literals;
using ferrow::app::ManualClock;
using ferrow::app::ScheduledTask;
using ferrow::app::TimerScheduler;

TEST(ManualClockTest, RunsDueWorkInDeadlineOrderIncludingWorkScheduledOnTheWay) {
    ManualClock clock;
    std::vector<std::string> ran;
    auto start = clock.now();
    clock.schedule(20ms, [&] { ran.push_back("b@" + std::to_string((clock.now() - start) / 1ms)); });
    clock.schedule(10ms, [&] {
        ran.push_back("a@" + std::to_string((clock.now() - start) / 1ms));
        // Scheduled while advance() is running: 10 ms plus 5 ms gives 15, so it still runs in the
        // same call and ahead of the work due at 20.
        clock.schedule(5ms, [&] { ran.push_back("nested@" + std::to_string((clock.now() - start) / 1ms)); });
    });
    // Shares its deadline with "b"; equal deadlines run in the order they were scheduled.
    clock.schedule(20ms, [&] { ran.push_back("c"); });
    clock.schedule(31ms, [&] { ran.push_back("late"); });

    // Stops at 30 although the last work ran at 20, which leaves the entry due at 31 pending.
    clock.advance(30ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"a@10", "nested@15", "b@20", "c"}));
    EXPECT_EQ((clock.now() - start), 30ms);
    EXPECT_EQ(clock.pendingCount(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(ran.back(), "late");
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(ManualClockTest, CancelledWorkNeverRunsAndIsReleasedAtOnce) {
    ManualClock clock;
    auto held = std::make_shared<int>(7);
    bool ran = false;
    ScheduledTask task = clock.schedule(1s, [&ran, held] { ran = true; });
    EXPECT_TRUE(task.isPending());
    // One owner is the test, the other the stored callback. The count falls to 1 on cancel(), so
    // captured objects are not held until the deadline.
    EXPECT_EQ(held.use_count(), 2);
    task.cancel();
    EXPECT_FALSE(task.isPending());
    EXPECT_EQ(held.use_count(), 1);
    task.cancel();  // harmless
    clock.advance(2s);
    EXPECT_FALSE(ran);
}

TEST(TimerSchedulerTest, RunsWorkOnTheEventLoopEvenWhenTheHandleIsDropped) {
    TimerScheduler scheduler;
    int runs = 0;
    scheduler.schedule(0ms, [&] { ++runs; });  // handle dropped at once
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 5000));
}

TEST(TimerSchedulerTest, CancelledWorkDoesNotRun) {
    TimerScheduler scheduler;
    bool cancelledRan = false;
    bool laterRan = false;
    ScheduledTask cancelled = scheduler.schedule(0ms, [&] { cancelledRan = true; });
    // A marker due after the cancelled work: once it has run, the other has had its chance.
    scheduler.schedule(1ms, [&] { laterRan = true; });
    cancelled.cancel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return laterRan; }, 5000));
    EXPECT_FALSE(cancelledRan);
    EXPECT_FALSE(cancelled.isPending());
}
