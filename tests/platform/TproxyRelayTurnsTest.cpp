#include "platform/TproxyRelayTurns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ferrow::platform {
namespace {

// The turns on a strand that the test runs: what is posted waits in a queue,
// first come, first run.
class TproxyRelayTurnsTest : public ::testing::Test {
protected:
    std::shared_ptr<TproxyRelayTurns> turns =
        std::make_shared<TproxyRelayTurns>([this](std::function<void()> task) { strand.push_back(std::move(task)); });

    // A wake of `account` named `name` that costs `cost`; `then` runs inside it.
    void wake(TproxyRelayTurns::Account account, std::string name, size_t cost, std::function<void()> then = {}) {
        turns->ready(account, [this, account, name, cost, then] {
            ran.push_back(name);
            units[account] += cost;
            if (then) then();
            return cost;
        });
    }
    // Runs what the strand holds until it is empty.
    void runStrand() {
        while (!strand.empty()) {
            auto task = std::move(strand.front());
            strand.pop_front();
            task();
        }
    }

    std::deque<std::function<void()>> strand;
    std::vector<std::string> ran;
    std::map<TproxyRelayTurns::Account, size_t> units;
};

// Three accounts with wakes of different costs waiting at once: each account
// gets about the same units however many wakes it queued and whatever they
// cost, and a newcomer's wake runs among the next ones, not behind them all.
TEST_F(TproxyRelayTurnsTest, AccountsThatWantMoreThanThereIsEachGetAnEvenPart) {
    // Account 1: 40 cheap wakes (1 unit); account 2: 10 dear ones (8 units); account 3: one of 8.
    for (int i = 0; i < 40; ++i) wake(1, "a", 1);
    for (int i = 0; i < 10; ++i) wake(2, "b", 8);
    wake(3, "c", 8);
    // The newcomer's wake ran at once, before the others' queued ones.
    EXPECT_NE(std::find(ran.begin(), ran.end(), "c"), ran.end()) << "the newcomer waited behind the others";
    // A run takes a few, then gives the strand back: what is posted meanwhile comes first.
    ASSERT_EQ(strand.size(), 1u);
    const size_t before = ran.size();
    strand.front()();
    strand.pop_front();
    EXPECT_EQ(ran.size(), before + TproxyRelayTurns::wakesPerRun);
    ASSERT_EQ(strand.size(), 1u);
    // While both have wakes waiting, 1 and 2 are within a wake of each other.
    while (units[1] < 40 && !strand.empty()) {
        auto task = std::move(strand.front());
        strand.pop_front();
        task();
        const auto a = static_cast<long>(units[1]);
        const auto b = static_cast<long>(units[2]);
        if (a < 40) {
            EXPECT_LE(std::labs(a - b), 8 + 1) << a << " against " << b;
        }
    }
    runStrand();
    EXPECT_EQ(units[1], 40u);
    EXPECT_EQ(units[2], 80u);
    EXPECT_EQ(turns->waiting(), 0u);
}

// Alone, an account runs every wake it queues, in order; one that was idle
// while another ran starts level with it, not ahead by what it did not use.
TEST_F(TproxyRelayTurnsTest, AnAccountAloneRunsItsWakesAndAnIdleOneGainsNothing) {
    for (int i = 0; i < 20; ++i) wake(1, "a" + std::to_string(i), 4);
    runStrand();
    ASSERT_EQ(ran.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ran[i], "a" + std::to_string(i));
    ran.clear();
    // Account 2 was idle throughout: now both queue 6; they alternate rather than 2 running all of its own first.
    for (int i = 0; i < 6; ++i) {
        wake(1, "a", 4);
        wake(2, "b", 4);
    }
    runStrand();
    ASSERT_EQ(ran.size(), 12u);
    int run = 0, longest = 0;
    for (size_t i = 0; i < ran.size(); ++i) {
        run = i > 0 && ran[i] == ran[i - 1] ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 2);
}

// A wake that queues its socket's next one (a full batch) keeps its account's
// turn order: the others' wakes run between them.
TEST_F(TproxyRelayTurnsTest, AWakeThatQueuesItsNextWaitsForTheOthersTurns) {
    int again = 5;
    std::function<void()> requeue = [&] {
        if (--again > 0) wake(1, "a", 8, requeue);
    };
    wake(1, "a", 8, requeue);
    for (int i = 0; i < 4; ++i) wake(2, "b", 8);
    runStrand();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "a", "b", "a", "b", "a", "b", "a"}));
}

// Stopped, nothing waiting runs, and what it held is let go.
TEST_F(TproxyRelayTurnsTest, StoppedNothingRuns) {
    auto held = std::make_shared<int>(1);
    turns->ready(1, [held] { return size_t{1}; });
    turns->stop();
    EXPECT_EQ(held.use_count(), 1);
    runStrand();
    wake(1, "a", 1);
    runStrand();
    EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace ferrow::platform
