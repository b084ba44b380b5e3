/*
 * Pins down how DNSMessage reads, checks, builds and rewrites raw DNS packets. Queries come from
 * makeQuery and upstream answers from DnsMessageBuilder, and many tests then change single bytes
 * at fixed offsets to produce one particular defect. Built or rewritten packets are often read
 * back through extractAnswers, so a fault in that walk can also fail the TTL and zero-address
 * tests. In the 12-byte header, bytes 0-1 hold the ID, 2-3 the flags, 4-5 the question count, 6-7
 * the answer count and 10-11 the additional count; the first question starts at offset 12.
 */
#include "dnsproxy/DNSMessage.h"

#include <gtest/gtest.h>

#include "DnsMessageBuilder.h"
#include "support/DnsTestClient.h"

namespace ferrow::dnsproxy {
namespace {

using test::countAt;
using test::DnsMessageBuilder;
using test::makeQuery;
using test::pointerTo12;
using Bytes = std::vector<uint8_t>;

// Joins the labels with dots, so the text has count * length + count - 1 characters: labels(127,
// 1) gives 127 + 126 = 253, and labels(128, 1) gives 255.
std::string labels(size_t count, size_t length) {
    std::string name;
    for (size_t i = 0; i < count; ++i) name += (i ? "." : "") + std::string(length, 'a');
    return name;
}

// A name of exactly `chars` characters in labels of at most 63.
std::string nameOfLength(size_t chars) {
    std::string name;
    while (name.size() < chars) {
        if (!name.empty()) name += '.';
        // The dot is already counted here. For 253 characters, three labels of 63 with their dots
        // make 192, which leaves 61 for the last label.
        size_t room = chars - name.size();
        name += std::string(std::min<size_t>(63, room), 'b');
    }
    return name;
}

// One packet and what parseQuery should report for it. An empty error stands for no
// validationError at all, and a domain of "unknown" is expected where the packet is refused before
// a whole name was read.
struct ParseCase {
    const char* label;
    Bytes query;
    bool valid;
    std::string error;
    std::string domain;
};

TEST(DNSMessageTest, ParseQueryChecksInOrder) {
    Bytes headerOnly(12, 0);
    // The name at offset 12 is the pointer C0 0C, which leads back to offset 12 itself.
    Bytes pointer = {0x12, 0x34, 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xC0, 0x0C, 0, 1, 0, 1};
    Bytes dotInLabel = {0x12, 0x34, 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0, 3, 'a', '.', 'b', 0, 0, 1, 0, 1};
    Bytes nulInLabel = {0x12, 0x34, 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0, 3, 'a', 0, 'b', 0, 0, 1, 0, 1};
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte.
    Bytes badUtf8 = {0x12, 0x34, 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0xC3, 0x28, 0, 0, 1, 0, 1};
    Bytes longLabel = makeQuery("x", 1);
    // Offset 12 holds the length byte of the first label. 64 is one above the limit, and its top
    // bits are 01, so it can't be taken for a pointer either.
    longLabel[12] = 64;
    // The length byte 9 at offset 12 claims bytes 13 to 21, but the packet ends after 15 bytes.
    Bytes pastEnd = {0x12, 0x34, 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0, 9, 'a', 'b'};
    Bytes response = makeQuery("example.com", 1);
    response[2] |= 0x80;
    Bytes tooLarge(4097, 0);
    Bytes maxSize = makeQuery("example.com", 1);
    // Zero bytes pad a good query up to the size limit, so this case also shows that data behind
    // the question is tolerated.
    maxSize.resize(4096, 0);

    std::vector<ParseCase> cases = {
        {"five bytes", Bytes(5, 0), false, "Packet too small: 5 bytes (min: 12)", "unknown"},
        {"header only", headerOnly, false, "Packet truncated: missing query type/class", ""},
        {"too large", tooLarge, false, "Packet too large: 4097 bytes (max: 4096)", "unknown"},
        {"4096 bytes", maxSize, true, "", "example.com"},
        {"response", response, false, "Not a query packet (QR bit set)", "unknown"},
        {"pointer", pointer, false, "Compression pointer in question section", "unknown"},
        {"label 64", longLabel, false, "Label too long: 64 bytes (max: 63)", "unknown"},
        {"past end", pastEnd, false, "Label extends beyond packet: offset=13, length=9, size=15", "unknown"},
        {"dot in label", dotInLabel, false, "Invalid character in domain label at offset 13", "unknown"},
        {"NUL in label", nulInLabel, false, "Invalid character in domain label at offset 13", "unknown"},
        {"bad UTF-8", badUtf8, false, "Invalid UTF-8 in domain label at offset 13", "unknown"},
        {"root", makeQuery("", 2), true, "", ""},
        {"mixed case kept", makeQuery("WwW.Example.COM", 28), true, "", "WwW.Example.COM"},
        {"253 characters", makeQuery(nameOfLength(253), 1), true, "", nameOfLength(253)},
        {"254 characters", makeQuery(nameOfLength(254), 1), false, "Domain name too long: 254 chars (max: 253)",
         "unknown"},
        {"127 one-letter labels", makeQuery(labels(127, 1), 1), true, "", labels(127, 1)},
        {"128 one-letter labels", makeQuery(labels(128, 1), 1), false, "Domain name too long: 255 chars (max: 253)",
         "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto info = DNSMessage::parseQuery(c.query);
        EXPECT_EQ(info.isValid, c.valid);
        EXPECT_EQ(info.validationError.value_or(""), c.error);
        EXPECT_EQ(info.domain, c.domain);
        // The size is expected for refused packets too, including those with "unknown" as their
        // domain.
        EXPECT_EQ(info.rawSize, c.query.size());
    }
}

TEST(DNSMessageTest, ParseQueryReadsTypeClassAndHeader) {
    auto info = DNSMessage::parseQuery(makeQuery("mail.example.org", 15, 0xBEEF, 1232, 3));
    ASSERT_TRUE(info.isValid);
    EXPECT_EQ(info.typeValue, 15);
    EXPECT_EQ(info.type, "MX");
    EXPECT_EQ(info.queryClass, 3);
    EXPECT_EQ(info.transactionID, 0xBEEF);
    EXPECT_EQ(info.flags, 0x0100);
    // Header 12, then the name: mail takes 5 bytes, example 8, org 4 and the closing zero 1, which
    // makes 18. Type and class add 4. The EDNS record behind the question is not part of it.
    EXPECT_EQ(info.questionEnd, 12u + 18 + 4);
}

TEST(DNSMessageTest, TypeNames) {
    // 99 stands for the types without a name of their own here, which come out as TYPE plus the
    // number.
    std::vector<std::pair<uint16_t, std::string>> names = {{1, "A"},     {2, "NS"},   {5, "CNAME"}, {6, "SOA"},
                                                           {12, "PTR"},  {15, "MX"},  {16, "TXT"},  {28, "AAAA"},
                                                           {33, "SRV"},  {65, "HTTPS"}, {99, "TYPE99"}};
    for (const auto& [value, name] : names) EXPECT_EQ(DNSMessage::typeName(value), name);
}

TEST(DNSMessageTest, ResponsePacketsAreRecognised) {
    // The response bit sits in the third byte, so two bytes are too short to be called a response.
    EXPECT_FALSE(DNSMessage::isResponsePacket(Bytes{0x00, 0x01}));
    EXPECT_TRUE(DNSMessage::isResponsePacket(Bytes{0x00, 0x01, 0x80}));
    EXPECT_FALSE(DNSMessage::isResponsePacket(makeQuery("a.b", 1)));
}

// The first two bytes are echoed as the ID, so a single byte gets no answer. The flags are not
// copied: the request has zeros there, yet the answer carries 81 81, which is response, recursion
// desired, recursion available and code 1. All four counts are zero.
TEST(DNSMessageTest, FormatErrorIsTwelveBytes) {
    EXPECT_FALSE(DNSMessage::buildFormErrResponse(Bytes{0x01}));
    auto answer = DNSMessage::buildFormErrResponse(Bytes{0xAB, 0xCD, 0, 0, 0});
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (Bytes{0xAB, 0xCD, 0x81, 0x81, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(DNSMessageTest, ErrorAnswersCarryTheFirstQuestionOnly) {
    auto plain = makeQuery("blocked.example", 1, 0x4242);
    auto withEdns = makeQuery("blocked.example", 1, 0x4242, 1232);
    // The question count becomes 2 and the question bytes from offset 12 on are appended once
    // more, so the packet really holds both.
    auto twoQuestions = plain;
    twoQuestions[5] = 2;
    twoQuestions.insert(twoQuestions.end(), plain.begin() + 12, plain.end());

    // low is the expected fourth header byte: 0x80 for recursion available plus the response code,
    // so 0x83 means code 3.
    struct Case {
        const char* label;
        std::optional<Bytes> (*build)(DNSMessage::View);
        uint8_t low;
    };
    std::vector<Case> builders = {{"nxdomain", DNSMessage::buildNXDomainResponse, 0x83},
                                  {"servfail", DNSMessage::buildServFailResponse, 0x82},
                                  {"refused", DNSMessage::buildRefusedResponse, 0x85}};
    for (const auto& b : builders) {
        for (const auto& query : {plain, withEdns, twoQuestions}) {
            SCOPED_TRACE(b.label);
            auto answer = b.build(query);
            ASSERT_TRUE(answer);
            // All three inputs must give the same bytes: the plain query with new flags. The EDNS
            // record and the second question are therefore dropped, and the counts at offsets 4
            // and 10 have to agree with that.
            Bytes expected(plain.begin(), plain.end());
            expected[2] = 0x81;
            expected[3] = b.low;
            EXPECT_EQ(*answer, expected);
            EXPECT_EQ(countAt(*answer, 4), 1);
            EXPECT_EQ(countAt(*answer, 10), 0);
        }
    }
    // Eleven bytes are one short of a header, so there is nothing to build an answer from.
    EXPECT_FALSE(DNSMessage::buildNXDomainResponse(Bytes(11, 0)));
}

TEST(DNSMessageTest, ZeroAddressAnswersOnlyForAddressTypes) {
    struct Case {
        uint16_t type;
        uint16_t answers;
        Bytes rdata;
    };
    // A and AAAA get one record of 4 or 16 zero bytes. The other types get a successful answer
    // with no records, which tells the client that the name has no such data.
    std::vector<Case> cases = {{1, 1, Bytes(4, 0)}, {28, 1, Bytes(16, 0)}, {15, 0, {}}, {65, 0, {}}, {16, 0, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto query = makeQuery("blocked.example", c.type, 0x0102, 1232);
        auto answer = DNSMessage::buildZeroIPResponse(query, 42);
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)[2], 0x81);
        EXPECT_EQ((*answer)[3], 0x80);
        EXPECT_EQ(countAt(*answer, 4), 1);
        EXPECT_EQ(countAt(*answer, 6), c.answers);
        EXPECT_EQ(countAt(*answer, 10), 0);
        auto questionEnd = *DNSMessage::questionEnd(query);
        // Without a record the answer ends right after the question, so the query's EDNS record is
        // not carried over.
        if (c.answers == 0) {
            EXPECT_EQ(answer->size(), questionEnd);
            continue;
        }
        auto walk = DNSMessage::extractAnswers(*answer);
        ASSERT_EQ(walk.addresses.size(), 1u);
        EXPECT_EQ(walk.addresses[0], c.type == 1 ? "0.0.0.0" : "0:0:0:0:0:0:0:0");
        EXPECT_EQ(walk.ttls[0], 42u);
        // The 12 bytes are the owner pointer 2, type 2, class 2, TTL 4 and data length 2. An A
        // answer therefore adds 16 bytes to the question and an AAAA answer 28.
        EXPECT_EQ(answer->size(), questionEnd + 12 + c.rdata.size());
    }
}

TEST(DNSMessageTest, SkipNameStopsAtPointerAfterLabels) {
    Bytes m = {3, 'w', 'w', 'w', 0xC0, 0x0C, 0xFF};
    // A pointer ends the name and is stepped over, not followed: 1 + 3 bytes for the label and 2
    // for the pointer give 6. The refused inputs below are a length of 64, a label running past
    // the end and a pointer missing its second byte.
    EXPECT_EQ(DNSMessage::skipName(m, 0), 6u);
    EXPECT_EQ(DNSMessage::skipName(Bytes{0}, 0), 1u);
    EXPECT_FALSE(DNSMessage::skipName(Bytes{64, 'a'}, 0));
    EXPECT_FALSE(DNSMessage::skipName(Bytes{3, 'a', 'b'}, 0));
    EXPECT_FALSE(DNSMessage::skipName(Bytes{0xC0}, 0));
}

TEST(DNSMessageTest, TtlRewritingFollowsEveryRecordLayout) {
    auto query = makeQuery("www.example.com", 1);
    // Owner "03 www C0 0C" (labels then a pointer), a plain pointer, then a full name.
    Bytes labelsThenPointer = {3, 'w', 'w', 'w', 0xC0, 0x0C};
    Bytes full = {3, 'w', 'w', 'w', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0};
    // The owners take 6, 2 and 17 bytes, so the TTL sits at a different distance from the start of
    // each record. A fixed offset would overwrite other fields.
    auto response = DnsMessageBuilder::responseTo(query)
                        .answer(labelsThenPointer, 1, 7200, {10, 0, 0, 1})
                        .answer(pointerTo12, 1, 100, {10, 0, 0, 2})
                        .answer(full, 1, 9000, {10, 0, 0, 3})
                        .bytes;
    auto capped = response;
    // A cap lowers and never raises: 7200 and 9000 become 300, while 100 stays. The addresses are
    // compared as well, to show that the bytes around the TTLs survive.
    DNSMessage::capAnswerTTLs(capped, 300);
    auto walk = DNSMessage::extractAnswers(capped);
    EXPECT_EQ(walk.addresses, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(walk.ttls, (std::vector<uint32_t>{300, 100, 300}));
    EXPECT_EQ(capped.size(), response.size());

    DNSMessage::setAnswerTTLs(capped, 0);
    walk = DNSMessage::extractAnswers(capped);
    EXPECT_EQ(walk.addresses, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(walk.ttls, (std::vector<uint32_t>{0, 0, 0}));
}

TEST(DNSMessageTest, AnswerWalkCoversAllRecordsWithinTheMessage) {
    auto query = makeQuery("many.example", 1);
    auto builder = DnsMessageBuilder::responseTo(query);
    for (uint8_t i = 0; i < 12; ++i) builder.answer(pointerTo12, 1, 60, {192, 0, 2, i});
    // The alias is the label next followed by a pointer to offset 12, so decoding it needs the
    // whole message and not just the record data. It counts towards answerCount but not towards
    // the addresses.
    builder.answer(pointerTo12, 5, 60, {4, 'n', 'e', 'x', 't', 0xC0, 0x0C});
    auto walk = DNSMessage::extractAnswers(builder.bytes);
    EXPECT_EQ(walk.addresses.size(), 12u);
    EXPECT_EQ(walk.answerCount, 13);
    EXPECT_EQ(walk.cnames, (std::vector<std::string>{"next.many.example"}));

    // A count larger than the records present stops at the end of the data.
    auto lying = builder.bytes;
    // This is the high byte of the answer count, so 13 turns into 0xFF0D, or 65293. Both the walk
    // and the TTL rewrite have to stop at the end of the data and must not grow the packet.
    lying[6] = 0xFF;
    EXPECT_EQ(DNSMessage::extractAnswers(lying).addresses.size(), 12u);
    DNSMessage::setAnswerTTLs(lying, 0);
    EXPECT_EQ(lying.size(), builder.bytes.size());
}

TEST(DNSMessageTest, AaaaAddressText) {
    auto query = makeQuery("six.example", 28);
    Bytes address = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    auto response = DnsMessageBuilder::responseTo(query).answer(pointerTo12, 28, 60, address).bytes;
    // Groups lose their leading zeros, but runs of zero groups are written out and not shortened
    // to "::".
    EXPECT_EQ(DNSMessage::extractAnswers(response).addresses, (std::vector<std::string>{"2001:db8:0:0:0:0:0:1"}));
}

TEST(DNSMessageTest, DecodeNameRefusesForwardAndDeepPointers) {
    // A pointer has to lead to an earlier offset. This one points at itself, while the chain below
    // starts at 3, reads b and jumps back to a at 0.
    Bytes forward = {0xC0, 0x00};
    EXPECT_EQ(DNSMessage::decodeName(forward, 0), "");
    Bytes chain = {1, 'a', 0, 1, 'b', 0xC0, 0x00};
    EXPECT_EQ(DNSMessage::decodeName(chain, 3), "b.a");
}

// "a" at 0, then pointers each to the one before: the last is `pointers` deep.
Bytes pointerChain(int pointers) {
    Bytes bytes = {1, 'a', 0};
    size_t previous = 0;
    for (int i = 0; i < pointers; ++i) {
        size_t here = bytes.size();
        // A pointer is two bytes: the marker 0xC0 with the high bits of the offset, then the low
        // eight bits. Two pointers give 1 a 0, C0 00, C0 03, so a reader starting at the last one
        // makes two jumps to reach the label.
        bytes.push_back(static_cast<uint8_t>(0xC0 | (previous >> 8)));
        bytes.push_back(static_cast<uint8_t>(previous));
        previous = here;
    }
    return bytes;
}

TEST(DNSMessageTest, DecodeNameSaysWhyANameWasCutShort) {
    using Kind = DNSMessage::NameProblem::Kind;
    // name is the part decoded before the stop, so a problem can come with a name that is not
    // empty.
    struct Case {
        const char* label;
        Bytes message;
        size_t offset;
        std::string name;
        Kind kind;
        std::string text;
    };
    // Lengths 65 and 191 have the top bits 01 and 10, which mark neither a label nor a pointer.
    // Nine jumps are allowed and the tenth is refused on arrival at offset 0. Running off the end
    // of the data also cuts a name short but reports no problem.
    const Case cases[] = {
        {"pointer to itself", {0xC0, 0x00}, 0, "", Kind::forwardPointer, "Forward compression pointer at offset 0 -> 0"},
        {"pointer ahead after a label", {1, 'x', 0xC0, 0x05, 0, 1, 'y', 0}, 0, "x", Kind::forwardPointer,
         "Forward compression pointer at offset 2 -> 5"},
        {"label length 65", {1, 'a', 0x41, 'b', 0}, 0, "a", Kind::invalidLabelLength,
         "Invalid label length 65 at offset 2"},
        {"label length 191", {0xBF, 0}, 0, "", Kind::invalidLabelLength, "Invalid label length 191 at offset 0"},
        {"ten pointers deep", pointerChain(10), pointerChain(10).size() - 2, "", Kind::depthExceeded,
         "Compression pointer depth exceeded at offset 0"},
        {"nine pointers deep", pointerChain(9), pointerChain(9).size() - 2, "a", Kind::none, ""},
        {"backward pointer", {1, 'a', 0, 1, 'b', 0xC0, 0x00}, 3, "b.a", Kind::none, ""},
        {"label past the end ends quietly", {1, 'a', 9, 'b'}, 0, "a", Kind::none, ""},
        {"offset past the end", {0}, 4, "", Kind::none, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DNSMessage::NameProblem problem;
        EXPECT_EQ(DNSMessage::decodeName(c.message, c.offset, 0, &problem), c.name);
        EXPECT_EQ(problem.kind, c.kind);
        EXPECT_EQ(static_cast<bool>(problem), c.kind != Kind::none);
        EXPECT_EQ(problem.text(), c.text);
    }
}

TEST(DNSMessageTest, AnswerWalkKeepsTheFirstAliasThatCouldNotBeDecoded) {
    auto query = makeQuery("alias.example", 1);
    auto builder = DnsMessageBuilder::responseTo(query);
    builder.answer(pointerTo12, 5, 60, {4, 'g', 'o', 'o', 'd', 0xC0, 0x0C});
    // The reported offset counts from the start of the message. The next record begins at the
    // current size, and its data, here the bad pointer, follows 12 bytes later.
    const size_t firstBad = builder.bytes.size() + 12;  // owner pointer and the fixed fields
    builder.answer(pointerTo12, 5, 60, {0xC0, 0xFF});
    // 0x50 is an invalid label length of 80. This second problem must not replace the first one,
    // and both bad aliases keep their places in cnames as empty strings while the walk goes on to
    // the address.
    builder.answer(pointerTo12, 5, 60, {0x50, 'x'});
    builder.answer(pointerTo12, 1, 60, {192, 0, 2, 7});
    auto walk = DNSMessage::extractAnswers(builder.bytes);
    EXPECT_EQ(walk.cnames, (std::vector<std::string>{"good.alias.example", "", ""}));
    EXPECT_EQ(walk.addresses, (std::vector<std::string>{"192.0.2.7"}));
    EXPECT_EQ(walk.nameProblem.text(), "Forward compression pointer at offset " + std::to_string(firstBad) + " -> 255");

    auto clean = DnsMessageBuilder::responseTo(query).answer(pointerTo12, 5, 60, {1, 'c', 0xC0, 0x0C}).bytes;
    EXPECT_FALSE(DNSMessage::extractAnswers(clean).nameProblem);
}

TEST(DNSMessageTest, UpstreamAnswersMustMatchTheQuery) {
    auto query = makeQuery("www.Example.com", 1, 0x7777);
    auto good = DnsMessageBuilder::responseTo(query).answer(pointerTo12, 1, 60, {1, 2, 3, 4}).bytes;
    auto otherCase = good;
    // Offset 12 is the length byte of www, so 13 is its first letter. Names match without regard
    // to case, which is why this variant is still accepted.
    otherCase[13] = 'W';
    auto notResponse = good;
    notResponse[2] &= 0x7F;
    auto otherId = good;
    otherId[1] ^= 1;
    auto otherName = good;
    otherName[14] = 'x';
    auto otherType = good;
    // The name takes 4 + 8 + 4 + 1 = 17 bytes, so the type starts at 12 + 17 and the extra 1 picks
    // its low byte. 28 turns the A question into AAAA.
    otherType[12 + 17 + 1] = 28;
    auto noQuestion = good;
    noQuestion[5] = 0;

    EXPECT_TRUE(DNSMessage::answersQuery(query, good));
    EXPECT_TRUE(DNSMessage::answersQuery(query, otherCase));
    EXPECT_FALSE(DNSMessage::answersQuery(query, Bytes(good.begin(), good.begin() + 11)));
    EXPECT_FALSE(DNSMessage::answersQuery(query, notResponse));
    EXPECT_FALSE(DNSMessage::answersQuery(query, otherId));
    EXPECT_FALSE(DNSMessage::answersQuery(query, otherName));
    EXPECT_FALSE(DNSMessage::answersQuery(query, otherType));
    EXPECT_FALSE(DNSMessage::answersQuery(query, noQuestion));
}

TEST(DNSMessageTest, ValidAndCacheableResponses) {
    auto query = makeQuery("a.example", 1);
    // Builds an answer with no records and a chosen response code; 0x02 in the third byte is the
    // truncation bit.
    auto response = [&](uint8_t rcode, bool tc) {
        auto r = DnsMessageBuilder::responseTo(query, rcode).bytes;
        if (tc) r[2] |= 0x02;
        return r;
    };
    EXPECT_TRUE(DNSMessage::isValidResponse(response(0, false)));
    // A valid response may still be an error: code 5 passes and 6 does not. Caching is stricter,
    // taking success and code 3 (no such name) but neither a server failure nor a truncated
    // answer.
    EXPECT_TRUE(DNSMessage::isValidResponse(response(5, false)));
    EXPECT_FALSE(DNSMessage::isValidResponse(response(6, false)));
    EXPECT_FALSE(DNSMessage::isValidResponse(query));
    EXPECT_TRUE(DNSMessage::isCacheableResponse(response(0, false)));
    EXPECT_TRUE(DNSMessage::isCacheableResponse(response(3, false)));
    EXPECT_FALSE(DNSMessage::isCacheableResponse(response(2, false)));
    EXPECT_FALSE(DNSMessage::isCacheableResponse(response(0, true)));
}

TEST(DNSMessageTest, UdpPayloadSizeFromEdns) {
    EXPECT_EQ(DNSMessage::udpPayloadSize(makeQuery("a.example", 1)), 512);
    EXPECT_EQ(DNSMessage::udpPayloadSize(makeQuery("a.example", 1, 1, 1232)), 1232);
    // An advertised size below 512 is raised to 512, which is also the result for a query without
    // EDNS.
    EXPECT_EQ(DNSMessage::udpPayloadSize(makeQuery("a.example", 1, 1, 100)), 512);
    EXPECT_EQ(DNSMessage::udpPayloadSize(Bytes(12, 0)), 512);
}

TEST(DNSMessageTest, TruncatedKeepsHeaderAndQuestion) {
    auto query = makeQuery("big.example", 1);
    auto builder = DnsMessageBuilder::responseTo(query);
    // Forty records of 16 bytes make 640, more than the 512 bytes a client without EDNS accepts.
    for (uint8_t i = 0; i < 40; ++i) builder.answer(pointerTo12, 1, 60, {192, 0, 2, i});
    auto cut = DNSMessage::truncated(builder.bytes);
    // The query has no EDNS record, so its size is just header plus question. The cut answer must
    // still pass answersQuery, or a client could not match it and retry over TCP.
    EXPECT_EQ(cut.size(), query.size());
    EXPECT_TRUE(cut[2] & 0x02);
    EXPECT_EQ(countAt(cut, 4), 1);
    EXPECT_EQ(countAt(cut, 6), 0);
    EXPECT_TRUE(DNSMessage::answersQuery(query, cut));
}

TEST(DNSMessageTest, AdoptQuestionTakesTheAskersCaseAndId) {
    auto first = makeQuery("WWW.example.COM", 1, 0x1111);
    auto cached = DnsMessageBuilder::responseTo(first).answer(pointerTo12, 1, 60, {1, 2, 3, 4}).bytes;
    auto second = makeQuery("www.EXAMPLE.com", 1, 0x2222);
    auto answer = cached;
    // The cached answer takes over the ID and question bytes of the second query, so the asker
    // gets its own spelling back. This works in place because names that differ only in case have
    // equal length.
    ASSERT_TRUE(DNSMessage::adoptQuestion(answer, second));
    EXPECT_EQ(answer[0], 0x22);
    EXPECT_EQ(answer[1], 0x22);
    EXPECT_TRUE(std::equal(second.begin() + 12, second.end(), answer.begin() + 12));
    // This name is as long as the cached one, so it is the differing letters that cause the
    // refusal. A refused call must leave the answer unchanged, ID included.
    auto other = makeQuery("www.example.net", 1, 0x3333);
    auto untouched = cached;
    EXPECT_FALSE(DNSMessage::adoptQuestion(untouched, other));
    EXPECT_EQ(untouched, cached);
}

}  // namespace
}  // namespace ferrow::dnsproxy
