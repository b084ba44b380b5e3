#include "platform/SerialQueue.h"
#include "platform/SteadyTimer.h"
#include "platform/ThreadPriority.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using ferrow::platform::SerialQueue;
using ferrow::platform::SteadyTimer;
using namespace std::chrono_literals;

TEST(SerialQueueTest, RunsTasksOneAtATimeInOrder) {
    SerialQueue queue("test.serial");
    EXPECT_EQ(queue.label(), "test.serial");
    std::vector<int> seen;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            if (running.fetch_add(1) != 0) overlapped = true;
            seen.push_back(i);
            running.fetch_sub(1);
        });
    }
    queue.sync([] {});
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_FALSE(overlapped);
}

TEST(SerialQueueTest, DelayedTasksRunInDueOrderAfterImmediateOnes) {
    SerialQueue queue("test.delay");
    std::mutex mutex;
    std::vector<std::string> seen;
    std::promise<void> done;
    queue.asyncAfter(60ms, [&] {
        std::lock_guard lock(mutex);
        seen.push_back("late");
        done.set_value();
    });
    queue.asyncAfter(20ms, [&] {
        std::lock_guard lock(mutex);
        seen.push_back("early");
    });
    queue.async([&] {
        std::lock_guard lock(mutex);
        seen.push_back("now");
    });
    done.get_future().wait();
    EXPECT_EQ(seen, (std::vector<std::string>{"now", "early", "late"}));
}

TEST(SerialQueueTest, SyncPropagatesExceptionsAndThrowingTasksDoNotStopTheQueue) {
    SerialQueue queue("test.throw");
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    queue.async([] { throw std::runtime_error("ignored"); });
    bool ran = false;
    queue.sync([&] { ran = true; });
    EXPECT_TRUE(ran);
    // sync from the queue itself runs inline instead of deadlocking
    int depth = 0;
    queue.sync([&] { queue.sync([&] { depth = 2; }); });
    EXPECT_EQ(depth, 2);
}

TEST(SerialQueueTest, DestructionDropsPendingTasksAndReleasesTheirCaptures) {
    auto token = std::make_shared<int>(1);
    std::atomic<bool> ran{false};
    {
        SerialQueue queue("test.drop");
        queue.asyncAfter(10s, [token, &ran] { ran = true; });
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(token.use_count(), 1);
}

// A background queue runs in the idle class; work that has waited past the
// limit lets it catch up as a batch thread until nothing waits any more.
// Only the queue's own thread changes.
TEST(SerialQueueTest, BackgroundQueueCatchesUpOnlyWhileItsWorkWaits) {
    using ferrow::platform::ThreadPriority;
    SerialQueue queue("test.background");
    auto policy = [&queue] {
        int seen = -1;
        queue.sync([&seen] { seen = sched_getscheduler(0); });
        return seen;
    };
    EXPECT_FALSE(queue.keepUp(1ns)) << "not a background queue yet";
    queue.runInBackground();
    EXPECT_EQ(policy(), SCHED_IDLE);

    std::promise<void> release;
    std::promise<void> started;
    queue.async([&] {
        started.set_value();
        release.get_future().wait();
    });
    queue.async([] {});
    started.get_future().wait();
    while (queue.lag() == SerialQueue::Clock::duration::zero()) std::this_thread::yield();
    EXPECT_FALSE(queue.keepUp(1h)) << "a lag below the limit";
    EXPECT_TRUE(queue.keepUp(1ns));
    release.set_value();
    rlimit limit{};
    ::getrlimit(RLIMIT_NICE, &limit);
    if (::geteuid() != 0 && limit.rlim_cur < rlim_t(20 - ThreadPriority::catchUpNice)) {
        GTEST_SKIP() << "leaving the idle class needs CAP_SYS_NICE or RLIMIT_NICE";
    }
    EXPECT_EQ(policy(), SCHED_BATCH);
    int nice = 0;
    queue.sync([&nice] { nice = ThreadPriority::currentNice(); });
    EXPECT_EQ(nice, ThreadPriority::catchUpNice);
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "the caller's thread changed";

    // Nothing waits now: back to the background.
    EXPECT_FALSE(queue.keepUp(1h));
    EXPECT_EQ(policy(), SCHED_IDLE);
}

TEST(SteadyTimerTest, OneShotFiresOnceAndRepeatingFiresUntilCancelled) {
    SerialQueue queue("test.timer");
    SteadyTimer once(queue);
    std::promise<void> fired;
    std::atomic<int> onceCount{0};
    once.scheduleOnce(5ms, [&] {
        if (onceCount.fetch_add(1) == 0) fired.set_value();
    });
    fired.get_future().wait();
    queue.sync([] {});
    EXPECT_FALSE(once.isScheduled());

    SteadyTimer repeating(queue);
    std::atomic<int> ticks{0};
    std::promise<void> three;
    repeating.scheduleRepeating(0ms, 2ms, [&] {
        if (ticks.fetch_add(1) == 2) three.set_value();
    });
    three.get_future().wait();
    queue.sync([&] { repeating.cancel(); });  // cancel on the queue: nothing fires afterwards
    int after = ticks.load();
    std::this_thread::sleep_for(20ms);
    queue.sync([] {});
    EXPECT_EQ(ticks.load(), after);
    EXPECT_EQ(onceCount.load(), 1);
}

TEST(SteadyTimerTest, ReschedulingReplacesTheEarlierFiring) {
    SerialQueue queue("test.reschedule");
    SteadyTimer timer(queue);
    std::atomic<int> first{0};
    std::promise<void> second;
    timer.scheduleOnce(30ms, [&] { first++; });
    timer.scheduleOnce(1ms, [&] { second.set_value(); });
    second.get_future().wait();
    std::this_thread::sleep_for(50ms);
    queue.sync([] {});
    EXPECT_EQ(first.load(), 0);
}

TEST(SteadyTimerTest, DestroyedTimerNeverFires) {
    SerialQueue queue("test.destroyed");
    std::atomic<int> count{0};
    {
        SteadyTimer timer(queue);
        timer.scheduleOnce(5ms, [&] { count++; });
    }
    std::this_thread::sleep_for(30ms);
    queue.sync([] {});
    EXPECT_EQ(count.load(), 0);
}
