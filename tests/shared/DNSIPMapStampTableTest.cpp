// The writer's table of when each pair was last appended: one flat block that
// holds every key it was given, grows as needed and is given back whole.

#include "shared/DNSIPMapStampTable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using ferrow::shared::DNSIPMapStampTable;
using Stamp = DNSIPMapStampTable::Stamp;

TEST(DNSIPMapStampTableTest, HoldsEveryKeyAsAMapWouldAndGivesItsBlockBack) {
    DNSIPMapStampTable table;
    std::map<uint64_t, uint32_t> expected;
    std::mt19937_64 random(7);
    // Random keys, key 0, keys that share their low bits, and overwrites.
    std::vector<uint64_t> keys = {0, 1, 64, 128, 1ull << 40, (1ull << 40) + 64};
    for (int i = 0; i < 20000; ++i) keys.push_back(random());
    for (size_t i = 0; i < keys.size(); ++i) {
        table.set(keys[i], Stamp{static_cast<uint32_t>(i), 60});
        expected[keys[i]] = static_cast<uint32_t>(i);
        if (i % 3 == 0) {
            table.set(keys[i], Stamp{static_cast<uint32_t>(i + 1), 30});
            expected[keys[i]] = static_cast<uint32_t>(i + 1);
        }
    }
    EXPECT_EQ(table.size(), expected.size());
    for (const auto& [key, recordedAt] : expected) {
        const Stamp* found = table.find(key);
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(found->recordedAt, recordedAt) << key;
    }
    EXPECT_EQ(table.find(2), nullptr);
    EXPECT_EQ(table.find(random()), nullptr);
    // At most half full: 16 bytes a slot, at most four times the stamps' bytes.
    EXPECT_LE(table.capacityBytes(), 4 * 16 * expected.size());

    DNSIPMapStampTable other;
    other.reserve(1000);
    const size_t reserved = other.capacityBytes();
    for (uint64_t key = 1; key <= 1000; ++key) other.set(key, Stamp{1, 1});
    EXPECT_EQ(other.capacityBytes(), reserved);  // no growth within the reservation
    other.swap(table);
    EXPECT_EQ(table.size(), 1000u);
    EXPECT_EQ(other.size(), expected.size());
    EXPECT_NE(other.find(0), nullptr);
    EXPECT_EQ(table.find(0), nullptr);

    other.clear();
    EXPECT_EQ(other.size(), 0u);
    EXPECT_EQ(other.capacityBytes(), 0u);
    EXPECT_EQ(other.find(0), nullptr);
    EXPECT_EQ(other.find(keys.back()), nullptr);
}

// Where it may not grow (on an answering thread): a table at its room takes
// no new key and keeps its block, but still updates a key it holds; a copy
// into a larger table carries every stamp, key 0 too.
TEST(DNSIPMapStampTableTest, WithinItsRoomItNeverGrowsAndACopyCarriesEveryStamp) {
    DNSIPMapStampTable table;
    EXPECT_FALSE(table.setWithinRoom(5, Stamp{1, 1})) << "no block yet";
    table.reserve(100);
    const size_t bytes = table.capacityBytes();
    ASSERT_GE(table.room(), 100u);
    uint64_t key = 1;
    while (table.setWithinRoom(key, Stamp{static_cast<uint32_t>(key), 60})) ++key;
    EXPECT_EQ(table.size(), table.room());
    EXPECT_EQ(table.capacityBytes(), bytes);
    EXPECT_EQ(table.find(key), nullptr);
    EXPECT_TRUE(table.setWithinRoom(1, Stamp{7, 30})) << "a key it holds";
    EXPECT_EQ(table.find(1)->recordedAt, 7u);
    EXPECT_TRUE(table.setWithinRoom(0, Stamp{9, 9}));

    DNSIPMapStampTable larger;
    larger.reserve(4 * table.size());
    const size_t largerBytes = larger.capacityBytes();
    table.copyTo(larger);
    EXPECT_EQ(larger.capacityBytes(), largerBytes);
    EXPECT_EQ(larger.size(), table.size());
    for (uint64_t k = 0; k < key; ++k) {
        ASSERT_NE(larger.find(k), nullptr) << k;
        EXPECT_EQ(larger.find(k)->recordedAt, table.find(k)->recordedAt) << k;
    }
    EXPECT_TRUE(larger.setWithinRoom(key, Stamp{1, 1}));
}
