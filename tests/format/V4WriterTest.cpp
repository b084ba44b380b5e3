/*
 * Pins down the bytes V4Writer produces and the input it refuses. Small artifacts are compared
 * byte for byte, which fixes the order of the sections: header, category table, group rows, exact
 * trie, wildcard trie. Larger inputs are read back through V4Reader, so those tests fail if either
 * side changes alone. Categories are given to names as slots, and the writer merges the slots of
 * covering rules into each name before it stores the set as a group.
 */
#include "format/V4Writer.h"

#include <gtest/gtest.h>

#include "ArtifactFixtures.h"
#include "format/V4FormatError.h"
#include "format/V4Reader.h"

using namespace ferrow::format;
using ferrow::format::fixtures::bytesOf;
using ferrow::format::fixtures::slots;

namespace {

// Returns the error so that callers can check its kind. Input that is written after all records a
// nonfatal failure, and the value returned then is a filler.
V4FormatError writeError(const V4Writer::Input& in) {
    try {
        V4Writer::write(in);
    } catch (const V4FormatError& e) {
        return e;
    }
    ADD_FAILURE() << "written";
    return V4FormatError::corruptTrie("none");
}

}  // namespace

TEST(V4WriterTest, EmptyInputIsA68ByteArtifact) {
    auto r = V4Writer::write({});
    ASSERT_EQ(r.bytes.size(), 68u);
    // The category and group tables are empty, so both offsets sit at the end of the 64-byte
    // header. An empty trie still takes two bytes: 64 + 2 = 66 and 66 + 2 = 68.
    EXPECT_EQ(r.header.groupTableOffset, 64u);
    EXPECT_EQ(r.header.exactTrieOffset, 64u);
    EXPECT_EQ(r.header.wildcardTrieOffset, 66u);
    EXPECT_EQ(r.header.totalFileSize, 68u);
    EXPECT_TRUE(r.header.flags.isEmpty());
    EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin() + 64, r.bytes.end()), bytesOf({0, 0, 0, 0}));
    EXPECT_EQ(V4Header::decode(r.bytes), r.header);
}

TEST(V4WriterTest, OneCategoryOneDomainIsAn84ByteArtifact) {
    V4Writer::Input in;
    in.categories = {{7, "ads"}};
    in.exactDomains = {{"a", slots({0})}};
    auto r = V4Writer::write(in);
    ASSERT_EQ(r.bytes.size(), 84u);
    EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin() + 64, r.bytes.end()),
              bytesOf({0x07, 0x00, 0x03, 'a', 'd', 's',                                   // category table
                       0x01,                                                              // group row
                       0x02, 0x00, 0x61, 0x04, 0, 0, 0, 0x01, 0x00, 0x00, 0x00,           // exact trie
                       0x00, 0x00}));                                                     // wildcard trie
    // The category takes 6 bytes (two for the id, one for the length, three letters), so 64 + 6 =
    // 70. One row byte gives 71, the exact trie's 11 bytes give 82, and the empty wildcard trie
    // ends the file at 84.
    EXPECT_EQ(r.header.groupTableOffset, 70u);
    EXPECT_EQ(r.header.exactTrieOffset, 71u);
    EXPECT_EQ(r.header.wildcardTrieOffset, 82u);
    EXPECT_EQ(r.header.flags.rawValue, 5u);
    EXPECT_EQ(r.header.groupCount, 1u);
}

TEST(V4WriterTest, NamesInheritTheCategoriesOfCoveringRules) {
    V4Writer::Input in;
    in.categories = {{1, "a"}, {2, "b"}, {3, "c"}};
    // A rule also covers its own name, so the exact b.c gets its own {2} plus {0}. The rule c has
    // no categories but still matches: its answer is an empty set, not a missing one.
    in.wildcardSuffixes = {{"b.c", slots({0})}, {"a.b.c", slots({1})}, {"c", slots({})}};
    in.exactDomains = {{"x.a.b.c", slots({2})}, {"b.c", slots({2})}};
    auto r = V4Writer::write(in);
    // {0} is used by b.c (rule); {0,1} by a.b.c; {0,1,2} by x.a.b.c; {0,2} by
    // the exact b.c; {} by the rule c.
    V4Reader reader(r.bytes);
    EXPECT_EQ(reader.categories("x.a.b.c"), slots({0, 1, 2}));
    EXPECT_EQ(reader.categories("b.c"), slots({0, 2}));
    EXPECT_EQ(reader.categories("y.a.b.c"), slots({0, 1}));
    EXPECT_EQ(reader.categories("y.b.c"), slots({0}));
    EXPECT_EQ(reader.categories("c"), CategorySet());

    V4Writer::Input three;
    three.categories = in.categories;
    three.wildcardSuffixes = {{"b.c", slots({0})}, {"a.b.c", slots({1})}};
    three.exactDomains = {{"x.a.b.c", slots({2})}};
    // The table stores the merged sets only. {1} and {2}, as given in the input, do not appear.
    auto g = V4Writer::write(three).groupTable;
    EXPECT_EQ(g.sets(), (std::vector<CategorySet>{slots({0}), slots({0, 1}), slots({0, 1, 2})}));
}

TEST(V4WriterTest, CategoriesAreStoredInAscendingIdOrder) {
    V4Writer::Input in;
    in.categories = {{5, "b"}, {2, "a"}};
    in.wildcardSuffixes = {{"x", slots({1})}};
    auto r = V4Writer::write(in);
    // Each category takes four bytes here, so the range from 64 to 72 holds both, with id 2 ahead
    // of id 5 although the input lists them the other way round.
    EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin() + 64, r.bytes.begin() + 72),
              bytesOf({2, 0, 1, 'a', 5, 0, 1, 'b'}));
    EXPECT_EQ(r.header.flags.rawValue, 6u);  // only wildcard rules
    EXPECT_EQ(r.header.exactDomainCount, 0u);
    V4Reader reader(r.bytes);
    // A trie without keys can still be asked, and finds nothing even for the empty key.
    EXPECT_EQ(reader.exactTrie().lookupExact({}), std::nullopt);
}

TEST(V4WriterTest, RefusesInputOutsideTheFormat) {
    auto base = [] {
        V4Writer::Input in;
        in.categories = {{1, "a"}};
        return in;
    };
    auto tooMany = base();
    // Ids run from 2 to 258, clear of the 1 in base, so the count is at fault and not a repeated
    // id.
    for (int i = 0; i < 257; ++i) tooMany.categories.push_back({i + 2, "c"});
    auto bigID = base();
    bigID.categories.push_back({65536, "x"});
    auto negativeID = base();
    negativeID.categories.push_back({-1, "x"});
    auto longName = base();
    longName.categories.push_back({2, std::string(256, 'n')});
    auto slotBeyondRow = base();
    // One category gives rows of one byte, bits 0 to 7, so slot 8 has no place.
    slotBeyondRow.exactDomains = {{"a.test", slots({8})}};
    auto ruleSlotBeyondRow = base();
    ruleSlotBeyondRow.wildcardSuffixes = {{"test", slots({0, 100})}};

    for (const auto* in : {&tooMany, &bigID, &negativeID, &longName, &slotBeyondRow, &ruleSlotBeyondRow}) {
        EXPECT_EQ(writeError(*in).kind(), V4FormatError::Kind::limitExceeded) << writeError(*in).description();
    }
    // At the limits it writes.
    auto edge = base();
    edge.categories.push_back({65535, std::string(255, 'n')});
    // Slot 7 passes with just two categories: the limit is the width of the row, not the number of
    // categories. Id 65535 and a name of 255 bytes are the largest that fit a two-byte id and a
    // one-byte length.
    edge.exactDomains = {{"a.test", slots({7})}};
    EXPECT_NO_THROW(V4Writer::write(edge));
}

TEST(V4WriterTest, NonAsciiRulesSurviveTheRoundTrip) {
    V4Writer::Input in;
    in.categories = {{1, "a"}, {2, "b"}};
    // Two rules that differ only inside a multi-byte character.
    in.wildcardSuffixes = {{"\xC3\xA9t\xC3\xA9.test", slots({0})}, {"\xC3\xA8t\xC3\xA9.test", slots({1})}};
    in.exactDomains = {{"caf\xC3\xA9.test", slots({1})}};
    auto r = V4Writer::write(in);
    V4Reader reader(r.bytes);
    EXPECT_EQ(reader.categories("x.\xC3\xA9t\xC3\xA9.test"), slots({0}));
    EXPECT_EQ(reader.categories("x.\xC3\xA8t\xC3\xA9.test"), slots({1}));
    EXPECT_EQ(reader.categories("caf\xC3\xA9.test"), slots({1}));
}
