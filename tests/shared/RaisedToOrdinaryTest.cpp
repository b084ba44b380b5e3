#include "shared/RaisedToOrdinary.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/SerialQueue.h"
#include "platform/ThreadPriority.h"

namespace {

using ferrow::platform::SerialQueue;
using ferrow::platform::ThreadPriority;
using ferrow::shared::RaisedToOrdinary;
using namespace std::chrono_literals;

bool runsAsOrdinary() { return ::sched_getscheduler(0) == SCHED_OTHER && ThreadPriority::currentNice() <= 0; }

// A background queue's task that raised itself for a stretch (to map memory,
// or under a lock the answering threads share) stays an ordinary thread for
// the whole stretch while another thread hurries the queue again and again
// (a catching-up level, below ordinary): the hurry reaches the worker after
// the stretch, never in the middle of it.
TEST(RaisedToOrdinaryTest, AQueuesWorkerStaysRaisedForItsStretchWhileOthersHurryTheQueue) {
    if (::geteuid() != 0) GTEST_SKIP() << "leaving the idle class needs CAP_SYS_NICE";
    SerialQueue queue("test.stretch");
    queue.runInBackground();
    std::atomic<bool> done{false};
    std::atomic<bool> inStretch{false};
    std::atomic<uint64_t> hurries{0};
    // Behind at once (a task runs), then not: each turn asks for catching up
    // anew, while a stretch runs (at other times the worker would only take
    // each new level before its next task).
    std::thread hurrying([&] {
        while (!done) {
            if (!inStretch) {
                std::this_thread::yield();
                continue;
            }
            queue.keepUp(0ns);
            queue.keepUp(1h);
            ++hurries;
        }
    });
    int lowered = 0;
    bool caughtUpAfter = false;
    for (int round = 0; round < 20; ++round) {
        std::promise<std::pair<int, bool>> ran;
        queue.async([&] {
            int seenLowered = 0;
            {
                RaisedToOrdinary raised;
                inStretch = true;
                const uint64_t until = hurries + 200;
                while (hurries < until) {
                    if (!runsAsOrdinary()) ++seenLowered;
                }
                inStretch = false;
            }
            ran.set_value({seenLowered, !runsAsOrdinary()});
        });
        const auto [seen, after] = ran.get_future().get();
        lowered += seen;
        caughtUpAfter = caughtUpAfter || after;
    }
    done = true;
    hurrying.join();
    EXPECT_EQ(lowered, 0) << "a hurry lowered the worker in the middle of its stretch";
    EXPECT_TRUE(caughtUpAfter) << "after its stretch the worker goes back below ordinary";
}

}  // namespace
