#include "platform/SerialQueue.h"
#include "platform/SteadyTimer.h"
#include "platform/ThreadPriority.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using ferrow::platform::SerialQueue;
using ferrow::platform::SteadyTimer;
using namespace std::chrono_literals;

namespace {

// Whether a task of the queue sees the scheduling class `expected`, asked a
// few times: a thread that queues work while a background worker holds the
// queue's lock makes it an ordinary thread until that task ends.
bool runsAs(SerialQueue& queue, int expected) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::promise<int> seen;
        queue.async([&seen] { seen.set_value(sched_getscheduler(0)); });
        if (seen.get_future().get() == expected) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Whether this process may take a thread out of the idle class again
// (CAP_SYS_NICE, or RLIMIT_NICE up to nice 0), tried on a thread of its own.
bool mayLeaveTheIdleClass() {
    bool allowed = false;
    std::thread([&allowed] {
        sched_param param{};
        allowed = sched_setscheduler(0, SCHED_IDLE, &param) == 0 && sched_setscheduler(0, SCHED_OTHER, &param) == 0;
    }).join();
    return allowed;
}

}  // namespace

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
    EXPECT_FALSE(queue.keepUp(1ns)) << "not a background queue yet";
    queue.runInBackground();
    EXPECT_TRUE(runsAs(queue, SCHED_IDLE));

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
    EXPECT_TRUE(runsAs(queue, SCHED_BATCH));
    std::promise<int> nice;
    queue.async([&nice] { nice.set_value(ThreadPriority::currentNice()); });
    EXPECT_EQ(nice.get_future().get(), ThreadPriority::catchUpNice);
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "the caller's thread changed";

    // Nothing waits now: back to the background.
    EXPECT_FALSE(queue.keepUp(1h));
    EXPECT_TRUE(runsAs(queue, SCHED_IDLE));
}

// Urgent tasks run before the tasks already due, in their own order, on
// any queue. On a background queue they run in the background too, until one
// has waited past the bound hastenUrgent is given: then the worker is an
// ordinary thread at once (the task running then ends at that priority)
// until none waits, and back in the idle class after. hurry() takes it out
// of the background for good. The order needs no privilege; the priorities
// are checked where the process may leave the idle class.
TEST(SerialQueueTest, UrgentTasksGoFirstAndAtOrdinaryPriorityOnlyOnceTheyHaveWaitedTooLong) {
    const bool priorities = mayLeaveTheIdleClass();
    if (!priorities) std::cout << "[ note     ] no CAP_SYS_NICE nor RLIMIT_NICE: only the order is checked\n";
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "a background queue" : "an ordinary queue");
        SerialQueue queue("test.urgent");
        if (background) queue.runInBackground();
        std::mutex mutex;
        std::vector<std::string> order, classes;
        auto note = [&](const std::string& what) {
            std::lock_guard lock(mutex);
            order.push_back(what);
            classes.push_back(what + (sched_getscheduler(0) == SCHED_IDLE ? " idle" : " ordinary"));
        };
        EXPECT_FALSE(queue.hastenUrgent(0ns)) << "no urgent task";
        std::promise<void> release, done;
        std::promise<pid_t> started;
        queue.async([&] {
            started.set_value(ferrow::platform::ThreadPriority::currentThreadId());
            release.get_future().wait();
            note("running");
        });
        queue.async([&] {
            note("regular");
            done.set_value();
        });
        const pid_t worker = started.get_future().get();
        queue.asyncUrgent([&] { note("urgent 1"); });
        queue.asyncUrgent([&] { note("urgent 2"); });
        EXPECT_TRUE(queue.hastenUrgent(1h)) << "urgent tasks wait";
        if (priorities && background) {
            EXPECT_EQ(sched_getscheduler(worker), SCHED_IDLE) << "raised before its urgent work waited too long";
        }
        EXPECT_TRUE(queue.hastenUrgent(0ns));
        if (priorities && background) {
            EXPECT_EQ(sched_getscheduler(worker), SCHED_OTHER) << "the task running is not raised";
        }
        release.set_value();
        done.get_future().wait();
        EXPECT_EQ(order, (std::vector<std::string>{"running", "urgent 1", "urgent 2", "regular"}));
        if (priorities) {
            EXPECT_EQ(classes, (std::vector<std::string>{"running ordinary", "urgent 1 ordinary", "urgent 2 ordinary",
                                                         background ? "regular idle" : "regular ordinary"}));
        }
        EXPECT_FALSE(queue.hastenUrgent(0ns)) << "none waits any more";
        if (!background) continue;

        // Urgent work that has not waited past its bound stays in the background.
        std::promise<void> release2, started2, done2;
        queue.async([&] {
            started2.set_value();
            release2.get_future().wait();
            note("running again");
        });
        started2.get_future().wait();
        queue.asyncUrgent([&] {
            note("urgent 3");
            done2.set_value();
        });
        EXPECT_TRUE(queue.hastenUrgent(1h));
        release2.set_value();
        done2.get_future().wait();
        if (priorities) {
            EXPECT_EQ(classes.back(), "urgent 3 idle");
            EXPECT_EQ(classes[classes.size() - 2], "running again idle");
        }

        queue.hurry();
        int policy = -1;
        queue.sync([&] { policy = sched_getscheduler(0); });
        if (priorities) {
            EXPECT_EQ(policy, SCHED_OTHER);
        }
        queue.asyncUrgent([] {});
        queue.async([&] { policy = sched_getscheduler(0); });
        queue.sync([] {});
        if (priorities) {
            EXPECT_EQ(policy, SCHED_OTHER) << "a hurried queue stays out of the background";
        }
        EXPECT_FALSE(queue.keepUp(1ns)) << "a hurried queue is no background queue";
    }
}

// A background worker keeps its class from task to task: between tasks,
// waiting for the next one, it is still in the idle class (changing class
// for each task would let it run ahead of an answer each time).
TEST(SerialQueueTest, ABackgroundWorkerStaysInTheIdleClassBetweenTasks) {
    SerialQueue queue("test.idlestays");
    queue.runInBackground();
    std::promise<std::pair<pid_t, int>> ran;
    queue.async([&ran] {
        ran.set_value({ferrow::platform::ThreadPriority::currentThreadId(), sched_getscheduler(0)});
    });
    const auto [worker, inTask] = ran.get_future().get();
    EXPECT_EQ(inTask, SCHED_IDLE);
    while (queue.lag() != SerialQueue::Clock::duration::zero()) std::this_thread::yield();
    EXPECT_EQ(sched_getscheduler(worker), SCHED_IDLE);
    EXPECT_TRUE(runsAs(queue, SCHED_IDLE));
}

// A task of a background worker that raised itself (to take a lock the
// answering threads share, or to map memory) stays raised while other
// threads, finding the queue's mutex held, lend the worker their level for
// the moment and take it back: that takes the worker back to its level at
// its next task, never in the middle of one.
TEST(SerialQueueTest, LendingForTheMutexNeverLowersAWorkerInATask) {
    using ferrow::platform::ThreadPriority;
    if (::geteuid() != 0) GTEST_SKIP() << "leaving the idle class needs CAP_SYS_NICE";
    SerialQueue queue("test.midtask");
    queue.runInBackground();
    std::atomic<bool> done{false};
    std::atomic<int> lowered{0};
    std::atomic<uint64_t> lendings{0};
    // Two threads that take the queue's mutex from outside, again and again:
    // one often finds it held by the other.
    auto contend = [&] {
        while (!done) {
            (void)queue.lag();
            ++lendings;
        }
    };
    std::thread first(contend), second(contend);
    for (int round = 0; round < 20; ++round) {
        // Waited for by no one (sync() would lend the worker this thread's level).
        std::promise<void> ran;
        queue.async([&] {
            ThreadPriority::makeOrdinary(ThreadPriority::currentThreadId());
            const uint64_t until = lendings + 2000;
            while (lendings < until) {
                if (sched_getscheduler(0) != SCHED_OTHER) ++lowered;
            }
            ran.set_value();
        });
        ran.get_future().wait();
    }
    done = true;
    first.join();
    second.join();
    EXPECT_EQ(lowered, 0) << "a worker was lowered in the middle of a task";
    EXPECT_TRUE(runsAs(queue, SCHED_IDLE)) << "the next task takes the worker's level again";
}

// A task an ordinary thread waits for in sync() runs on a background queue
// at ordinary priority (and so does what is queued before it); what comes
// after runs in the background again. A thread catching up lends that, a
// background thread nothing.
TEST(SerialQueueTest, SyncFromAnOrdinaryThreadLendsItsPriority) {
    using ferrow::platform::ThreadPriority;
    if (::geteuid() != 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NICE, &limit);
        if (limit.rlim_cur < 20) GTEST_SKIP() << "leaving the idle class needs CAP_SYS_NICE or RLIMIT_NICE";
    }
    SerialQueue queue("test.lend");
    queue.runInBackground();
    int waited = -1;
    queue.sync([&] { waited = sched_getscheduler(0); });
    EXPECT_EQ(waited, SCHED_OTHER);
    EXPECT_TRUE(runsAs(queue, SCHED_IDLE));

    // Lending would make every one of them ordinary.
    bool idleOnce = false;
    std::thread background([&] {
        ThreadPriority::makeCurrentThreadBackground();
        for (int attempt = 0; attempt < 50 && !idleOnce; ++attempt) {
            queue.sync([&] { idleOnce = sched_getscheduler(0) == SCHED_IDLE; });
        }
    });
    background.join();
    EXPECT_TRUE(idleOnce);

    // Not ordinary: the waiting thread's own share is all it lends.
    int catchingUp = -1;
    std::thread behind([&] {
        ThreadPriority::setCatchingUp(ThreadPriority::currentThreadId(), true);
        queue.sync([&] { catchingUp = sched_getscheduler(0); });
    });
    behind.join();
    EXPECT_EQ(catchingUp, SCHED_BATCH);
    EXPECT_TRUE(runsAs(queue, SCHED_IDLE));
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
