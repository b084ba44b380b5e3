/*
 * Pins the CBOR writer and reader to fixed byte strings. Encodings are kept as hex text, so unhex
 * feeds the reader and hex renders what the writer returns. Valid values go both ways, while
 * broken or oversized input has to end in a CborError whose text holds the expected reason.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/CborError.h"
#include "platform/CborReader.h"
#include "platform/CborWriter.h"

using ferrow::platform::CborError;
using ferrow::platform::CborReader;
using ferrow::platform::CborValue;
using ferrow::platform::CborWriter;

namespace {

// The loop variable is unsigned because a plain char may be signed, and a byte such as 0xf5 would
// then give a negative index. Here it gives digits 15 and 5, so "f5".
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Takes a copy so that the spaces used for grouping can be erased. The loop bound drops an odd
// last digit, and std::stoi throws on a pair that does not start as a number.
std::string unhex(std::string text) {
    std::erase(text, ' ');
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

// Encodings from RFC 8949 appendix A, written and read back.
TEST(CborCodecTest, WritesTheShortestHeadsAndReadsThemBack) {
    struct Case {
        CborValue value;
        const char* encoded;
    };
    // Values up to 23 sit in the first byte and 24 needs one more, hence 17 against 1818. A
    // negative n is stored as -1 - n, so -1000 carries 999 (03e7).
    const Case cases[] = {
        {CborValue::integer(0), "00"},
        {CborValue::integer(23), "17"},
        {CborValue::integer(24), "1818"},
        {CborValue::integer(1000), "1903e8"},
        {CborValue::integer(1000000), "1a000f4240"},
        {CborValue::integer(1000000000000), "1b000000e8d4a51000"},
        {CborValue::integer(-1), "20"},
        {CborValue::integer(-7), "26"},
        {CborValue::integer(-1000), "3903e7"},
        {CborValue::integer(INT64_MIN), "3b7fffffffffffffff"},
        {CborValue::bytes(""), "40"},
        {CborValue::bytes("\x01\x02\x03\x04"), "4401020304"},
        {CborValue::text("IETF"), "6449455446"},
        {CborValue::text("\xc3\xbc"), "62c3bc"},
        {CborValue::boolean(false), "f4"},
        {CborValue::boolean(true), "f5"},
        {CborValue::null(), "f6"},
        {CborValue::array({CborValue::integer(1), CborValue::array({CborValue::integer(2)})}), "82 01 81 02"},
        {CborValue::map({{CborValue::text("fmt"), CborValue::text("none")}, {CborValue::text("attStmt"), CborValue::map({})}}),
         "a263666d74646e6f6e656761747453746d74a0"},
        {CborValue::map({{CborValue::integer(1), CborValue::integer(2)}, {CborValue::integer(-1), CborValue::integer(1)}}),
         "a201022001"},
    };
    for (const Case& c : cases) {
        std::string expected = c.encoded;
        std::erase(expected, ' ');
        EXPECT_EQ(hex(CborWriter::encode(c.value)), expected);
        EXPECT_EQ(CborReader::decode(unhex(expected)), c.value) << expected;
    }
}

TEST(CborCodecTest, MapLookupByTextAndIntegerKeys) {
    const CborValue key = CborReader::decode(unhex("a3 0102 0326 2001"));
    ASSERT_TRUE(key.isMap());
    ASSERT_NE(key.find(1), nullptr);
    EXPECT_EQ(key.find(1)->asInteger(), 2);
    EXPECT_EQ(key.find(3)->asInteger(), -7);
    EXPECT_EQ(key.find(-1)->asInteger(), 1);
    // 2 occurs only as a value in this map, and the text "1" is not the integer 1, so neither
    // lookup may match.
    EXPECT_EQ(key.find(2), nullptr);
    EXPECT_EQ(key.find("1"), nullptr);
}

TEST(CborCodecTest, DecodeFirstReportsTheItemsLength) {
    size_t consumed = 0;
    // The item is a1 (one pair), 01 (the key), 61 (text of one byte) and 61 ("a"): 4 bytes. What
    // follows is left to the caller, whereas decode refuses even one byte left over.
    const CborValue value = CborReader::decodeFirst(unhex("a1016161") + "trailing", consumed);
    EXPECT_EQ(consumed, 4u);
    EXPECT_EQ(value.find(1)->asString(), "a");
    EXPECT_THROW(CborReader::decode(unhex("a1016161") + "x"), CborError);
}

// Hostile or unsupported input fails with a CborError, never a crash or a huge allocation.
TEST(CborCodecTest, RefusesHostileInput) {
    // Each 0x81 opens an array of one item, so this is 0 inside 17 arrays. The zero is added as a
    // char because a "\x00" literal would count as an empty string.
    const std::string deep = std::string(17, '\x81') + '\x00';
    const std::string shallow = std::string(15, '\x81') + '\x00';
    EXPECT_NO_THROW(CborReader::decode(shallow));
    struct Case {
        std::string bytes;
        const char* reason;
    };
    // A declared length is checked against the bytes left: 83 01 promises three items with one
    // byte to go, while 82 01 18 has enough bytes for two and only fails when 18 lacks its
    // argument. 3b 8000000000000000 would be one below INT64_MIN.
    const Case cases[] = {
        {"", "unexpected end"},
        {deep, "nesting too deep"},
        {unhex("5a ffffffff 00"), "a length past the end"},
        {unhex("7b 7fffffffffffffff"), "a length past the end"},
        {unhex("9b 00000000ffffffff 01"), "a length past the end"},
        {unhex("bb 00000000ffffffff 0101"), "a length past the end"},
        {unhex("5f 4101 ff"), "indefinite"},
        {unhex("9f ff"), "indefinite"},
        {unhex("1c"), "reserved"},
        {unhex("1b ffffffffffffffff"), "out of range"},
        {unhex("3b 8000000000000000"), "out of range"},
        {unhex("f9 3c00"), "float"},
        {unhex("fb 3ff0000000000000"), "float"},
        {unhex("c1 1a514b67b0"), "tags"},
        {unhex("62 c328"), "UTF-8"},
        {unhex("63 eda080"), "UTF-8"},
        {unhex("62 c0 80"), "UTF-8"},
        {unhex("a2 0101 0102"), "repeated map key"},
        {unhex("1a 0001"), "unexpected end"},
        {unhex("83 01"), "a length past the end"}, {unhex("82 01 18"), "unexpected end"},
    };
    for (const Case& c : cases) {
        std::string bytes = c.bytes;
        try {
            CborReader::decode(bytes);
            ADD_FAILURE() << "accepted " << hex(bytes);
        } catch (const CborError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << hex(bytes) << ": " << error.what();
        }
    }
    CborReader::Limits few;
    // Three integers are refused and two pass, which fits the array counting as an item itself: 1
    // + 3 is over the limit, 1 + 2 just reaches it.
    few.maxItems = 3;
    EXPECT_THROW(CborReader::decode(unhex("83010203"), few), CborError);
    EXPECT_NO_THROW(CborReader::decode(unhex("820102"), few));
}
