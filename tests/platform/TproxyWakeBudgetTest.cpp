#include "platform/TproxyWakeBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>

namespace ferrow::platform {
namespace {

using namespace std::chrono_literals;

// The budget over a context run by a thread of its own, its intervals told by
// a clock the test moves.
class TproxyWakeBudgetTest : public ::testing::Test {
protected:
    static constexpr auto interval = 10ms;

    void TearDown() override {
        budget.stop();
        guard.reset();
        runner.join();
    }

    void nextInterval() { now += std::chrono::duration_cast<std::chrono::milliseconds>(interval).count(); }

    std::vector<int> ran() {
        std::lock_guard lock(mutex);
        return order;
    }
    std::function<void()> noting(int id) {
        return [this, id] {
            std::lock_guard lock(mutex);
            order.push_back(id);
        };
    }
    bool eventually(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    std::thread runner{[this] { io.run(); }};
    std::atomic<int64_t> now{0};  // milliseconds
    TproxyWakeBudget budget{io, 2, interval,
                            [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now.load())); }};
    std::mutex mutex;
    std::vector<int> order;
};

// An account that has used its allowance waits for its next intervals, its
// wakes in the order they came, each interval up to the allowance; its new
// wakes wait behind those; another account goes on meanwhile.
TEST_F(TproxyWakeBudgetTest, AnAccountBeyondItsAllowanceWaitsForItsNextIntervalsWhileOthersGoOn) {
    EXPECT_TRUE(budget.take(7));
    EXPECT_TRUE(budget.take(7));
    EXPECT_FALSE(budget.take(7));
    EXPECT_TRUE(budget.take(8));
    for (int id : {1, 2, 3}) budget.defer(7, noting(id));
    EXPECT_EQ(budget.deferred(), 3u);

    nextInterval();
    ASSERT_TRUE(eventually([&] { return ran().size() == 2; }));
    EXPECT_EQ(ran(), (std::vector<int>{1, 2}));
    // Its allowance is spent on those, and one still waits.
    EXPECT_FALSE(budget.take(7));
    EXPECT_TRUE(budget.take(8));

    nextInterval();
    ASSERT_TRUE(eventually([&] { return ran().size() == 3; }));
    EXPECT_EQ(ran(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(budget.take(7));
    EXPECT_FALSE(budget.take(7));
}

// What a wake did is charged on top of it: past the allowance the account's
// wakes wait and its droppable work is refused (another account's not), and
// the overrun is taken off its next intervals until it is paid; a quiet
// account owes nothing.
TEST_F(TproxyWakeBudgetTest, WhatAWakeDoesIsChargedAndAnOverrunIsPaidInTheNextIntervals) {
    EXPECT_TRUE(budget.take(7));
    budget.charge(7, 4);  // five units of an allowance of two
    EXPECT_FALSE(budget.take(7));
    EXPECT_FALSE(budget.takeUnits(7, 1));
    EXPECT_TRUE(budget.takeUnits(8, 2));
    EXPECT_FALSE(budget.takeUnits(8, 1));

    nextInterval();  // three still owed
    EXPECT_FALSE(budget.take(7));
    EXPECT_FALSE(budget.takeUnits(7, 1));
    EXPECT_TRUE(budget.take(8));

    nextInterval();  // one owed
    EXPECT_TRUE(budget.take(7));
    EXPECT_FALSE(budget.take(7));

    for (int i = 0; i < 3; ++i) nextInterval();
    EXPECT_TRUE(budget.take(7));
    EXPECT_TRUE(budget.takeUnits(7, 1));
    EXPECT_FALSE(budget.take(7));
}

// Stopped, it drops what waits and runs nothing more; wakes are no longer counted.
TEST_F(TproxyWakeBudgetTest, StoppedItDropsWhatWaits) {
    EXPECT_TRUE(budget.take(7));
    EXPECT_TRUE(budget.take(7));
    budget.defer(7, noting(1));
    budget.stop();
    budget.defer(7, noting(2));
    nextInterval();
    // Nothing is left for the context: it runs dry.
    guard.reset();
    runner.join();
    EXPECT_TRUE(ran().empty());
    EXPECT_TRUE(budget.take(7));
    runner = std::thread([] {});
}

}  // namespace
}  // namespace ferrow::platform
