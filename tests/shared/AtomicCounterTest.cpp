/*
 * Checks that concurrent increments of a counter are not lost, and that two block check results
 * are equal only when outcome, categories and matched domain all agree.
 */
#include "shared/AtomicCounter.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shared/BlockCheckResult.h"

using namespace ferrow::shared;

TEST(AtomicCounterTest, CountsAcrossThreads) {
    AtomicCounter counter;
    EXPECT_EQ(counter.count(), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) counter.increment();
        });
    }
    // Joining first makes the total final: 4 threads times 10000 increments.
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter.count(), 40000);
    // The return value is the count after the increment.
    EXPECT_EQ(counter.increment(), 40001);
    counter.reset();
    EXPECT_EQ(counter.count(), 0);
}

TEST(BlockCheckResultTest, Equality) {
    BlockCheckResult a{.outcome = BlockResult::blockedByList, .categories = {"adsTrackersPro"}, .matchedDomain = {}};
    BlockCheckResult b = a;
    EXPECT_EQ(a, b);
    // One field is changed at a time, and the others are made equal again before the next.
    b.matchedDomain = "ads.example";
    EXPECT_NE(a, b);
    a.matchedDomain = "ads.example";
    EXPECT_EQ(a, b);
    b.categories.insert("malwarePhishing");
    EXPECT_NE(a, b);
    b = a;
    b.outcome = BlockResult::blockedByUser;
    EXPECT_NE(a, b);
}
