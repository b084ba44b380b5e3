/*
 * Tests the path from category ids to compact verdict bits. Ids map to slots, slots form 256 bit
 * sets, distinct sets are interned as numbered groups, and a group table answers with one bit per
 * group for a given selection. The cases pin the byte layout, the numbering order and the decoding
 * errors, since encoded tables must read back to the same values.
 */
#include <gtest/gtest.h>

#include "ArtifactFixtures.h"
#include "format/CategorySet.h"
#include "format/CategorySetInterner.h"
#include "format/CategoryTable.h"
#include "format/GroupTable.h"
#include "format/SlotTable.h"
#include "format/V4FormatError.h"

using namespace ferrow::format;
using ferrow::format::fixtures::bytesOf;
using ferrow::format::fixtures::slots;

TEST(CategorySetTest, RowFormPlacesSlotsLeastSignificantBitFirst) {
    EXPECT_EQ(slots({0}).rowBytes(1), bytesOf({0x01}));
    EXPECT_EQ(slots({9}).rowBytes(2), bytesOf({0x00, 0x02}));
    auto top = slots({255}).rowBytes(32);
    EXPECT_EQ(top.back(), 0x80);
    EXPECT_TRUE(slots({3}).rowBytes(0).empty());

    // A round trip through width w keeps exactly the slots below 8w.
    auto set = slots({0, 7, 8, 63, 64, 130, 255});
    const auto members = set.slots();
    for (int w : {0, 1, 2, 8, 9, 17, 32}) {
        auto back = CategorySet::fromRow(set.rowBytes(w));
        for (int s : members) EXPECT_EQ(back.contains(s), s < 8 * w) << "slot " << s << " width " << w;
        // At width 9, for instance, the slots below 72 survive: 0, 7, 8, 63 and 64. Comparing
        // sizes as well shows that no extra slot appears.
        const auto kept = std::count_if(members.begin(), members.end(), [&](int s) { return s < 8 * w; });
        EXPECT_EQ(back.slots().size(), static_cast<size_t>(kept));
    }
    EXPECT_FALSE(set.contains(256));
    EXPECT_FALSE(set.contains(-1));
}

TEST(CategorySetTest, OrderIsUnsigned256BitWithWordThreeMostSignificant) {
    CategorySet low;
    // Holds all slots but the highest, 255 of them, and still sorts below the set with only slot
    // 255; neither member count nor a signed compare would give that.
    for (int s = 0; s < 255; ++s) low.insert(s);
    EXPECT_LT(low, slots({255}));
    EXPECT_GT(slots({64}), slots({0, 1, 2, 63}));
    EXPECT_FALSE(slots({5}) < slots({5}));
    EXPECT_TRUE(slots({1}).intersects(slots({1, 200})));
    EXPECT_FALSE(slots({1}).intersects(slots({2, 200})));
    EXPECT_EQ(CategorySet(0x5).slots(), (std::vector<int>{0, 2}));
}

TEST(CategorySetInternerTest, NumbersByUseThenBySetOrder) {
    CategorySetInterner interner;
    auto a = slots({1}), b = slots({0}), c = slots({2});
    // Uses decide first, so c with 5 gets id 0. The tie at 3 falls to set order: b has bit 0 and a
    // has bit 1, so b comes first.
    interner.record(a, 3);
    interner.record(b, 3);
    interner.record(c, 5);
    auto table = interner.build();
    EXPECT_EQ(table.sets(), (std::vector<CategorySet>{c, b, a}));
    EXPECT_EQ(table.id(c), 0);
    EXPECT_EQ(table.id(slots({7})), std::nullopt);
    EXPECT_EQ(table.set(3), nullptr);

    auto empty = CategorySetInterner().build();
    auto verdict = empty.verdictBitmap(slots({0}));
    EXPECT_EQ(verdict.byteCount(), 0);
    EXPECT_FALSE(verdict.isBlocked(0));
}

TEST(CategorySetInternerTest, RefusesMoreThan65535Groups) {
    CategorySetInterner interner;
    // These sets use only the low 16 bits, so bit 40 below makes a set that is new and takes the
    // count to 65536.
    for (uint64_t i = 1; i <= 65535; ++i) interner.record(CategorySet(i));
    EXPECT_EQ(interner.build().count(), 65535);
    interner.record(CategorySet(uint64_t{1} << 40));
    try {
        interner.build();
        FAIL();
    } catch (const V4FormatError& e) {
        EXPECT_EQ(e, V4FormatError::groupCountExceedsFormat(65536));
    }
}

TEST(GroupTableTest, VerdictsDecodingAndDuplicates) {
    std::vector<CategorySet> sets;
    for (int g = 0; g < 9; ++g) sets.push_back(slots({g}));
    GroupTable table(sets);
    auto verdict = table.verdictBitmap(slots({8, 2}));
    EXPECT_EQ(verdict.byteCount(), 2);
    // Group 2 sets bit 2 of byte 0 (0x04) and group 8 sets bit 0 of byte 1 (0x01).
    EXPECT_EQ(verdict.bits, bytesOf({0x04, 0x01}));
    EXPECT_TRUE(verdict.isBlocked(8));
    EXPECT_FALSE(verdict.isBlocked(0xFFFF));
    EXPECT_EQ(table.verdictBitmap(CategorySet()).bits, bytesOf({0, 0}));

    auto encoded = table.encoded(2);
    EXPECT_EQ(encoded.size(), 18u);
    EXPECT_EQ(GroupTable::decode(encoded, 9, 2), table);
    try {
        GroupTable::decode(std::span(encoded).first(17), 9, 2);
        FAIL();
    } catch (const V4FormatError& e) {
        EXPECT_EQ(e, V4FormatError::truncated(18, 17));
    }
    auto dup = GroupTable::decode(bytesOf({0x01, 0x02, 0x01}), 3, 1);
    // Groups 0 and 2 hold the same set; lookup by set gives the later one.
    EXPECT_EQ(dup.id(slots({0})), 2);
}

TEST(SlotTableTest, LookupsBothWays) {
    SlotTable table({30, 10, 20, 10});
    EXPECT_EQ(table.slot(10), 3);  // the later slot wins
    EXPECT_EQ(table.id(0), 30);
    EXPECT_EQ(table.id(4), std::nullopt);
    EXPECT_EQ(table.id(-1), std::nullopt);
    EXPECT_EQ(table.slotSet(std::vector<int64_t>{99, 20, 20}), slots({2}));
    // Ascending ids even when higher slots hold lower ids; slots past the table skipped.
    EXPECT_EQ(table.registryIDs(slots({0, 1, 2, 200})), (std::vector<int64_t>{10, 20, 30}));
}

TEST(CategoryTableTest, DecodesRecordsAndReportsWhereTheyAreCut) {
    // id 7 "ads", id 9 unnamed, id 7 "dup"
    auto bytes = bytesOf({0xAA, 7, 0, 3, 'a', 'd', 's', 9, 0, 0, 7, 0, 3, 'd', 'u', 'p'});
    auto table = CategoryTable::decode(bytes, 3, 1);
    EXPECT_EQ(table.endOffset, 16);
    EXPECT_EQ(table.slots.idsBySlot(), (std::vector<int64_t>{7, 9, 7}));
    EXPECT_EQ(table.namesByID.at(7), "dup");
    EXPECT_EQ(table.namesByID.count(9), 0u);
    EXPECT_EQ(table.slots.slot(7), 2);

    struct Cut { size_t length; int64_t expected; };
    // Each record is a two byte id, low byte first, a length byte and the name. The expected
    // number is the offset where the piece being read would end: cut at 5, the first header is
    // complete and its name needs bytes up to 7; cut at 8, the second header needs 10.
    for (Cut cut : {Cut{3, 4}, Cut{5, 7}, Cut{8, 10}, Cut{15, 16}}) {
        try {
            CategoryTable::decode(std::span(bytes).first(cut.length), 3, 1);
            FAIL() << cut.length;
        } catch (const V4FormatError& e) {
            EXPECT_EQ(e, V4FormatError::truncated(cut.expected, static_cast<int64_t>(cut.length)));
        }
    }
    // Invalid UTF-8 names are decoded with replacement characters.
    auto odd = CategoryTable::decode(bytesOf({1, 0, 2, 0xFF, 'x'}), 1, 0);
    EXPECT_EQ(odd.namesByID.at(1), "\xEF\xBF\xBDx");
}
