#include "platform/TproxyWakeBudget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ferrow::platform {
namespace {

using namespace std::chrono_literals;
using Turn = TproxyWakeBudget::Turn;

// The budget on a clock the test moves, its released wakes queued as the
// threads' queue holds them: first come, first run.
class TproxyWakeBudgetTest : public ::testing::Test {
protected:
    static constexpr auto interval = 10ms;

    void nextInterval() { now += interval; }

    // A wake of `account` named `name`: run now when the budget lets it,
    // else queued behind the account's waiting ones.
    void wake(TproxyWakeBudget& budget, TproxyWakeBudget::Account account, std::string name) {
        if (budget.take(account)) {
            ran.push_back(name);
            return;
        }
        budget.defer(account, [this, name](Turn turn) { queue.emplace_back(name, std::move(turn)); });
    }
    // Runs what the threads' queue holds, in order, until it is empty (a
    // wake's turn ends once it has run, which may release another).
    void runQueue() {
        while (!queue.empty()) {
            auto [name, turn] = std::move(queue.front());
            queue.pop_front();
            ran.push_back(name);
        }
    }

    std::chrono::steady_clock::time_point now{};
    TproxyWakeBudget::Clock clock = [this] { return now; };
    std::deque<std::pair<std::string, Turn>> queue;
    std::vector<std::string> ran;
};

// Alone, an account past its allowance is not held to it: its wakes go on
// through the queue, one at a time, within the same interval.
TEST_F(TproxyWakeBudgetTest, AnAccountAloneRunsPastItsAllowance) {
    TproxyWakeBudget budget(2, interval, 1, clock);
    for (int i = 1; i <= 6; ++i) wake(budget, 7, "a" + std::to_string(i));
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "a2"}));
    // One released, the rest waiting behind it.
    ASSERT_EQ(queue.size(), 1u);
    runQueue();
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5", "a6"}));
    EXPECT_EQ(budget.deferred(), 4u);
}

// Accounts past their allowance take turns in the threads' queue, however
// many wakes each has waiting: each gets an even share, and an account under
// its allowance runs at once, with at most `inFlight` of each busy account's
// wakes ahead of it in the queue.
TEST_F(TproxyWakeBudgetTest, BesideAWaitingAccountEachGetsItsShare) {
    TproxyWakeBudget budget(2, interval, 2, clock);
    for (auto account : {7u, 8u}) {
        budget.take(account);
        budget.take(account);
    }
    for (int i = 1; i <= 50; ++i) wake(budget, 7, "a" + std::to_string(i));
    for (int i = 1; i <= 4; ++i) wake(budget, 8, "b" + std::to_string(i));
    EXPECT_EQ(queue.size(), 4u);  // two of each
    wake(budget, 9, "c1");
    EXPECT_EQ(ran, (std::vector<std::string>{"c1"}));
    runQueue();
    ASSERT_EQ(ran.size(), 55u);
    // While both had wakes waiting, they alternated in pairs.
    EXPECT_EQ(std::vector<std::string>(ran.begin() + 1, ran.begin() + 9),
              (std::vector<std::string>{"a1", "a2", "b1", "b2", "a3", "a4", "b3", "b4"}));
    EXPECT_EQ(ran.back(), "a50");
}

// What a wake does is charged on top of it. Past its allowance an account's
// droppable work is refused (another account's not); what it used beyond its
// allowance is carried into the next interval, at most one interval's worth,
// so it is back under its allowance two intervals later however much it used.
TEST_F(TproxyWakeBudgetTest, WhatAWakeDoesIsChargedAndCarriedAnIntervalAtMost) {
    TproxyWakeBudget budget(2, interval, 1, clock);
    EXPECT_TRUE(budget.take(7));
    budget.charge(7, 4);
    EXPECT_FALSE(budget.take(7));
    EXPECT_FALSE(budget.takeUnits(7, 1));
    EXPECT_TRUE(budget.takeUnits(8, 2));
    EXPECT_FALSE(budget.takeUnits(8, 1));

    nextInterval();  // 3 over, an interval's worth carried: no room
    EXPECT_FALSE(budget.take(7));
    EXPECT_TRUE(budget.take(8));
    nextInterval();
    EXPECT_TRUE(budget.take(7));
    EXPECT_TRUE(budget.take(7));
    EXPECT_FALSE(budget.take(7));

    budget.charge(7, 1000);
    nextInterval();
    EXPECT_FALSE(budget.takeUnits(7, 1));
    nextInterval();
    EXPECT_TRUE(budget.takeUnits(7, 2));
}

// Under its allowance again, an account whose waiting wakes have all gone
// runs its wakes at once; while any still wait, new ones queue behind them.
TEST_F(TproxyWakeBudgetTest, NewWakesQueueBehindWaitingOnesUntilNoneWait) {
    TproxyWakeBudget budget(1, interval, 1, clock);
    wake(budget, 7, "a1");
    wake(budget, 7, "a2");
    wake(budget, 7, "a3");
    nextInterval();
    wake(budget, 7, "a4");  // room again, but a3 waits
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.front().first, "a2");
    runQueue();
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "a2", "a3", "a4"}));
    for (int i = 0; i < 3; ++i) nextInterval();
    wake(budget, 7, "a5");
    EXPECT_EQ(ran.back(), "a5");
    EXPECT_TRUE(queue.empty());
}

// Stopped, it drops what waits and releases nothing more; turns that end
// afterwards, also after the budget is gone, are harmless.
TEST_F(TproxyWakeBudgetTest, StoppedItDropsWhatWaits) {
    std::optional<TproxyWakeBudget> budget;
    budget.emplace(1, interval, 1, clock);
    wake(*budget, 7, "a1");
    wake(*budget, 7, "a2");
    wake(*budget, 7, "a3");
    ASSERT_EQ(queue.size(), 1u);
    budget->stop();
    wake(*budget, 7, "a4");  // no longer counted: runs
    runQueue();
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "a4", "a2"}));

    budget.emplace(1, interval, 1, clock);
    wake(*budget, 8, "b1");
    wake(*budget, 8, "b2");
    ASSERT_EQ(queue.size(), 1u);
    budget.reset();
    runQueue();
    EXPECT_EQ(ran.back(), "b2");
}

}  // namespace
}  // namespace ferrow::platform
