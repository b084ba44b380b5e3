// The legacy blocklist.bin readers: valid files of every version, malformed
// files with their exact error texts, the in-place V3 trie search, the
// wildcard trie, and random damage run under the sanitizers.

#include <gtest/gtest.h>

#include <random>

#include "FilterFixtures.h"
#include "filter/BlocklistBinaryError.h"
#include "filter/BlocklistBinaryReader.h"
#include "filter/MappedTrieLookup.h"
#include "filter/WildcardTrie.h"

using namespace ferrow;
using filter::BlocklistBinaryError;
using filter::BlocklistBinaryReader;
using filter::MappedTrieLookup;
using filter::WildcardTrie;
using filter::fixtures::LegacyWriter;
using shared::BlocklistCategory;

namespace {

// Writes only the words it is given, so a test can promise counts that the data after them does
// not meet. Two extra words make 16 bytes, the size of a version 1 header.
std::vector<uint8_t> header(uint32_t magic, uint32_t version, std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    format::appendU32(out, magic);
    format::appendU32(out, version);
    for (uint32_t w : words) format::appendU32(out, w);
    return out;
}

// A view, not a copy: the string must outlive the span. A temporary passed in the same call
// expression lives long enough.
std::span<const uint8_t> keyOf(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The last key is one the reader does not know, so bit 5 has a row in the file but no category
// behind it. The rows are deliberately not in bit order.
const LegacyWriter::Table kTable = {{2, "adsTrackersPro"}, {8, "malwarePhishing"}, {5, "noSuchCategory"}};

// unnamed.org carries only bit 5, the unknown category, while evil.test mixes a known bit with one
// that has no row in the table.
std::vector<uint8_t> sampleV2() {
    return LegacyWriter::v2(kTable, {{"ads.example.com", 1u << 2}, {"evil.test", (1u << 8) | (1u << 30)}},
                            {{"tracker.net", 1u << 2}, {"unnamed.org", 1u << 5}});
}

// The two wildcard suffixes are nested and carry different bits, so the bitmap returned shows
// which of them matched.
std::vector<uint8_t> sampleV3() {
    return LegacyWriter::v3(kTable, {{"ads.example.com", 1u << 2}, {"evil.test", 1u << 8}},
                            {{"tracker.net", 1u << 2}, {"bad.tracker.net", 1u << 8}});
}

}  // namespace

TEST(BlocklistBinaryReaderTest, ReadsEveryVersion) {
    // Three exact names are written but one is a repeat, so two remain after parsing.
    auto v1 = BlocklistBinaryReader::parse(LegacyWriter::v1({"a.com", "b.com", "a.com"}, {"ads.net"}));
    EXPECT_EQ(v1.exactDomains.size(), 2u);
    EXPECT_EQ(v1.wildcardSuffixes.count("ads.net"), 1u);
    EXPECT_TRUE(v1.categoryIndex.empty());
    // Version 1 stores no categories. A listed name has an empty set, which differs from a name
    // that is not listed, where at() would throw.
    EXPECT_TRUE(v1.exactDomains.at("a.com").empty());

    auto v2 = BlocklistBinaryReader::parse(sampleV2());
    EXPECT_EQ(v2.categoryIndex.size(), 2u);  // the unknown key is skipped
    EXPECT_EQ(v2.exactDomains.at("ads.example.com"), std::set<BlocklistCategory>{BlocklistCategory::adsTrackersPro});
    // Bit 30 is not named by the table and is ignored.
    EXPECT_EQ(v2.exactDomains.at("evil.test"), std::set<BlocklistCategory>{BlocklistCategory::malwarePhishing});
    // The name stays listed although its only category is unknown.
    EXPECT_TRUE(v2.wildcardSuffixes.at("unnamed.org").empty());

    auto v3 = BlocklistBinaryReader::parse(sampleV3());
    // The sample holds two names of each kind, but parse returns only the category table for
    // version 3; the names stay in the tries, which MappedTrieLookup searches.
    EXPECT_TRUE(v3.exactDomains.empty());
    EXPECT_TRUE(v3.wildcardSuffixes.empty());
    EXPECT_EQ(v3.categoryIndex.size(), 2u);

    auto empty = BlocklistBinaryReader::parse(LegacyWriter::v1({}, {}));
    EXPECT_TRUE(empty.exactDomains.empty() && empty.wildcardSuffixes.empty() && empty.categoryIndex.empty());
}

// The second entry replaces the first instead of merging with it, so bit 2 is gone from the
// result.
TEST(BlocklistBinaryReaderTest, RepeatedV2EntryKeepsTheLastCategories) {
    auto parsed = BlocklistBinaryReader::parse(
        LegacyWriter::v2(kTable, {{"x.com", 1u << 2}, {"x.com", 1u << 8}}, {}));
    EXPECT_EQ(parsed.exactDomains.at("x.com"), std::set<BlocklistCategory>{BlocklistCategory::malwarePhishing});
}

TEST(BlocklistBinaryReaderTest, MalformedFilesGiveExactErrors) {
    const uint32_t magic = filter::fixtures::legacyMagic;
    auto truncatedV1 = LegacyWriter::v1({"a.com"}, {"b.com"});
    // The last string still declares five bytes, but only four are left.
    truncatedV1.resize(truncatedV1.size() - 1);
    // The header promises one exact name and five suffixes. The exact name reads correctly, so the
    // error has to come from the first suffix.
    auto v1Promising = header(magic, 1, {1, 5});
    LegacyWriter::string(v1Promising, "a.com");
    auto badUtf8 = header(magic, 1, {1, 0});
    // The length is 2, and 0xC3 opens a two-byte UTF-8 sequence whose second byte must lie between
    // 0x80 and 0xBF; 0x28 does not.
    badUtf8.insert(badUtf8.end(), {2, 0, 0xC3, 0x28});
    auto v2Category = header(magic, 2, {0, 0, 1, 0});
    // The row for bit 3 announces a key of ten bytes and supplies two.
    v2Category.insert(v2Category.end(), {3, 10, 'a', 'b'});
    auto v2Bitmap = header(magic, 2, {1, 0, 0, 0});
    LegacyWriter::string(v2Bitmap, "a.com");
    // Three of the four bitmap bytes follow the name.
    v2Bitmap.insert(v2Bitmap.end(), {1, 2, 3});
    auto v3Short = header(magic, 3, {3, 0, 0, 0});
    // Zero-filled to one byte less than the 48 bytes of a version 3 header.
    v3Short.resize(47);
    // These twelve words make a complete 48-byte header that promises two categories, so the
    // length check passes and the error comes from the table, where a 14-byte key has only three
    // bytes.
    auto v3Table = header(magic, 3, {3, 2, 0, 0, 0, 0, 0, 0, 0, 0});
    v3Table.insert(v3Table.end(), {2, 14, 'a', 'd', 's'});
    // A reader that reserved room for this many entries up front could fail on memory instead of
    // giving the expected error.
    auto hugeCounts = header(magic, 2, {0xFFFFFFFF, 0xFFFFFFFF, 0, 0});
    auto longString = header(magic, 1, {1, 0});
    // The length field says 65,535 bytes and one follows.
    longString.insert(longString.end(), {0xFF, 0xFF, 'a'});

    // The text is compared with the whole message, so any change to the reader's wording has to be
    // made here too.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* text;
    };
    // Sixteen bytes pass the check shared by all versions, so a version 2 file of that size fails
    // later as an unexpected end of data, while version 3 has its own message for a short header.
    const Case cases[] = {
        {"empty", {}, "Invalid blocklist format: Data too short for header"},
        {"15 bytes", header(magic, 1, {0}), "Invalid blocklist format: Data too short for header"},
        {"wrong magic", header(0x12345678, 1, {0, 0, 0, 0, 0}), "Invalid file type (not a blocklist file)"},
        {"version 0", header(magic, 0, {0, 0}), "Unsupported blocklist version: 0"},
        {"version 4", header(magic, 4, {0, 0}), "Unsupported blocklist version: 4"},
        {"v1 one byte short", truncatedV1, "Unexpected end of data while reading blocklist"},
        {"v1 counts beyond the data", v1Promising, "Unexpected end of data while reading blocklist"},
        {"v1 string beyond the data", longString, "Unexpected end of data while reading blocklist"},
        {"v1 invalid UTF-8", badUtf8, "Invalid UTF-8 string in blocklist"},
        {"v2 of 16 bytes", header(magic, 2, {0, 0}), "Unexpected end of data while reading blocklist"},
        {"v2 of 19 bytes", [&] { auto b = header(magic, 2, {0, 0}); b.insert(b.end(), {0, 0, 0}); return b; }(),
         "Unexpected end of data while reading blocklist"},
        {"v2 category key beyond the data", v2Category, "Unexpected end of data while reading blocklist"},
        {"v2 bitmap beyond the data", v2Bitmap, "Unexpected end of data while reading blocklist"},
        {"v2 huge counts", hugeCounts, "Unexpected end of data while reading blocklist"},
        {"v3 of 47 bytes", v3Short, "Invalid blocklist format: Data too short for V3 header"},
        {"v3 category table beyond the data", v3Table, "Unexpected end of data while reading blocklist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            BlocklistBinaryReader::parse(c.bytes);
            // Records the failure without leaving the test, so the remaining cases still run. An
            // exception of another type is not caught below and fails the test.
            ADD_FAILURE() << "no error";
        } catch (const BlocklistBinaryError& error) {
            EXPECT_EQ(std::string(error.what()), c.text);
        }
    }
}

TEST(BlocklistBinaryReaderTest, V3HeaderChecksItsOwnVersion) {
    auto v2 = sampleV2();
    // Sixty bytes are more than a version 3 header needs, so the refusal must come from the
    // version and not from the length.
    v2.resize(60, 0);
    try {
        BlocklistBinaryReader::readV3Header(v2);
        FAIL();
    } catch (const BlocklistBinaryError& error) {
        EXPECT_EQ(error.kind(), BlocklistBinaryError::Kind::unsupportedVersion);
        EXPECT_EQ(error.version(), 2u);
    }
    auto header = BlocklistBinaryReader::readV3Header(sampleV3());
    EXPECT_EQ(header.flags, 3u);
    // The header counts every row of the table, including the unknown key that parse leaves out of
    // its category index.
    EXPECT_EQ(header.categoryCount, 3u);
    EXPECT_EQ(header.exactDomainCount, 2u);
    EXPECT_EQ(header.totalFileSize, sampleV3().size());
}

TEST(MappedTrieLookupTest, SearchesExactAndWildcardTriesInPlace) {
    auto bytes = sampleV3();
    // The vector is declared before the lookup and so outlives it, as a search in place needs.
    MappedTrieLookup lookup(bytes);
    const auto& h = lookup.header();
    EXPECT_EQ(lookup.lookupExact(keyOf("ads.example.com"), h.exactTrieOffset), 1u << 2);
    EXPECT_EQ(lookup.lookupExact(keyOf("ads.example.co"), h.exactTrieOffset), std::nullopt);  // non-terminal end
    EXPECT_EQ(lookup.lookupExact(keyOf("ads.example.comx"), h.exactTrieOffset), std::nullopt);
    EXPECT_EQ(lookup.lookupExact(keyOf("zzz"), h.exactTrieOffset), std::nullopt);

    // The caller reverses the name to match the stored order: a suffix of the name becomes a
    // prefix of the key.
    auto wild = [&](const std::string& name) {
        std::string reversed(name.rbegin(), name.rend());
        return lookup.lookupWildcard(keyOf(reversed), h.wildcardTrieOffset);
    };
    EXPECT_EQ(wild("tracker.net"), 1u << 2);
    EXPECT_EQ(wild("a.tracker.net"), 1u << 2);
    EXPECT_EQ(wild("x.bad.tracker.net"), 1u << 8);  // the longest suffix wins
    EXPECT_EQ(wild("bad.tracker.net"), 1u << 8);
    // Only on a label boundary: a suffix inside a label does not match.
    EXPECT_EQ(wild("eviltracker.net"), std::nullopt);
    // The walk reaches the end of bad.tracker.net, but the next byte is "t" and not a dot, so the
    // answer falls back to the shorter tracker.net.
    EXPECT_EQ(wild("notbad.tracker.net"), 1u << 2);

    // Bit 5 belongs to an unknown key and bit 31 has no row in the table; both are dropped without
    // an error.
    EXPECT_EQ(lookup.categories((1u << 2) | (1u << 5) | (1u << 31)),
              std::set<BlocklistCategory>{BlocklistCategory::adsTrackersPro});
    EXPECT_TRUE(lookup.categories(1u << 5).empty());
}

TEST(MappedTrieLookupTest, TranslatesBitmapsThroughTheFilesOwnTable) {
    // The file numbers malwarePhishing as bit 0, whose fixed legacy bit is 8.
    auto bytes = LegacyWriter::v3({{0, "malwarePhishing"}, {1, "gambling"}}, {{"x.com", 1}}, {});
    MappedTrieLookup lookup(bytes);
    EXPECT_EQ(lookup.legacyBitmap(1u), 1u << 8);
    // Both file bits are set, 0 and 1, and they move to the fixed bits 8 and 10. A bit without a
    // row, such as 7 below, adds nothing.
    EXPECT_EQ(lookup.legacyBitmap(3u), (1u << 8) | (1u << 10));
    EXPECT_EQ(lookup.legacyBitmap(1u << 7), 0u);
}

TEST(MappedTrieLookupTest, ManyChildrenUseTheSortedSearch) {
    LegacyWriter::Entries exact;
    // Gives the root 26 children. Each name stores its own letter code, 97 for "a", so arriving at
    // a neighbouring child would show as a wrong value.
    for (char c = 'a'; c <= 'z'; ++c) exact.push_back({std::string(1, c) + ".com", static_cast<uint32_t>(c)});
    auto bytes = LegacyWriter::v3({}, exact, {}, 1);
    MappedTrieLookup lookup(bytes);
    for (char c = 'a'; c <= 'z'; ++c) {
        EXPECT_EQ(lookup.lookupExact(keyOf(std::string(1, c) + ".com"), lookup.header().exactTrieOffset),
                  static_cast<uint32_t>(c));
    }
    // Bytes below the first and above the last key search off both ends.
    EXPECT_EQ(lookup.lookupExact(keyOf("0.com"), lookup.header().exactTrieOffset), std::nullopt);
    EXPECT_EQ(lookup.lookupExact(keyOf("~.com"), lookup.header().exactTrieOffset), std::nullopt);
}

TEST(MappedTrieLookupTest, OffsetsPastTheEndAnswerNothing) {
    auto bytes = sampleV3();
    MappedTrieLookup lookup(bytes);
    EXPECT_EQ(lookup.lookupExact(keyOf("evil.test"), bytes.size()), std::nullopt);
    EXPECT_EQ(lookup.lookupWildcard(keyOf("ten.rekcart"), bytes.size() + 100), std::nullopt);
    // Adding even one to this offset wraps round to zero, so a bounds check that adds before it
    // compares would let it through.
    EXPECT_EQ(lookup.lookupExact(keyOf("evil.test"), UINT64_MAX), std::nullopt);
}

// The empty suffix makes the root terminal, so it matches before a byte is read and without a
// label boundary.
TEST(MappedTrieLookupTest, TerminalWildcardRootMatchesEveryKey) {
    auto bytes = LegacyWriter::v3({{2, "adsTrackersPro"}}, {}, {{"", 4}});
    MappedTrieLookup lookup(bytes);
    EXPECT_EQ(lookup.lookupWildcard(keyOf("moc.elpmaxe"), lookup.header().wildcardTrieOffset), 4u);
}

// WildcardTrie takes suffixes and names in normal order, unlike MappedTrieLookup, whose wildcard
// keys the caller reverses.
TEST(WildcardTrieTest, LongestSuffixOnALabelBoundary) {
    WildcardTrie trie;
    trie.insert("example.com", 1);
    trie.insert("ads.example.com", 2);
    // The leading dot counts as part of the suffix: a subdomain matches below, but leading.org
    // itself does not.
    trie.insert(".leading.org", 4);
    trie.insert("example.com", 8);  // replaces
    EXPECT_EQ(trie.count(), 3);

    EXPECT_EQ(trie.match("example.com"), 8u);
    EXPECT_EQ(trie.match("a.example.com"), 8u);
    EXPECT_EQ(trie.match("x.ads.example.com"), 2u);
    EXPECT_EQ(trie.match("badexample.com"), std::nullopt);
    // The longer rule ends inside the label "myads", so the shorter example.com answers with 8,
    // the value that replaced 1.
    EXPECT_EQ(trie.match("myads.example.com"), 8u);
    EXPECT_EQ(trie.match("a.leading.org"), 4u);
    EXPECT_EQ(trie.match("leading.org"), std::nullopt);
    EXPECT_EQ(trie.match("Example.COM"), std::nullopt);  // case-sensitive; the filter lower-cases first
    EXPECT_EQ(trie.match(""), std::nullopt);
    EXPECT_EQ(trie.match("nothing.net"), std::nullopt);

    int64_t nodes = 0;
    // The expected text is worked out from the real node count at 100 bytes a node, so the test
    // does not depend on how many nodes the trie makes.
    WildcardTrie::countNodes(trie.root(), nodes);
    EXPECT_EQ(trie.debugDescription(),
              "WildcardTrie(count: 3, estimatedMemory: " + std::to_string(nodes * 100) + " bytes)");
}

// The suffix is counted but gives no match, unlike a terminal root in the mapped trie.
TEST(WildcardTrieTest, EmptySuffixNeverMatches) {
    WildcardTrie trie;
    trie.insert("", 1);
    EXPECT_EQ(trie.count(), 1);
    EXPECT_EQ(trie.match("anything.com"), std::nullopt);
}

// Random truncations and byte flips of valid files: every outcome is either a
// parse or a BlocklistBinaryError, and searching a lookup that was built stays
// inside the data (checked by the sanitizers).
TEST(LegacyRobustnessTest, DamagedFilesRunClean) {
    LegacyWriter::Entries exact;
    LegacyWriter::Entries wildcard;
    for (int i = 0; i < 12; ++i) {
        // Spreads the entries over bits 0 to 8, most of which have no row in kTable.
        exact.push_back({"host" + std::to_string(i) + ".example.com", 1u << (i % 9)});
        wildcard.push_back({"zone" + std::to_string(i) + ".net", 1u << 2});
    }
    const std::vector<std::vector<uint8_t>> originals = {
        LegacyWriter::v1({"a.com", "bb.org", "ccc.net"}, {"ads.net", "x.io"}),
        LegacyWriter::v2(kTable, exact, wildcard),
        LegacyWriter::v3(kTable, exact, wildcard),
    };
    const std::vector<std::string> probes = {"host3.example.com", "a.zone4.net", "zone1.net", "", "x"};
    // A fixed seed makes the damage the same on each run, since the standard defines the output of
    // mt19937.
    std::mt19937 rng(12345);
    int parsed = 0;
    int rejected = 0;
    for (int round = 0; round < 6000; ++round) {
        // The remainder by 3 picks the file and the remainder by 2 the kind of damage, so each of
        // the six pairs gets 1,000 rounds.
        auto bytes = originals[static_cast<size_t>(round) % originals.size()];
        if (round % 2 == 0) {
            // The added one allows the full length, so some files stay whole; the shortest result
            // is empty.
            bytes.resize(rng() % (bytes.size() + 1));
        } else {
            int flips = 1 + static_cast<int>(rng() % 4);
            for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
        // A copy of exactly the damaged length, so reads past it are caught.
        auto exactCopy = std::make_unique<uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), exactCopy.get());
        std::span<const uint8_t> span(exactCopy.get(), bytes.size());
        try {
            BlocklistBinaryReader::parse(span);
            ++parsed;
        } catch (const BlocklistBinaryError&) {
            ++rejected;
        }
        // Tried whether or not parse succeeded. The answers are ignored, because damage may change
        // any of them; only the error type and the memory reads matter.
        try {
            MappedTrieLookup lookup(span);
            for (const auto& probe : probes) {
                std::string reversed(probe.rbegin(), probe.rend());
                lookup.lookupExact(keyOf(probe), lookup.header().exactTrieOffset);
                lookup.lookupWildcard(keyOf(reversed), lookup.header().wildcardTrieOffset);
            }
        } catch (const BlocklistBinaryError&) {
        }
    }
    // Without both outcomes the loop would have tested only one path.
    EXPECT_GT(parsed, 0);
    EXPECT_GT(rejected, 0);
}
