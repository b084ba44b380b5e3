/*
 * Exercises the cache of block verdicts by name, from tiny capacities, where each eviction can be
 * followed by hand, to 5000 entries split over shards. A lookup counts as a hit or a miss and
 * renews the entry's place in the eviction order. Storing can carry a generation read earlier,
 * which ties the verdict to the cache contents of that time, and clearing makes such older
 * generations invalid. The threaded tests check only totals and limits, since the interleaving is
 * not fixed.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "filter/DomainCache.h"

using ferrow::filter::DomainCache;
using ferrow::shared::BlockCheckResult;
using ferrow::shared::BlockResult;

namespace {

// The name is part of the result, so comparing results also shows an entry returned for the wrong
// name.
BlockCheckResult blockedResult(const std::string& name) { return {BlockResult::blockedByList, {"ads"}, name}; }
const BlockCheckResult kAllowed{};

}  // namespace

TEST(DomainCacheTest, EvictsTheLeastRecentlyUsed) {
    DomainCache cache(2);
    cache.set("a", kAllowed);
    cache.set("b", blockedResult("b"));
    // This lookup is part of the setup: it renews a, which leaves b as the next to go.
    EXPECT_TRUE(cache.get("a"));
    cache.set("c", kAllowed);  // b is the least recent
    EXPECT_FALSE(cache.get("b"));
    EXPECT_EQ(cache.get("a"), kAllowed);
    EXPECT_TRUE(cache.get("c"));
}

TEST(DomainCacheTest, StoringAgainReplacesAndRefreshes) {
    DomainCache cache(2);
    cache.set("a", kAllowed);
    cache.set("b", kAllowed);
    cache.set("a", blockedResult("a"));  // replaces, a becomes the most recent
    cache.set("c", kAllowed);            // evicts b
    EXPECT_EQ(cache.get("a"), blockedResult("a"));
    EXPECT_FALSE(cache.get("b"));
    // Three names were stored in four calls, and replacing a did not take a second slot.
    EXPECT_EQ(cache.statistics().size, 2);
}

// A store into a cache of capacity 0 still succeeds and pushes out the previous entry, so the size
// stays at 1.
TEST(DomainCacheTest, ZeroCapacityKeepsTheLastStore) {
    DomainCache cache(0);
    cache.set("a", kAllowed);
    cache.set("b", kAllowed);
    EXPECT_FALSE(cache.get("a"));
    EXPECT_TRUE(cache.get("b"));
    EXPECT_EQ(cache.statistics().size, 1);
}

// The cache does not fold case, so callers must use one spelling for storing and looking up.
TEST(DomainCacheTest, KeysAreTakenAsGiven) {
    DomainCache cache(4);
    cache.set("example.com", kAllowed);
    EXPECT_FALSE(cache.get("Example.com"));
}

TEST(DomainCacheTest, ClearKeepsCountersAndDropsStaleStores) {
    DomainCache cache(10);
    // With no lookups yet the rate is reported as 0.0% rather than dividing by zero.
    EXPECT_EQ(cache.debugDescription(), "DomainCache(size: 0/10, hitRate: 0.0%)");
    cache.set("a", kAllowed);
    cache.get("a");
    cache.get("missing");
    EXPECT_EQ(cache.debugDescription(), "DomainCache(size: 1/10, hitRate: 50.0%)");

    // Read before the clear, as a caller would do before working out a verdict.
    uint64_t before = cache.generation();
    cache.clear();
    EXPECT_FALSE(cache.get("a"));
    auto stats = cache.statistics();
    EXPECT_EQ(stats.hitCount, 1);
    // The second miss is the lookup of a just after the clear; the counters run on across it.
    EXPECT_EQ(stats.missCount, 2);
    EXPECT_EQ(stats.size, 0);

    // A verdict computed before the clear is not stored after it.
    EXPECT_FALSE(cache.set("a", blockedResult("a"), before));
    EXPECT_FALSE(cache.get("a"));
    EXPECT_TRUE(cache.set("a", blockedResult("a"), cache.generation()));
    EXPECT_TRUE(cache.get("a"));
}

TEST(DomainCacheTest, ConcurrentUseStaysWithinCapacity) {
    DomainCache cache(64);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop changes it while the threads run; the rest is shared by
        // reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5000; ++i) {
                // 7 and 200 share no factor, so each thread walks through all 200 names, far more
                // than the 64 that fit.
                std::string name = "n" + std::to_string((i * 7 + t) % 200);
                if (!cache.get(name)) cache.set(name, blockedResult(name), cache.generation());
                if (i % 1000 == 0) cache.clear();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    auto stats = cache.statistics();
    EXPECT_LE(stats.size, 64);
    // One lookup per pass, 4 threads times 5000, and no clear resets the counters.
    EXPECT_EQ(stats.hitCount + stats.missCount, 20000);
}

// The filter's cache of 5000 is split into shards: it never holds more than
// 5000 names, keeps the recent ones, and answers each as stored.
TEST(DomainCacheTest, ShardedCacheKeepsItsCapacityAndTheRecentNames) {
    DomainCache cache(5000);
    EXPECT_GT(cache.shardCount(), 1u);
    for (int i = 0; i < 20000; ++i) {
        const std::string name = "n" + std::to_string(i) + ".example";
        cache.set(name, i % 3 == 0 ? blockedResult(name) : kAllowed);
        ASSERT_LE(cache.statistics().size, 5000);
    }
    // Leaves room for shards that do not fill evenly.
    EXPECT_GE(cache.statistics().size, 4900);
    // The newest names are all there, each with its own verdict.
    for (int i = 20000 - 4000; i < 20000; ++i) {
        const std::string name = "n" + std::to_string(i) + ".example";
        auto found = cache.get(name);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(*found, i % 3 == 0 ? blockedResult(name) : kAllowed);
    }
    EXPECT_FALSE(cache.get("n0.example"));
    // A name used again outlives names stored once after it.
    cache.get("n16000.example");
    for (int i = 20000; i < 24000; ++i) cache.set("n" + std::to_string(i) + ".example", kAllowed);
    EXPECT_TRUE(cache.get("n16000.example"));
    // n16001 has 7999 names used after it, more than the capacity; the renewed n16000 has only
    // 4000.
    EXPECT_FALSE(cache.get("n16001.example"));
}

TEST(DomainCacheTest, ShardedCacheUnderConcurrentUse) {
    DomainCache cache(5000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                // Again each thread covers all 8000 names, so shards evict while others clear.
                std::string name = "n" + std::to_string((i * 7 + t) % 8000);
                if (!cache.get(name)) cache.set(name, blockedResult(name), cache.generation());
                if (i % 5000 == 0) cache.clear();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    auto stats = cache.statistics();
    EXPECT_LE(stats.size, 5000);
    EXPECT_EQ(stats.hitCount + stats.missCount, 80000);
}
