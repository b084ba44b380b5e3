#include "format/V4Header.h"

#include <gtest/gtest.h>

#include "format/V4FormatError.h"

using namespace ferrow::format;

namespace {

std::vector<uint8_t> headerBytes(uint32_t magic, uint32_t version) {
    V4Header h(V4Header::Flags{V4Header::Flags::hasExactTrie}, 1, 2, 3, 4, 5, 100, 200, 70, 300);
    auto bytes = h.encoded();
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(magic >> (8 * i));
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(version >> (8 * i));
    return bytes;
}

V4FormatError decodeError(const std::vector<uint8_t>& bytes) {
    try {
        V4Header::decode(bytes);
    } catch (const V4FormatError& e) {
        return e;
    }
    ADD_FAILURE() << "decoded";
    return V4FormatError::corruptTrie("none");
}

}  // namespace

TEST(V4HeaderTest, RoundTripsEveryFieldLittleEndian) {
    V4Header h(V4Header::Flags{V4Header::Flags::hasExactTrie, V4Header::Flags::hasGroupTable}, 1, 0x01020304, 5, 6,
               7, 0x1122334455667788ULL, 9, 10, 11);
    auto bytes = h.encoded();
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(bytes[0], 0x4C);
    EXPECT_EQ(bytes[1], 0x42);
    EXPECT_EQ(bytes[2], 0x56);
    EXPECT_EQ(bytes[3], 0x54);
    EXPECT_EQ(bytes[16], 0x04);
    EXPECT_EQ(bytes[19], 0x01);
    EXPECT_EQ(bytes[32], 0x88);
    EXPECT_EQ(bytes[39], 0x11);
    EXPECT_EQ(V4Header::decode(bytes), h);

    // Trailing bytes are ignored.
    bytes.resize(100, 0xEE);
    EXPECT_EQ(V4Header::decode(bytes), h);
}

TEST(V4HeaderTest, DecodeErrorsComeInOrderTruncatedMagicVersion) {
    EXPECT_EQ(decodeError(std::vector<uint8_t>(63, 0)), V4FormatError::truncated(64, 63));
    EXPECT_EQ(decodeError({}), V4FormatError::truncated(64, 0));
    EXPECT_EQ(decodeError(std::vector<uint8_t>(10, 0x4C)), V4FormatError::truncated(64, 10));

    auto bad = decodeError(headerBytes(42, 4));
    EXPECT_EQ(bad, V4FormatError::badMagic(42));
    EXPECT_EQ(bad.description(), "bad magic 0x0000002A, expected 0x5456424C (\"TVBL\")");

    auto legacy = decodeError(headerBytes(V4Header::magic, 3));
    EXPECT_EQ(legacy, V4FormatError::unsupportedVersion(3));
    EXPECT_EQ(legacy.description(), "unsupported format version 3, expected 4");
    // Magic is checked before the version.
    EXPECT_EQ(decodeError(headerBytes(7, 3)), V4FormatError::badMagic(7));
}

TEST(V4HeaderTest, EncodeAlwaysWritesVersionFourAndFlagsZeroDecodes) {
    V4Header h;
    h.version = 7;
    auto bytes = h.encoded();
    EXPECT_EQ(bytes[4], 4);
    EXPECT_EQ(V4Header::decode(bytes).version, 4u);
    EXPECT_TRUE(V4Header::decode(bytes).flags.isEmpty());
}

TEST(V4HeaderTest, GroupRowWidthAndFlagAlgebra) {
    const std::pair<uint32_t, int64_t> widths[] = {{0, 0}, {1, 1}, {8, 1}, {9, 2}, {256, 32}};
    for (auto [count, width] : widths) {
        V4Header h;
        h.categoryCount = count;
        EXPECT_EQ(h.groupRowWidth(), width) << count;
    }
    using F = V4Header::Flags;
    F a{F::hasExactTrie, F::hasWildcardTrie};
    F b{F::hasWildcardTrie, F::hasGroupTable};
    EXPECT_EQ(a.unionWith(b).rawValue, 7u);
    EXPECT_EQ(a.intersection(b).rawValue, 2u);
    EXPECT_EQ(a.symmetricDifference(b).rawValue, 5u);
    EXPECT_TRUE(F{F::hasExactTrie}.isSubset(a));
    EXPECT_TRUE(a.isSuperset(F{F::hasWildcardTrie}));
    EXPECT_TRUE(F{F::hasExactTrie}.isDisjoint(F{F::hasGroupTable}));
    a.remove(F::hasExactTrie);
    EXPECT_EQ(a.rawValue, 2u);
}
