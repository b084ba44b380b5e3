#include "filter/CategoryBits.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using ferrow::filter::CategoryBits;

namespace {

std::vector<std::string> visited(const CategoryBits& bits) {
    std::vector<std::string> keys;
    bits.forEachKey([&](const std::string& key) { keys.push_back(key); });
    return keys;
}

}  // namespace

// Sets of keys as bits hold, compare and list their keys as std::set does,
// whatever order the keys were first met in.
TEST(CategoryBitsTest, HoldTheirKeysInKeyOrder) {
    const std::vector<std::set<std::string>> sets = {
        {}, {"zeta"}, {"zeta", "alpha"}, {"malwarePhishing", "adsTrackersPro", "gambling"}, {"alpha", "Alpha", "beta"}};
    for (const auto& keys : sets) {
        auto bits = CategoryBits::of(keys);
        EXPECT_EQ(bits.keys(), keys);
        EXPECT_EQ(visited(bits), std::vector<std::string>(keys.begin(), keys.end()));
        EXPECT_EQ(bits.size(), keys.size());
        EXPECT_EQ(bits.empty(), keys.empty());
        EXPECT_EQ(bits, CategoryBits::of(keys));
    }
    EXPECT_FALSE(CategoryBits::of({"alpha"}) == CategoryBits::of({"beta"}));
    CategoryBits twice;
    twice.insert("gambling");
    twice.insert("gambling");
    EXPECT_EQ(twice.size(), 1u);
}

// More distinct keys than get numbers: the rest are held by name, and every
// set still lists exactly its keys.
TEST(CategoryBitsTest, KeysPastTheNumberedOnesAreKeptByName) {
    std::set<std::string> many;
    for (size_t i = 0; i < CategoryBits::numbered + 20; ++i) many.insert("many-key-" + std::to_string(i));
    auto bits = CategoryBits::of(many);
    EXPECT_EQ(bits.keys(), many);
    EXPECT_EQ(visited(bits), std::vector<std::string>(many.begin(), many.end()));
    EXPECT_EQ(bits.size(), many.size());
    std::set<std::string> late = {"late-key-a", "adsTrackersPro", "many-key-3"};
    EXPECT_EQ(CategoryBits::of(late).keys(), late);
    EXPECT_EQ(CategoryBits::of(late), CategoryBits::of(late));
    EXPECT_FALSE(CategoryBits::of(late) == CategoryBits::of({"late-key-b", "adsTrackersPro", "many-key-3"}));
}
