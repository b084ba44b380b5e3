#include <gtest/gtest.h>

#include "ArtifactFixtures.h"
#include "format/RadixTrieBuilder.h"
#include "format/SortedKeyTable.h"
#include "format/V4FormatError.h"
#include "format/V4MappedTrieReader.h"
#include "format/V4TrieReader.h"

using namespace ferrow::format;
using ferrow::format::fixtures::bytesOf;
using ferrow::format::fixtures::keyBytes;

namespace {

using Keys = std::vector<std::pair<std::string, uint16_t>>;

RadixTrieBuilder::Output build(const Keys& keys) { return RadixTrieBuilder::serialize(SortedKeyTable(keys)); }

V4FormatError buildError(const Keys& keys) {
    try {
        build(keys);
    } catch (const V4FormatError& e) {
        return e;
    }
    ADD_FAILURE() << "built";
    return V4FormatError::corruptTrie("none");
}

struct Trie {
    std::vector<uint8_t> bytes;
    V4MappedTrieReader reader() const { return V4MappedTrieReader(bytes, 0); }
    std::optional<uint16_t> exact(const std::string& k) const { return reader().lookupExact(keyBytes(k)); }
    std::optional<uint16_t> prefix(const std::string& k) const { return reader().lookupLongestPrefix(keyBytes(k)); }
    std::optional<std::pair<uint16_t, int64_t>> withLength(const std::string& k) const {
        return reader().lookupLongestPrefixWithLength(keyBytes(k));
    }
};

}  // namespace

TEST(RadixTrieBuilderTest, ByteExactEncodings) {
    auto empty = build({});
    EXPECT_EQ(empty.bytes, bytesOf({0, 0}));
    EXPECT_EQ(empty.stats, (RadixTrieBuilder::Stats{1, 0, 0, 0}));

    auto ab = build({{"ab", 7}});
    EXPECT_EQ(ab.bytes, bytesOf({0x02, 0x00, 0x61, 0x04, 0, 0, 0, 0x01, 0x01, 0x62, 0x07, 0x00}));
    EXPECT_EQ(ab.stats, (RadixTrieBuilder::Stats{2, 1, 1, 1}));

    auto nested = build({{"ab", 2}, {"a", 1}});
    EXPECT_EQ(nested.bytes, bytesOf({0x02, 0x00, 0x61, 0x04, 0, 0, 0, 0x03, 0x00, 0x01, 0x00, 0x62, 0x04, 0, 0, 0,
                                     0x01, 0x00, 0x02, 0x00}));
    EXPECT_EQ(nested.stats, (RadixTrieBuilder::Stats{3, 2, 1, 0}));

    auto rootKey = build({{"", 9}});
    EXPECT_EQ(rootKey.bytes, bytesOf({0x01, 0x00, 0x09, 0x00}));
}

TEST(RadixTrieBuilderTest, RefusesWhatTheEncodingCannotHold) {
    EXPECT_EQ(buildError({{"x", 1}, {"x", 2}}).description(),
              "corrupt trie: duplicate key at index 1; keys must be unique before serialisation");

    Keys fan;
    for (int b = 0; b < 127; ++b) fan.push_back({std::string(1, static_cast<char>(b + 1)), 1});
    EXPECT_EQ(build(fan).stats.maxFanout, 127);
    EXPECT_EQ(build(fan).bytes[0], 254);
    fan.push_back({std::string(1, static_cast<char>(200)), 1});
    EXPECT_EQ(buildError(fan), V4FormatError::fanoutExceedsFormat("", 128));

    EXPECT_EQ(build({{std::string(256, 'a'), 1}}).stats.fragmentBytes, 255);
    EXPECT_EQ(buildError({{std::string(257, 'a'), 1}}), V4FormatError::fragmentTooLong(256));
    // Two keys sharing a long stretch after one edge.
    EXPECT_EQ(buildError({{std::string(300, 'b') + "x", 1}, {std::string(300, 'b') + "y", 2}}),
              V4FormatError::fragmentTooLong(299));
}

TEST(RadixTrieBuilderTest, InputOrderDoesNotMatter) {
    Keys keys = {{"beta", 2}, {"alpha", 1}, {"alp", 3}, {"b", 4}, {"\xC3\xA9t\xC3\xA9", 5}};
    SortedKeyTable forward(keys);
    std::reverse(keys.begin(), keys.end());
    SortedKeyTable backward(keys);
    EXPECT_EQ(forward.bytes(), backward.bytes());
    EXPECT_EQ(forward.starts(), backward.starts());
    EXPECT_EQ(forward.groupIDs(), backward.groupIDs());
    EXPECT_EQ(forward.groupID(0), 3);  // alp sorts before alpha
    EXPECT_EQ(RadixTrieBuilder::serialize(forward).bytes, RadixTrieBuilder::serialize(backward).bytes);
}

TEST(V4MappedTrieReaderTest, ExactAndLongestPrefixWalks) {
    Trie t{build({{"ab", 1}, {"abcd", 2}}).bytes};
    EXPECT_EQ(t.exact("ab"), 1);
    EXPECT_EQ(t.exact("abc"), std::nullopt);
    EXPECT_EQ(t.exact("abcd"), 2);
    EXPECT_EQ(t.exact("abcde"), std::nullopt);
    EXPECT_EQ(t.exact(""), std::nullopt);
    EXPECT_EQ(t.prefix("abcde"), 2);
    EXPECT_EQ(t.prefix("abc"), 1);
    EXPECT_EQ(t.prefix("a"), std::nullopt);
    EXPECT_EQ(t.withLength("abcde"), std::make_pair(uint16_t{2}, int64_t{4}));
    EXPECT_EQ(t.withLength("abc"), std::make_pair(uint16_t{1}, int64_t{2}));

    V4TrieReader owned(t.bytes, 0);
    EXPECT_EQ(owned.lookupExact(keyBytes("abcd")), 2);
    EXPECT_EQ(owned.lookupLongestPrefix(keyBytes("abcx")), 1);

    Trie emptyRoot{bytesOf({0, 0})};
    EXPECT_EQ(emptyRoot.exact(""), std::nullopt);
    EXPECT_EQ(emptyRoot.prefix("x"), std::nullopt);
}

TEST(V4MappedTrieReaderTest, LinearScanAndBisectionFindEveryChild) {
    for (int fanout : {8, 9, 127}) {
        Keys keys;
        for (int i = 0; i < fanout; ++i) keys.push_back({std::string(1, static_cast<char>('!' + i)), uint16_t(i)});
        Trie t{build(keys).bytes};
        for (int i = 0; i < fanout; ++i) EXPECT_EQ(t.exact(std::string(1, static_cast<char>('!' + i))), i);
        EXPECT_EQ(t.exact(" "), std::nullopt);
        EXPECT_EQ(t.exact(std::string(1, static_cast<char>('!' + fanout))), std::nullopt);
        auto reader = t.reader();
        EXPECT_EQ(reader.findChild('!', 2, fanout), 2 + 5 * fanout);
    }
}

TEST(V4MappedTrieReaderTest, DamageOnlyShortensTheMatch) {
    auto bytes = build({{"ab", 1}, {"abcd", 2}, {"abce", 3}}).bytes;
    // Cut at every length: no lookup reads past the cut, and results only
    // fall back to a shorter match.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        V4MappedTrieReader r(part, 0);
        auto hit = r.lookupLongestPrefix(keyBytes("abcdz"));
        EXPECT_TRUE(!hit || *hit == 1 || *hit == 2) << cut;
        auto exact = r.lookupExact(keyBytes("abce"));
        EXPECT_TRUE(!exact || *exact == 3) << cut;
        if (cut == bytes.size()) {
            EXPECT_EQ(exact, 3);
        }
    }
    V4MappedTrieReader beyond(bytes, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(beyond.lookupExact(keyBytes("ab")), std::nullopt);
    V4MappedTrieReader negative(bytes, -1);
    EXPECT_EQ(negative.lookupLongestPrefix(keyBytes("ab")), std::nullopt);
}

TEST(V4MappedTrieReaderTest, WildcardKeysMatchOnLabelBoundaries) {
    Trie rules{build({{"c.b.", 1}}).bytes};
    auto hit = rules.withLength("c.b.a.");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->second, 4);
    Trie other{build({{"c.bx.", 1}}).bytes};
    EXPECT_EQ(other.prefix("c.b."), std::nullopt);
    EXPECT_EQ(other.prefix("c.b.a."), std::nullopt);
}
