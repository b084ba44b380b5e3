/*
 * Builds artifacts in memory with V4Writer and opens them with the two readers, checking what is
 * refused at opening, what lookups answer and how exact keys are enumerated. Refusal tests
 * overwrite header fields at fixed byte offsets in a valid artifact, so they depend on the header
 * layout. Lookup tests follow the path from a name to a group id, and from there to categories or,
 * through a verdict bitmap prepared for a choice of categories, to a blocking answer.
 */
#include <gtest/gtest.h>

#include "ArtifactFixtures.h"
#include "format/ByteIO.h"
#include "format/V4FormatError.h"
#include "format/V4MappedReader.h"
#include "format/V4Reader.h"
#include "format/V4Writer.h"

using namespace ferrow::format;
using ferrow::format::fixtures::slots;
using ferrow::format::fixtures::smallInput;

namespace {

// Returns the mapped reader's error so that callers can compare its kind, its text or the whole
// value. Bytes that open record a nonfatal failure; the corruptTrie value after it is there only
// because something must be returned.
V4FormatError openError(const std::vector<uint8_t>& bytes) {
    try {
        V4MappedReader reader(bytes);
    } catch (const V4FormatError& mapped) {
        // Both readers check the same things in the same order.
        try {
            V4Reader owned(bytes);
        } catch (const V4FormatError& e) {
            EXPECT_EQ(e, mapped);
        }
        return mapped;
    }
    ADD_FAILURE() << "opened";
    return V4FormatError::corruptTrie("none");
}

void setU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { storeU32(b.data() + at, v); }
// Writes the low half first and the high half four bytes on: 1 << 63 becomes 0 at the offset and
// 0x80000000 after it. Nothing checks the range, so all eight bytes must lie inside the buffer.
void setU64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    storeU32(b.data() + at, static_cast<uint32_t>(v));
    storeU32(b.data() + at + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace

TEST(V4ReaderTest, OpenChecksSizesAndSections) {
    auto bytes = V4Writer::write(smallInput()).bytes;
    EXPECT_NO_THROW(V4MappedReader{bytes});
    // Extra bytes behind the artifact are tolerated. One byte fewer is refused, and the error
    // carries the needed and the actual size.
    auto longer = bytes;
    longer.resize(bytes.size() + 10, 0xAB);
    EXPECT_NO_THROW(V4MappedReader{longer});

    auto shorter = bytes;
    shorter.pop_back();
    EXPECT_EQ(openError(shorter), V4FormatError::truncated(static_cast<int64_t>(bytes.size()), shorter.size()));

    const auto header = V4Header::decode(bytes);
    // The category table of smallInput ends at 64 + 3*3 + 3 + 8 + 7 = 91.
    auto early = bytes;
    // Offset 48 holds groupTableOffset. The group table begins right where the category table
    // ends, so moving it from 91 to 90 makes the two overlap by one byte.
    setU64(early, 48, header.groupTableOffset - 1);
    EXPECT_EQ(openError(early).description(), "corrupt trie: category table ends at " +
                                                  std::to_string(header.groupTableOffset) + ", past groupTableOffset " +
                                                  std::to_string(header.groupTableOffset - 1));

    auto rowsPast = bytes;
    // The rows now begin at the very end of the file. At one byte per row, groupCount more bytes
    // are needed than exist.
    setU64(rowsPast, 48, bytes.size());
    EXPECT_EQ(openError(rowsPast),
              V4FormatError::truncated(static_cast<int64_t>(bytes.size() + header.groupCount), bytes.size()));
}

TEST(V4ReaderTest, RefusesCountsAndPositionsTheFormatCannotHold) {
    auto bytes = V4Writer::write({}).bytes;  // 68 bytes, no categories
    struct Case { size_t at; uint64_t value; bool wide; V4FormatError::Kind kind; };
    // Each entry spoils one header field, eight bytes long if wide is set and four otherwise.
    // Without categories a group row takes no bytes, so the file size cannot bound groupCount and
    // the count needs a limit of its own. Offsets and sizes from 2^63 up do not fit a signed
    // 64-bit number.
    const Case cases[] = {
        {16, 257, false, V4FormatError::Kind::limitExceeded},              // categoryCount
        {28, 65536, false, V4FormatError::Kind::groupCountExceedsFormat},  // rows of width 0
        {28, 0xFFFFFFFF, false, V4FormatError::Kind::groupCountExceedsFormat},
        {56, 1ULL << 63, true, V4FormatError::Kind::limitExceeded},  // totalFileSize
        {48, ~0ULL, true, V4FormatError::Kind::limitExceeded},       // groupTableOffset
        {32, 1ULL << 63, true, V4FormatError::Kind::limitExceeded},  // exactTrieOffset
        {40, 1ULL << 63, true, V4FormatError::Kind::limitExceeded},  // wildcardTrieOffset
    };
    for (const auto& c : cases) {
        auto b = bytes;
        if (c.wide) setU64(b, c.at, c.value); else setU32(b, c.at, static_cast<uint32_t>(c.value));
        EXPECT_EQ(openError(b).kind(), c.kind) << c.at;
    }
    // A group table placed near the end of the signed range overflows no sum.
    auto b = bytes;
    setU32(b, 16, 0);
    setU32(b, 28, 100);
    // 2^63 - 2 still fits a signed 64-bit number, and 100 rows of width 0 add nothing to it. The
    // offset therefore passes the limit check and fails as truncated against the 68-byte file.
    setU64(b, 48, (1ULL << 63) - 2);
    EXPECT_EQ(openError(b).kind(), V4FormatError::Kind::truncated);
}

TEST(V4ReaderTest, EmptyCountsAndAbsentWildcardTrie) {
    V4Writer::Input in;
    in.wildcardSuffixes = {{"b.c", CategorySet()}};
    in.exactDomains = {{"a.b.c", CategorySet()}};
    auto r = V4Writer::write(in);
    V4MappedReader reader(r.bytes);
    // With no categories the table is empty and ends where the 64-byte header does. Names still
    // get a group, id 0, that of the empty set.
    EXPECT_EQ(reader.categoryTable().endOffset, 64);
    EXPECT_EQ(reader.header().groupRowWidth(), 0);
    EXPECT_EQ(reader.groupID("x.b.c"), 0);

    // Clearing hasWildcardTrie hides the rules.
    auto bytes = r.bytes;
    // Only the flag changes; the trie bytes stay in the file, so this shows that the reader goes
    // by the flag. The exact name is still found.
    setU32(bytes, 8, V4Header::Flags::hasExactTrie | V4Header::Flags::hasGroupTable);
    V4MappedReader noRules(bytes);
    EXPECT_FALSE(noRules.wildcardTrie().has_value());
    EXPECT_EQ(noRules.groupID("x.b.c"), std::nullopt);
    EXPECT_EQ(noRules.groupID("a.b.c"), 0);

    // groupCount 0: found ids are out of range.
    setU32(bytes, 28, 0);
    // The lookup has no row to read for the id it finds, and must answer "not blocked" and "no
    // categories" instead of throwing.
    V4MappedReader noGroups(bytes);
    auto verdict = noGroups.verdictBitmap(slots({0}));
    EXPECT_FALSE(noGroups.isBlocked("a.b.c", verdict));
    EXPECT_EQ(noGroups.categories("a.b.c"), std::nullopt);
}

TEST(V4ReaderTest, QueriesFollowExactThenLongestRule) {
    V4Writer::Input in;
    in.categories = {{10, "ads"}, {20, "trackers"}, {30, "malware"}};
    in.wildcardSuffixes = {{"b.c", slots({0})}, {"a.b.c", slots({1})}};
    in.exactDomains = {{"exact.b.c", slots({2})}, {"single", slots({2})}};
    auto r = V4Writer::write(in);
    V4MappedReader reader(r.bytes);

    struct Case { const char* domain; std::optional<int64_t> labels; };
    // The number is the label count of the entry that matched. x.a.b.c is covered by both rules
    // and takes the longer one, 3. A rule covers its own name but stops at label borders, so xb.c
    // is no match for b.c. Capitals and a trailing dot are not normalised, so callers must do that
    // first.
    const Case cases[] = {{"x.a.b.c", 3}, {"x.b.c", 2}, {"b.c", 2}, {"xb.c", std::nullopt},
                          {"exact.b.c", 3}, {"single", 1}, {"X.B.C", std::nullopt}, {"x.b.c.", std::nullopt}};
    for (const auto& c : cases) {
        auto m = reader.match(c.domain);
        EXPECT_EQ(m.has_value(), c.labels.has_value()) << c.domain;
        if (m && c.labels) {
            EXPECT_EQ(m->ruleLabelCount, *c.labels) << c.domain;
        }
    }
    // The exact entry decides alone, even when a covering rule is blocked
    // and its own categories are not.
    auto trackers = reader.verdictBitmap(reader.slotSet(std::vector<int64_t>{20}));
    EXPECT_TRUE(reader.isBlocked("x.a.b.c", trackers));
    EXPECT_FALSE(reader.isBlocked("x.b.c", trackers));
    auto ads = reader.verdictBitmap(reader.slotSet(std::vector<int64_t>{10}));
    EXPECT_TRUE(reader.isBlocked("exact.b.c", ads));  // inherited from b.c
    EXPECT_FALSE(reader.isBlocked("single", ads));

    const std::string d = "x.a.b.c";
    // Reversing ".x.a.b.c" gives "c.b.a.x.", closing dot included. This overload takes both forms
    // ready made and must find the same group.
    const std::string reversed = "." + d;
    std::vector<uint8_t> rev(reversed.rbegin(), reversed.rend());
    EXPECT_EQ(reader.groupID(fixtures::keyBytes(d), rev), reader.groupID(d));

    EXPECT_EQ(reader.registryIDs("x.a.b.c"), (std::vector<int64_t>{10, 20}));
    // The count is the first id without a row. Such ids, and the slots on either side of the valid
    // ones below, give empty answers and not errors.
    EXPECT_TRUE(reader.registryIDs(static_cast<uint16_t>(reader.groupTable().count())).empty());
    EXPECT_EQ(reader.categories(static_cast<uint16_t>(reader.groupTable().count())), std::nullopt);
    EXPECT_EQ(reader.categoryNameForSlot(2), "malware");
    EXPECT_EQ(reader.categoryNameForSlot(3), std::nullopt);
    EXPECT_EQ(reader.categoryNameForSlot(-1), std::nullopt);
    EXPECT_TRUE(reader.registryIDs("unlisted.example").empty());

    V4Reader owned(r.bytes);
    EXPECT_TRUE(owned.isBlocked("x.a.b.c", slots({1})));
    EXPECT_FALSE(owned.isBlocked("x.b.c", slots({1})));
    EXPECT_EQ(owned.groupID("x.a.b.c"), reader.groupID("x.a.b.c"));
}

TEST(V4ReaderTest, EnumeratesExactKeysInByteOrder) {
    V4Writer::Input in;
    in.exactDomains = {{"abcd", CategorySet()}, {"ab", CategorySet()}, {"b", CategorySet()}};
    const auto bytes = V4Writer::write(in).bytes;
    V4MappedReader reader(bytes);
    std::vector<std::string> seen;
    // The callback returns true to go on, and the walk returns true if it was never stopped. A key
    // comes before its own extensions, so ab precedes abcd.
    EXPECT_TRUE(reader.forEachExactDomain([&](const std::string& k, uint16_t) {
        seen.push_back(k);
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"ab", "abcd", "b"}));
    int calls = 0;
    EXPECT_FALSE(reader.forEachExactBytes([&](std::span<const uint8_t>, uint16_t) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);
}

TEST(V4ReaderTest, DeepTriesEnumerateWithoutRecursion) {
    // A chain of 20000 nested keys: a, aa, aaa, ... each a child of the last.
    V4Writer::Input in;
    std::string key;
    // Key lengths add up to about 200 million bytes, and that sum grows with the square of the
    // count, so raise the count with care.
    for (int i = 0; i < 20000; ++i) {
        key.push_back('a');
        in.exactDomains.emplace(key, CategorySet());
    }
    auto bytes = V4Writer::write(in).bytes;
    V4MappedReader reader(bytes);
    int64_t count = 0;
    // The nth key must be n bytes long. A key out of order returns false, which stops the walk and
    // fails the outer check.
    EXPECT_TRUE(reader.forEachExactBytes([&](std::span<const uint8_t> k, uint16_t) {
        ++count;
        return static_cast<int64_t>(k.size()) == count;
    }));
    EXPECT_EQ(count, 20000);
    EXPECT_EQ(reader.groupID(std::string(20000, 'a')), 0);
}
