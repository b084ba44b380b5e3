/*
 * Pins how the DNS response cache keys, ages and evicts its entries. The tests build raw response
 * messages, store them with set() under a name, type and class, and judge the cache by what get()
 * and size() then say. Where time matters the cache reads a clock that the test owns, so an hour
 * passes by adding to a field. Eviction is checked first on small worked cases and then over
 * thousands of random steps, run side by side through the cache and a simple model that must agree
 * with it.
 */
#include "dnsproxy/DNSResponseCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "DnsMessageBuilder.h"

namespace ferrow::dnsproxy {
namespace {

using test::DnsMessageBuilder;
using test::makeQuery;
using test::pointerTo12;
using namespace std::chrono_literals;

// The function handed to the cache reads now through a pointer to this object, so a later change
// to now is seen at the next call. The clock must therefore outlive the cache and must not move;
// the tests declare it first, which destroys it last.
struct FakeClock {
    DNSResponseCache::Clock::time_point now = DNSResponseCache::Clock::time_point(1000000s);
    DNSResponseCache::Now function() {
        return [this] { return now; };
    }
};

// Type 28 (AAAA) carries sixteen bytes of address, and any other type gets four, the size of an A
// record. The record's name is a compression pointer to offset 12, where the question's name
// starts after the fixed header.
std::vector<uint8_t> answerFor(const std::string& name, uint16_t type, uint32_t ttl) {
    return DnsMessageBuilder::responseTo(makeQuery(name, type))
        .answer(pointerTo12, type, ttl, type == 28 ? std::vector<uint8_t>(16, 1) : std::vector<uint8_t>{1, 2, 3, 4})
        .bytes;
}

TEST(DNSResponseCacheTest, KeyIgnoresCaseAndSeparatesTypeAndClass) {
    FakeClock clock;
    DNSResponseCache cache(1000, clock.function());
    auto a = answerFor("Example.com", 1, 60);
    cache.set("Example.com", 1, 1, a);
    EXPECT_EQ(cache.get("eXAMPLE.COM", 1, 1), a);
    EXPECT_FALSE(cache.get("example.com", 28, 1));
    EXPECT_FALSE(cache.get("example.com", 1, 3));  // CHAOS is another question
    cache.set("example.com", 28, 1, answerFor("example.com", 28, 60));
    // The mixed-case lookups share one entry with the first store, so only the A and the AAAA
    // answer count.
    EXPECT_EQ(cache.size(), 2u);
}

TEST(DNSResponseCacheTest, LifetimeFromFirstAnswerCappedAtOneHour) {
    struct Case {
        const char* label;
        std::vector<uint8_t> response;
        std::chrono::seconds lifetime;
    };
    auto noData = DnsMessageBuilder::responseTo(makeQuery("nodata.example", 1)).bytes;
    auto nameError = DnsMessageBuilder::responseTo(makeQuery("nx.example", 1), 3).bytes;
    std::vector<Case> cases = {{"ttl 60", answerFor("a.example", 1, 60), 60s},
                               {"ttl 86400", answerFor("b.example", 1, 86400), 3600s},
                               {"no data", noData, 300s},
                               {"name error", nameError, 300s},
                               {"ttl 0", answerFor("c.example", 1, 0), 0s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeClock clock;
        DNSResponseCache cache(1000, clock.function());
        // The entry is filed under the arguments, not under the question inside the response:
        // "name" finds an answer that was built for a.example.
        cache.set("name", 1, 1, c.response);
        // The expiration instant itself still counts as live. With a TTL of 86400 the entry is
        // served at 3600 s and gone at 3601 s; with a TTL of 0 it is served only while the clock
        // stands still.
        clock.now += c.lifetime;
        EXPECT_TRUE(cache.get("name", 1, 1)) << "served up to its expiration instant";
        clock.now += 1s;
        EXPECT_FALSE(cache.get("name", 1, 1));
    }
}

TEST(DNSResponseCacheTest, AHitSaysHowLongTheEntryHasLeft) {
    FakeClock clock;
    DNSResponseCache cache(1000, clock.function());
    cache.set("name", 1, 1, answerFor("a.example", 1, 60), {});
    std::vector<uint8_t> answer;
    std::chrono::seconds left{-1};
    // 60 s less 20.5 s leaves 39.5 s, reported as 39. The second move lands exactly on 60 s, where
    // the entry is still a hit with 0 s left.
    clock.now += 20500ms;
    ASSERT_TRUE(cache.get("name", 1, 1, {}, answer, &left));
    EXPECT_EQ(left, 39s) << "whole seconds, rounded down";
    clock.now += 39500ms;
    ASSERT_TRUE(cache.get("name", 1, 1, {}, answer, &left));
    EXPECT_EQ(left, 0s);
}

TEST(DNSResponseCacheTest, TruncatedAnswersAreNeverStored) {
    DNSResponseCache cache;
    auto answer = answerFor("tc.example", 1, 60);
    // Byte 2 of a DNS header is the first flags byte, and 0x02 in it is the TC bit.
    answer[2] |= 0x02;
    cache.set("tc.example", 1, 1, answer);
    EXPECT_FALSE(cache.get("tc.example", 1, 1));
}

TEST(DNSResponseCacheTest, FullCacheDropsTheEntryClosestToExpiry) {
    FakeClock clock;
    DNSResponseCache cache(1000, clock.function());
    for (int i = 0; i < 1000; ++i) {
        cache.set("n" + std::to_string(i), 1, 1, answerFor("x.example", 1, static_cast<uint32_t>(100 + i)));
    }
    // The stored TTLs run from 100 to 1099 s, so n0 is the earliest to expire and makes room. The
    // new entry would expire sooner still, at 50 s, but eviction looks only at what was there
    // before it.
    cache.set("new", 1, 1, answerFor("x.example", 1, 50));
    EXPECT_EQ(cache.size(), 1000u);
    EXPECT_FALSE(cache.get("n0", 1, 1));
    EXPECT_TRUE(cache.get("n1", 1, 1));
    EXPECT_TRUE(cache.get("new", 1, 1));

    // Expired entries go first, all of them.
    clock.now += 120s;
    // At 120 s "new" (50 s) and n1 to n20 (101 to 120 s) are dropped, 21 entries, and one is
    // added: 1000 - 21 + 1 = 980. n20 expires at this very instant, so eviction already treats it
    // as expired although a lookup would still serve it.
    cache.set("later", 1, 1, answerFor("x.example", 1, 60));
    EXPECT_EQ(cache.size(), 1000u - 20u);
}

TEST(DNSResponseCacheTest, ClearEmptiesEverything) {
    DNSResponseCache cache;
    cache.set("a", 1, 1, answerFor("a", 1, 60));
    cache.clear();
    EXPECT_FALSE(cache.get("a", 1, 1));
    EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace ferrow::dnsproxy

namespace ferrow::dnsproxy {
namespace {

using namespace std::chrono_literals;

// A full cache of three, stores one by one: each row gives what is stored,
// when, and what the cache then serves.
TEST(DNSResponseCacheEvictionTest, FullCacheEvictsExpiredThenEarliestExpiry) {
    struct Row {
        std::chrono::milliseconds at;  // since the start
        std::string name;
        uint32_t ttl;  // 0: a name error, which lives 300 s
        std::vector<std::string> served;
    };
    const std::vector<Row> rows = {
        {0ms, "a", 100, {"a"}},
        {1ms, "b", 50, {"a", "b"}},
        {2ms, "c", 200, {"a", "b", "c"}},
        {3ms, "d", 150, {"a", "c", "d"}},            // b expires first
        {4ms, "e", 100, {"c", "d", "e"}},            // a (stored before e with the same TTL)
        {5ms, "c", 10, {"c", "d", "e"}},             // a stored name is replaced, nothing evicted
        {6ms, "f", 0, {"d", "e", "f"}},              // c now expires first; f lives 300 s
        {101s, "g", 60, {"d", "f", "g"}},            // e expired
        {160s, "h", 3600, {"f", "g", "h"}},          // d expired at 150 s
        {400s, "i", 30, {"h", "i"}},                 // f and g expired: both go, nothing live
        {401s, "j", 30, {"h", "i", "j"}},
        {402s, "k", 3600, {"h", "j", "k"}},          // i expires first (by 1 s against j)
    };
    std::vector<std::string> names;
    for (const auto& row : rows) {
        // Names are kept once each, in the order of their first store. The served lists in the
        // rows follow the same order, since they are compared as sequences.
        if (std::find(names.begin(), names.end(), row.name) == names.end()) names.push_back(row.name);
    }
    FakeClock clock;
    const auto start = clock.now;
    DNSResponseCache cache(3, clock.function());
    for (const auto& row : rows) {
        SCOPED_TRACE("store " + row.name + " at " + std::to_string(row.at.count()) + " ms");
        // Row times count from the start, not from the row before.
        clock.now = start + row.at;
        auto response = row.ttl == 0 ? DnsMessageBuilder::responseTo(makeQuery("x.example", 1), 3).bytes
                                     : answerFor("x.example", 1, row.ttl);
        cache.set(row.name, 1, 1, response);
        std::vector<std::string> served;
        for (const auto& name : names) {
            if (cache.get(name, 1, 1)) served.push_back(name);
        }
        EXPECT_EQ(served, row.served);
    }
}

// The same as the plain algorithm (drop every expired entry, then the one
// closest to expiry) over many random stores, lookups and clock moves.
TEST(DNSResponseCacheEvictionTest, MatchesTheExpiryOrderOverRandomStores) {
    using Clock = DNSResponseCache::Clock;
    // The reference model scans its whole map instead of keeping any order. Its get() erases an
    // entry found expired, so the size comparison after each store also requires the cache to drop
    // such an entry on lookup.
    struct Plain {
        size_t capacity;
        std::map<std::string, Clock::time_point> entries;
        bool get(const std::string& name, Clock::time_point now) {
            auto it = entries.find(name);
            if (it == entries.end()) return false;
            if (now <= it->second) return true;
            entries.erase(it);
            return false;
        }
        void set(const std::string& name, std::chrono::seconds lifetime, Clock::time_point now) {
            // Replacing a stored name never evicts, even when the map is full, because the number
            // of entries does not grow.
            if (entries.size() >= capacity && !entries.contains(name)) {
                std::erase_if(entries, [&](const auto& item) { return item.second <= now; });
                if (entries.size() >= capacity) {
                    // Reached only when no expired entry made room. The capacity must be above
                    // zero, or there would be no element to erase.
                    entries.erase(std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
                        return a.second < b.second;
                    }));
                }
            }
            entries[name] = now + lifetime;
        }
    };
    const std::vector<uint32_t> ttls = {0, 1, 5, 30, 60, 60, 300, 300, 3600, 86400};
    // The fixed seed gives the same sequence on each run, so the step number in a failure message
    // leads back to the same state.
    std::mt19937 random(7);
    FakeClock clock;
    DNSResponseCache cache(50, clock.function());
    Plain plain{50, {}};
    for (int step = 0; step < 20000; ++step) {
        // Distinct store times, so that no two entries expire at once.
        clock.now += std::chrono::milliseconds(1 + random() % 400);
        if (step % 5000 == 4999) clock.now -= 30s;  // the clock set back
        // With 120 names for 50 places the stores keep mixing replacements with evictions.
        const std::string name = "n" + std::to_string(random() % 120);
        if (random() % 4 == 0) {
            ASSERT_EQ(cache.get(name, 1, 1).has_value(), plain.get(name, clock.now)) << "step " << step;
            continue;
        }
        const uint32_t ttl = ttls[random() % ttls.size()];
        auto response = answerFor("x.example", 1, ttl);
        if (ttl == 1) response = DnsMessageBuilder::responseTo(makeQuery("x.example", 1)).bytes;  // no answer: 300 s
        cache.set(name, 1, 1, response);
        // The model takes its lifetime from the cache's own cacheTTL(), with defaultTTL when that
        // yields nothing. This test thus compares expiry and eviction, not how a TTL is read from
        // a message.
        plain.set(name, DNSResponseCache::cacheTTL(response).value_or(DNSResponseCache::defaultTTL), clock.now);
        ASSERT_EQ(cache.size(), plain.entries.size()) << "step " << step;
    }
    for (int i = 0; i < 120; ++i) {
        const std::string name = "n" + std::to_string(i);
        EXPECT_EQ(cache.get(name, 1, 1).has_value(), plain.get(name, clock.now)) << name;
    }
}

}  // namespace
}  // namespace ferrow::dnsproxy
