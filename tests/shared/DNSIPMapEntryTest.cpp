/*
 * Checks the binary layout of DNSIPMapEntry records and of the 64-byte DNSIPMapHeader, along with
 * the CRC-32 that closes a record. Entries are encoded and decoded again; rawRecord() builds by
 * hand, with a correct checksum, records that encoded() would not produce, so that a refusal comes
 * from the rule under test. decode() takes a buffer and an offset and returns the entry with the
 * number of bytes it used, or nothing.
 */
#include "shared/DNSIPMapEntry.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/Crc32.h"
#include "shared/DNSIPMapHeader.h"

using ferrow::shared::crc32;
using ferrow::shared::DNSIPMapEntry;
using ferrow::shared::DNSIPMapHeader;

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

DNSIPMapEntry entry(std::string ip, std::string domain, uint32_t recordedAt = 1700000000, uint32_t ttl = 300) {
    return DNSIPMapEntry{0, recordedAt, ttl, std::move(ip), std::move(domain)};
}

// A record with the given total length and valid checksum; bytes between the
// domain and the checksum are padding.
std::vector<uint8_t> rawRecord(size_t total, const std::string& ip, const std::string& domain) {
    // The last four bytes are left for the checksum, which covers everything before it. total must
    // be at least 17 plus both text lengths, or the copies below would write past the vector.
    std::vector<uint8_t> record(total - 4, 0);
    // Low byte first: a total of 512 is stored as 0x00, 0x02.
    record[0] = static_cast<uint8_t>(total & 0xFF);
    record[1] = static_cast<uint8_t>(total >> 8);
    record[11] = static_cast<uint8_t>(ip.size());
    std::copy(ip.begin(), ip.end(), record.begin() + 12);
    record[12 + ip.size()] = static_cast<uint8_t>(domain.size());
    std::copy(domain.begin(), domain.end(), record.begin() + 13 + static_cast<ptrdiff_t>(ip.size()));
    uint32_t checksum = crc32(record);
    for (int i = 0; i < 4; ++i) record.push_back(static_cast<uint8_t>(checksum >> (8 * i)));
    return record;
}

}  // namespace

// The expected values belong to the common CRC-32 used by zlib and PNG; another variant, such as
// CRC-32C, would make records already encoded undecodable.
TEST(Crc32Test, MatchesThePublishedChecksum) {
    struct Case {
        std::string input;
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
        {"a", 0xE8B7BE43},
    };
    for (const auto& c : cases) EXPECT_EQ(crc32(bytesOf(c.input)), c.expected) << c.input;
}

TEST(DNSIPMapEntryTest, SevenByteAddressAndThreeByteDomainMakeTheTwentySevenByteRecord) {
    // The bytes within each number differ, so a swapped order shows. The size is 17 fixed bytes
    // plus 7 and 3, which is 27 or 0x1B; the domain length sits at 12 + 7 = 19.
    DNSIPMapEntry original{1, 0x01020304, 0x0A0B0C0D, "1.2.3.4", "a.b"};
    auto record = original.encoded();
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 27u);
    EXPECT_EQ((*record)[0], 0x1B);
    EXPECT_EQ((*record)[1], 0x00);
    EXPECT_EQ((*record)[2], 1);
    const std::vector<uint8_t> recordedAt(record->begin() + 3, record->begin() + 7);
    EXPECT_EQ(recordedAt, (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ((*record)[11], 7);
    EXPECT_EQ((*record)[19], 3);
    uint32_t checksum = crc32({record->data(), 23});
    const std::vector<uint8_t> tail(record->begin() + 23, record->end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{static_cast<uint8_t>(checksum), static_cast<uint8_t>(checksum >> 8),
                                          static_cast<uint8_t>(checksum >> 16), static_cast<uint8_t>(checksum >> 24)}));

    auto decoded = DNSIPMapEntry::decode(*record, 0);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->first, original);
    EXPECT_EQ(decoded->second, 27u);
}

TEST(DNSIPMapEntryTest, AnyChangedByteMakesTheRecordUndecodable) {
    auto record = entry("2001:db8::1", "example.com").encoded();
    ASSERT_TRUE(record);
    // The undamaged record must decode, or the refusals below would prove nothing.
    ASSERT_TRUE(DNSIPMapEntry::decode(*record, 0));
    for (size_t position = 0; position < record->size(); ++position) {
        // Starts at 1 because xor with 0 changes nothing. Damage to the length bytes counts too:
        // it moves the place where the checksum is looked for, or asks for more bytes than there
        // are.
        for (int mask = 1; mask < 256; ++mask) {
            auto damaged = *record;
            damaged[position] ^= static_cast<uint8_t>(mask);
            EXPECT_FALSE(DNSIPMapEntry::decode(damaged, 0)) << "byte " << position << " xor " << mask;
        }
    }
}

TEST(DNSIPMapEntryTest, EncodingLimits) {
    struct Case {
        size_t addressLength;
        size_t domainLength;
        bool encodes;
    };
    // Both sides of each limit: 45 bytes of address, 253 of domain, and a total of at least 19. An
    // empty address with a two-byte domain makes 17 + 2 = 19 and passes; a single byte of text
    // makes 18 and does not.
    const std::vector<Case> cases = {
        {45, 10, true}, {46, 10, false}, {10, 253, true}, {10, 254, false},
        {45, 253, true}, {1, 0, false},  {0, 2, true},    {0, 1, false},
    };
    for (const auto& c : cases) {
        auto e = entry(std::string(c.addressLength, '1'), std::string(c.domainLength, 'd'));
        auto record = e.encoded();
        EXPECT_EQ(record.has_value(), c.encodes) << c.addressLength << "/" << c.domainLength;
        if (!record) continue;
        EXPECT_EQ(record->size(), 17 + c.addressLength + c.domainLength);
        auto decoded = DNSIPMapEntry::decode(*record, 0);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->first, e);
    }
}

TEST(DNSIPMapEntryTest, TotalLengthMustLieBetweenNineteenAndFiveHundredTwelve) {
    struct Case {
        size_t total;
        std::string domain;
        bool decodes;
    };
    const std::vector<Case> cases = {{18, "a", false}, {19, "ab", true}, {512, "ab", true}, {513, "ab", false}};
    for (const auto& c : cases) {
        // encoded() reaches at most 17 + 45 + 253 = 315 bytes, so the upper limit can be tried
        // only with a padded record.
        auto record = rawRecord(c.total, "", c.domain);
        auto decoded = DNSIPMapEntry::decode(record, 0);
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.total;
        if (decoded) {
            // The count includes the padding, so a reader that steps by it lands on the next
            // record.
            EXPECT_EQ(decoded->second, c.total);
            EXPECT_EQ(decoded->first.domain, c.domain);
        }
    }
}

TEST(DNSIPMapEntryTest, FieldsMustFitBeforeTheChecksumAndBeUtf8) {
    // The address length points past the checksum.
    auto overrun = rawRecord(19, "", "ab");
    // An address of 5 bytes from byte 12 would end at 17, inside the checksum that starts at 15.
    overrun[11] = 5;
    auto fixed = std::vector<uint8_t>(overrun.begin(), overrun.end() - 4);
    // Recomputed over the changed bytes; with the old checksum the record would be refused for the
    // mismatch, whatever its lengths.
    uint32_t checksum = crc32(fixed);
    for (int i = 0; i < 4; ++i) fixed.push_back(static_cast<uint8_t>(checksum >> (8 * i)));
    EXPECT_FALSE(DNSIPMapEntry::decode(fixed, 0));

    // C3 opens a two-byte UTF-8 sequence: at the end of the domain it is incomplete, followed by
    // A9 it is a valid character.
    EXPECT_FALSE(DNSIPMapEntry::decode(rawRecord(30, "1.1.1.1", "bad\xC3"), 0));
    EXPECT_TRUE(DNSIPMapEntry::decode(rawRecord(30, "1.1.1.1", "ok\xC3\xA9"), 0));
}

TEST(DNSIPMapEntryTest, DecodesAtAnOffsetAndNeedsTheWholeRecord) {
    auto first = *entry("10.0.0.1", "one.test").encoded();
    auto second = *entry("10.0.0.2", "two.test").encoded();
    std::vector<uint8_t> bytes = first;
    bytes.insert(bytes.end(), second.begin(), second.end());
    auto decoded = DNSIPMapEntry::decode(bytes, first.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->first.domain, "two.test");
    // Leaves 32 of the second record's 33 bytes.
    bytes.pop_back();
    EXPECT_FALSE(DNSIPMapEntry::decode(bytes, first.size()));
    // An offset past the end must give nothing; a plain unsigned size minus offset would wrap to a
    // huge remainder.
    EXPECT_FALSE(DNSIPMapEntry::decode(bytes, bytes.size() + 5));
}

TEST(DNSIPMapEntryTest, ExpiryIncludesTheLastSecondAndWraps) {
    auto e = entry("1.1.1.1", "x.test", 1000, 60);
    // 1000 + 60 = 1060 is the last second still valid.
    EXPECT_FALSE(e.isExpired(1060));
    EXPECT_TRUE(e.isExpired(1061));
    // The sum is taken modulo 2^32: 0xFFFFFFF0 + 0x20 wraps to 0x10.
    EXPECT_EQ(entry("1.1.1.1", "x.test", 0xFFFFFFF0, 0x20).expiresAt(), 0x10u);
}

TEST(DNSIPMapHeaderTest, RoundTripAndValidity) {
    DNSIPMapHeader header;
    header.entryCount = 7;
    header.lastCompactedAt = 1700000000;
    header.writeSequence = 0x0102030405060708ULL;
    header.committedOffset = 4096;
    auto bytes = header.encoded();
    // The magic number, low byte first; wrongMagic below differs from it in the lowest bit alone.
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)), (std::vector<uint8_t>{0x50, 0x4D, 0x50, 0x49}));
    for (size_t i = 32; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << i;
    auto decoded = DNSIPMapHeader::decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, header);
    EXPECT_TRUE(decoded->isValid());

    // decode() needs the full 64 bytes but does not judge the version: a version 2 header decodes,
    // and the caller has to ask isValid().
    EXPECT_FALSE(DNSIPMapHeader::decode({bytes.data(), 63}));
    auto wrongVersion = header;
    wrongVersion.version = 2;
    auto versionDecoded = DNSIPMapHeader::decode(wrongVersion.encoded());
    ASSERT_TRUE(versionDecoded);
    EXPECT_FALSE(versionDecoded->isValid());
    auto shortOffset = header;
    // One less than the header's own 64 bytes, so the offset would point into the header.
    shortOffset.committedOffset = 63;
    EXPECT_FALSE(shortOffset.isValid());
    auto wrongMagic = header;
    wrongMagic.magic = 0x49504D51;
    EXPECT_FALSE(wrongMagic.isValid());
}
