#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "filter/DomainCache.h"

using ferrow::filter::DomainCache;
using ferrow::shared::BlockCheckResult;
using ferrow::shared::BlockResult;

namespace {

BlockCheckResult blockedResult(const std::string& name) { return {BlockResult::blockedByList, {"ads"}, name}; }
const BlockCheckResult kAllowed{};

}  // namespace

TEST(DomainCacheTest, EvictsTheLeastRecentlyUsed) {
    DomainCache cache(2);
    cache.set("a", kAllowed);
    cache.set("b", blockedResult("b"));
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
    EXPECT_EQ(cache.statistics().size, 2);
}

TEST(DomainCacheTest, ZeroCapacityKeepsTheLastStore) {
    DomainCache cache(0);
    cache.set("a", kAllowed);
    cache.set("b", kAllowed);
    EXPECT_FALSE(cache.get("a"));
    EXPECT_TRUE(cache.get("b"));
    EXPECT_EQ(cache.statistics().size, 1);
}

TEST(DomainCacheTest, KeysAreTakenAsGiven) {
    DomainCache cache(4);
    cache.set("example.com", kAllowed);
    EXPECT_FALSE(cache.get("Example.com"));
}

TEST(DomainCacheTest, ClearKeepsCountersAndDropsStaleStores) {
    DomainCache cache(10);
    EXPECT_EQ(cache.debugDescription(), "DomainCache(size: 0/10, hitRate: 0.0%)");
    cache.set("a", kAllowed);
    cache.get("a");
    cache.get("missing");
    EXPECT_EQ(cache.debugDescription(), "DomainCache(size: 1/10, hitRate: 50.0%)");

    uint64_t before = cache.generation();
    cache.clear();
    EXPECT_FALSE(cache.get("a"));
    auto stats = cache.statistics();
    EXPECT_EQ(stats.hitCount, 1);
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
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5000; ++i) {
                std::string name = "n" + std::to_string((i * 7 + t) % 200);
                if (!cache.get(name)) cache.set(name, blockedResult(name), cache.generation());
                if (i % 1000 == 0) cache.clear();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    auto stats = cache.statistics();
    EXPECT_LE(stats.size, 64);
    EXPECT_EQ(stats.hitCount + stats.missCount, 20000);
}
