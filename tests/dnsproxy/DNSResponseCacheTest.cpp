#include "dnsproxy/DNSResponseCache.h"

#include <gtest/gtest.h>

#include "DnsMessageBuilder.h"

namespace ferrow::dnsproxy {
namespace {

using test::DnsMessageBuilder;
using test::makeQuery;
using test::pointerTo12;
using namespace std::chrono_literals;

struct FakeClock {
    DNSResponseCache::Clock::time_point now = DNSResponseCache::Clock::time_point(1000000s);
    DNSResponseCache::Now function() {
        return [this] { return now; };
    }
};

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
        cache.set("name", 1, 1, c.response);
        clock.now += c.lifetime;
        EXPECT_TRUE(cache.get("name", 1, 1)) << "served up to its expiration instant";
        clock.now += 1s;
        EXPECT_FALSE(cache.get("name", 1, 1));
    }
}

TEST(DNSResponseCacheTest, TruncatedAnswersAreNeverStored) {
    DNSResponseCache cache;
    auto answer = answerFor("tc.example", 1, 60);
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
    cache.set("new", 1, 1, answerFor("x.example", 1, 50));
    EXPECT_EQ(cache.size(), 1000u);
    EXPECT_FALSE(cache.get("n0", 1, 1));
    EXPECT_TRUE(cache.get("n1", 1, 1));
    EXPECT_TRUE(cache.get("new", 1, 1));

    // Expired entries go first, all of them.
    clock.now += 120s;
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
