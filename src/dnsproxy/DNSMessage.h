#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dnsproxy/DNSQueryInfo.h"

namespace ferrow::dnsproxy {

// Byte-level reading and building of DNS messages (RFC 1035, big-endian).
// Every read is bounded by the data; malformed input gives an invalid
// result or nothing, never an exception.
class DNSMessage {
public:
    using Bytes = std::vector<uint8_t>;
    using View = std::span<const uint8_t>;

    static constexpr size_t headerSize = 12;
    static constexpr size_t maxQuerySize = 4096;
    static constexpr size_t maxNameWireLength = 255;
    static constexpr uint16_t classicUdpSize = 512;
    static constexpr size_t maxValidResponseSize = 32767;

    // Why a name was cut short while decoding it; offsets count from the
    // first byte of the message. Plain values: nothing is allocated unless
    // text() is asked for.
    struct NameProblem {
        enum class Kind : uint8_t { none, depthExceeded, invalidLabelLength, forwardPointer };
        Kind kind = Kind::none;
        size_t offset = 0;
        size_t target = 0;       // forwardPointer: where it points
        uint8_t labelLength = 0;  // invalidLabelLength: the length byte
        explicit operator bool() const { return kind != Kind::none; }
        std::string text() const;
    };

    // Result of walking the answer records of a response.
    struct Answers {
        std::vector<std::string> addresses;
        std::vector<uint32_t> ttls;  // one per address
        std::vector<std::string> cnames;
        uint8_t responseCode = 0;
        uint16_t answerCount = 0;
        size_t size = 0;
        // The first alias target that could not be decoded whole.
        NameProblem nameProblem;
    };

    static DNSQueryInfo parseQuery(View query);
    static std::string typeName(uint16_t type);
    // Three bytes or more with the QR bit set: an answer, never to be answered.
    static bool isResponsePacket(View message);
    // Header fields of a message of at least 12 bytes.
    static uint8_t opcode(View message) { return static_cast<uint8_t>((message[2] >> 3) & 0x0F); }
    static uint16_t questionCount(View message) { return static_cast<uint16_t>((message[4] << 8) | message[5]); }
    // The CD bit (checking disabled) of the header.
    static bool checkingDisabled(View message) { return message.size() >= 4 && (message[3] & 0x10) != 0; }
    // The DO bit (DNSSEC OK) of the message's EDNS record; false without one.
    static bool dnssecOK(View message);

    // Header only, response code 1; nothing below 2 bytes.
    static std::optional<Bytes> buildFormErrResponse(View query);
    // Header only with the query's opcode, response code 4; nothing below 12 bytes.
    static std::optional<Bytes> buildNotImpResponse(View query);
    // Header and the first question with QDCOUNT 1; nothing below 12 bytes.
    static std::optional<Bytes> buildErrorResponse(View query, uint8_t flagsLowByte);
    static std::optional<Bytes> buildNXDomainResponse(View query) { return buildErrorResponse(query, 0x83); }
    static std::optional<Bytes> buildServFailResponse(View query) { return buildErrorResponse(query, 0x82); }
    static std::optional<Bytes> buildRefusedResponse(View query) { return buildErrorResponse(query, 0x85); }
    // A gets 0.0.0.0, AAAA gets ::, any other type no error and no answer.
    static std::optional<Bytes> buildZeroIPResponse(View query, uint32_t ttl);

    // End of the name at pos: labels up to a zero byte or a pointer (which
    // ends the name). Nothing for a label length of 64-191 or a name that
    // runs past the data.
    static std::optional<size_t> skipName(View message, size_t pos);
    // End of the first question (name, type, class) from offset 12.
    static std::optional<size_t> questionEnd(View message);
    // End of all QDCOUNT questions.
    static std::optional<size_t> questionsEnd(View message);
    static uint16_t queryType(View query);

    static bool isValidResponse(View response);
    // No error or name error, and not truncated.
    static bool isCacheableResponse(View response);
    // At least a header, QR set, the query's identifier and, case aside, its
    // first question.
    static bool answersQuery(View query, View answer);

    // Rewrite the TTL of every answer record in place.
    static void capAnswerTTLs(Bytes& response, uint32_t maxTTL);
    static void setAnswerTTLs(Bytes& response, uint32_t ttl);
    static std::optional<uint32_t> firstAnswerTTL(View response);

    static Answers extractAnswers(View response);
    // The dotted name at offset (possibly empty). A name cut short by a
    // pointer chain deeper than 9, a label length of 64-191 or a pointer that
    // does not point backwards fills `problem` when it is still empty.
    static std::string decodeName(View message, size_t offset, int depth = 0, NameProblem* problem = nullptr);

    // The client's UDP payload size: its EDNS size, at least 512.
    static uint16_t udpPayloadSize(View query);
    // Header with TC set and the questions, no records.
    static Bytes truncated(View response);
    // Puts the query's identifier and question bytes into a stored answer;
    // false when the questions differ beyond letter case.
    static bool adoptQuestion(Bytes& answer, View query);

private:
    template <typename Visit>
    static void walkAnswerRecords(View response, Visit visit);
    // Offset just past the owner name of the EDNS (OPT) record, if there is one.
    static std::optional<size_t> optRecord(View message);
};

}  // namespace ferrow::dnsproxy
