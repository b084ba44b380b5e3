/*
 * Parses DNS messages in wire format and builds or edits replies on raw bytes. parseQuery checks a
 * query and turns its name into text; the build methods make short replies from the query's ID
 * and, where it can be read, its question. The other methods find their place with skipName and
 * the question-end methods, and walkAnswerRecords serves those that read or rewrite answer
 * records. The read and write helpers do no bounds checks, so each caller must first establish
 * that the bytes are there.
 */
#include "dnsproxy/DNSMessage.h"

#include <algorithm>

namespace ferrow::dnsproxy {

namespace {

using View = DNSMessage::View;

// "a.b.c.d" for four address bytes.
std::string ipv4Text(const uint8_t* bytes) {
    char text[16];
    char* out = text;
    for (int i = 0; i < 4; ++i) {
        if (i) *out++ = '.';
        const unsigned value = bytes[i];
        if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
        // The tens digit is needed whenever the value is 10 or more, even if it is zero: 105 gives
        // 1, then 105 / 10 % 10 = 0, then 5.
        if (value >= 10) *out++ = static_cast<char>('0' + value / 10 % 10);
        *out++ = static_cast<char>('0' + value % 10);
    }
    return std::string(text, out);
}

// Lower-case hexadecimal without leading zeros.
void appendHex(std::string& text, uint16_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const unsigned digit = (value >> shift) & 0xF;
        // Zeros are dropped until the first other digit, except in the last place: 0x0db8 gives
        // "db8" and 0 gives "0".
        if (digit == 0 && !started && shift > 0) continue;
        started = true;
        text.push_back(digits[digit]);
    }
}
using Bytes = DNSMessage::Bytes;

// Big-endian, as DNS numbers are on the wire; at + 1 must lie within the data.
uint16_t read16(View data, size_t at) { return static_cast<uint16_t>((data[at] << 8) | data[at + 1]); }

uint32_t read32(View data, size_t at) {
    return (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8) |
           uint32_t(data[at + 3]);
}

void write32(Bytes& data, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) data[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void append16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void append32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (24 - 8 * i)));
}

bool isValidUtf8(View bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the length and the first bits, and each following byte adds six: C3
        // A9 starts with 3 and ends as 3 * 64 + 0x29 = 0xE9.
        size_t length;
        uint32_t cp;
        if ((b & 0xE0) == 0xC0) {
            length = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + length > bytes.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (bytes[i + k] & 0x3F);
        }
        // Smallest code point for each length, indexed by it. It refuses overlong forms such as C0
        // 80, which decodes to 0 in two bytes; surrogates and values above 0x10FFFF are refused as
        // well.
        static constexpr uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

uint8_t asciiLower(uint8_t b) { return (b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b + 32) : b; }

bool equalIgnoringCase(View a, View b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

// Works on a copy of the info, so the fields read before the problem stay in the result.
DNSQueryInfo invalid(DNSQueryInfo info, std::string message) {
    info.isValid = false;
    info.validationError = std::move(message);
    return info;
}

}  // namespace

std::string DNSMessage::typeName(uint16_t type) {
    switch (type) {
        case 1: return "A";
        case 2: return "NS";
        case 5: return "CNAME";
        case 6: return "SOA";
        case 12: return "PTR";
        case 15: return "MX";
        case 16: return "TXT";
        case 28: return "AAAA";
        case 33: return "SRV";
        case 65: return "HTTPS";
        // A type without a name here keeps its number: 257 gives "TYPE257".
        default: return "TYPE" + std::to_string(type);
    }
}

// The QR flag is the top bit of the third byte, so three bytes are enough to decide.
bool DNSMessage::isResponsePacket(View message) { return message.size() >= 3 && (message[2] & 0x80) != 0; }

DNSQueryInfo DNSMessage::parseQuery(View query) {
    DNSQueryInfo info;
    info.rawSize = query.size();
    if (query.size() < headerSize) {
        return invalid(info, "Packet too small: " + std::to_string(query.size()) + " bytes (min: 12)");
    }
    if (query.size() > maxQuerySize) {
        return invalid(info, "Packet too large: " + std::to_string(query.size()) + " bytes (max: 4096)");
    }
    info.transactionID = read16(query, 0);
    info.flags = read16(query, 2);
    if (query[2] & 0x80) return invalid(info, "Not a query packet (QR bit set)");

    std::string domain;
    size_t offset = headerSize;
    size_t total = 0;  // wire length of the labels so far, without the final zero byte
    while (offset < query.size()) {
        uint8_t length = query[offset];
        if (length == 0) {
            ++offset;
            break;
        }
        if (length >= 192) return invalid(info, "Compression pointer in question section");
        if (length >= 64) {
            return invalid(info, "Label too long: " + std::to_string(length) + " bytes (max: 63)");
        }
        size_t start = offset + 1;
        // Tested before the label is cut out, because subspan requires the range to lie within the
        // packet.
        if (start + length > query.size()) {
            return invalid(info, "Label extends beyond packet: offset=" + std::to_string(start) +
                                     ", length=" + std::to_string(length) + ", size=" + std::to_string(query.size()));
        }
        // Each label counts with its length byte. For "a.bc" the total is 2 + 3 = 5: one more for
        // the final zero gives the wire length 6, one less gives the 4 characters of the text.
        total += length + 1;
        if (total + 1 > maxNameWireLength) {
            return invalid(info, "Domain name too long: " + std::to_string(total - 1) + " chars (max: 253)");
        }
        auto label = query.subspan(start, length);
        // A dot inside a label would read the same as a label boundary in the joined text, so two
        // different names could give one domain string.
        if (std::any_of(label.begin(), label.end(), [](uint8_t b) { return b == '.' || b == 0; })) {
            return invalid(info, "Invalid character in domain label at offset " + std::to_string(start));
        }
        if (!isValidUtf8(label)) {
            return invalid(info, "Invalid UTF-8 in domain label at offset " + std::to_string(start));
        }
        if (!domain.empty()) domain.push_back('.');
        domain.append(label.begin(), label.end());
        offset = start + length;
    }
    info.domain = domain;
    // Also catches a name without its final zero byte: the loop then stops with offset at the
    // packet's end, where four more bytes cannot follow. A lone zero byte is the root name and
    // gives an empty domain.
    if (query.size() < offset + 4) return invalid(info, "Packet truncated: missing query type/class");
    info.typeValue = read16(query, offset);
    info.queryClass = read16(query, offset + 2);
    info.type = typeName(info.typeValue);
    info.questionEnd = offset + 4;
    info.isValid = true;
    info.validationError.reset();
    return info;
}

std::optional<Bytes> DNSMessage::buildFormErrResponse(View query) {
    // The ID is all that is taken from the query, so a packet shorter than a header can still be
    // answered.
    if (query.size() < 2) return std::nullopt;
    Bytes answer(headerSize, 0);
    answer[0] = query[0];
    answer[1] = query[1];
    // QR and RD here, then RA with response code 1 (FORMERR) in the next byte.
    answer[2] = 0x81;
    answer[3] = 0x81;
    return answer;
}

std::optional<Bytes> DNSMessage::buildNotImpResponse(View query) {
    if (query.size() < headerSize) return std::nullopt;
    Bytes answer(headerSize, 0);
    answer[0] = query[0];
    answer[1] = query[1];
    answer[2] = static_cast<uint8_t>(0x80 | (query[2] & 0x79));  // QR, the opcode and RD as asked
    // RA with response code 4 (NOTIMP).
    answer[3] = 0x84;
    return answer;
}

std::optional<Bytes> DNSMessage::buildErrorResponse(View query, uint8_t flagsLowByte) {
    if (query.size() < headerSize) return std::nullopt;
    Bytes answer(query.begin(), query.begin() + headerSize);
    // Sets QR and RD and clears the opcode and the other flags; the caller's low byte carries RA
    // and the response code, for example 0x82 for RA with SERVFAIL.
    answer[2] = 0x81;
    answer[3] = flagsLowByte;
    // The query's record counts must not remain, since at most the question is copied. The
    // question count is set again below if there is one to copy.
    std::fill(answer.begin() + 4, answer.end(), 0);
    if (auto end = questionEnd(query)) {
        answer[5] = 1;
        answer.insert(answer.end(), query.begin() + headerSize, query.begin() + static_cast<std::ptrdiff_t>(*end));
    }
    return answer;
}

std::optional<Bytes> DNSMessage::buildZeroIPResponse(View query, uint32_t ttl) {
    if (query.size() < headerSize) return std::nullopt;
    auto end = questionEnd(query);
    Bytes answer = {query[0], query[1], 0x81, 0x80, 0, 0, 0, 0, 0, 0, 0, 0};
    if (!end) return answer;  // no question to answer
    answer[5] = 1;
    answer.insert(answer.end(), query.begin() + headerSize, query.begin() + static_cast<std::ptrdiff_t>(*end));
    // The end of the question lies behind type and class, two bytes each, so the type starts four
    // bytes before it.
    uint16_t type = read16(query, *end - 4);
    if (type != 1 && type != 28) return answer;  // no data for other types
    answer[7] = 1;
    // A compression pointer to offset 12, where the question's name starts right after the header;
    // the name need not be repeated.
    append16(answer, 0xC00C);
    append16(answer, type);
    append16(answer, 1);
    append32(answer, ttl);
    uint16_t length = type == 28 ? 16 : 4;
    append16(answer, length);
    answer.insert(answer.end(), length, 0);
    return answer;
}

std::optional<size_t> DNSMessage::skipName(View message, size_t pos) {
    while (pos < message.size()) {
        uint8_t length = message[pos];
        if (length == 0) return pos + 1;
        // A pointer takes two bytes and ends the name, so it is stepped over without being
        // followed.
        if (length >= 192) {
            if (pos + 2 > message.size()) return std::nullopt;
            return pos + 2;
        }
        // Length bytes from 64 to 191 are neither a plain label nor a pointer.
        if (length >= 64) return std::nullopt;
        pos += size_t(length) + 1;
    }
    return std::nullopt;
}

std::optional<size_t> DNSMessage::questionEnd(View message) {
    if (message.size() <= headerSize) return std::nullopt;
    auto nameEnd = skipName(message, headerSize);
    if (!nameEnd || *nameEnd + 4 > message.size()) return std::nullopt;
    // For the name a.b the bytes 1 a 1 b 0 run from 12 to 16, the name ends at 17 and the question
    // at 21. The question count is not looked at here.
    return *nameEnd + 4;
}

std::optional<size_t> DNSMessage::questionsEnd(View message) {
    if (message.size() < headerSize) return std::nullopt;
    size_t pos = headerSize;
    // Follows the count in the header, unlike questionEnd; a count of 0 gives the end of the
    // header.
    for (uint16_t i = 0, count = read16(message, 4); i < count; ++i) {
        auto nameEnd = skipName(message, pos);
        if (!nameEnd || *nameEnd + 4 > message.size()) return std::nullopt;
        pos = *nameEnd + 4;
    }
    return pos;
}

uint16_t DNSMessage::queryType(View query) {
    auto end = questionEnd(query);
    // Without a readable question the type is taken as A (1).
    return end ? read16(query, *end - 4) : 1;
}

bool DNSMessage::isValidResponse(View response) {
    // Accepts response codes up to 5 (REFUSED), so an error answer can still be a valid response.
    return response.size() >= headerSize && response.size() <= maxValidResponseSize && (response[2] & 0x80) &&
           (response[3] & 0x0F) <= 5;
}

bool DNSMessage::isCacheableResponse(View response) {
    if (response.size() < 4) return false;
    uint8_t code = response[3] & 0x0F;
    bool truncatedFlag = (response[2] & 0x02) != 0;
    // Code 3 is NXDOMAIN, which is a result about the name; a truncated answer is left out because
    // it lacks data.
    return (code == 0 || code == 3) && !truncatedFlag;
}

bool DNSMessage::answersQuery(View query, View answer) {
    if (answer.size() < headerSize || query.size() < headerSize) return false;
    if (!(answer[2] & 0x80)) return false;
    if (answer[0] != query[0] || answer[1] != query[1]) return false;
    auto queryEnd = questionEnd(query);
    // questionEnd goes by the bytes alone, so an answer that declares no question has to be
    // refused by its count.
    if (!queryEnd || read16(answer, 4) == 0) return false;
    size_t length = *queryEnd - headerSize;
    if (answer.size() < headerSize + length) return false;
    // DNS names are equal regardless of ASCII letter case, so an answer that spells the name in
    // other case still matches.
    return equalIgnoringCase(query.subspan(headerSize, length), answer.subspan(headerSize, length)) &&
           questionEnd(answer) == queryEnd;
}

// Calls visit with the end of each answer's name; from there the type is at +0, the class at +2,
// the TTL at +4, the data length at +8 and the data at +10. The first record that does not fit
// ends the walk, but those before it have been visited. The whole record is checked first, so
// visit may read its data.
template <typename Visit>
void DNSMessage::walkAnswerRecords(View response, Visit visit) {
    if (response.size() <= headerSize) return;
    uint16_t count = read16(response, 6);
    auto start = questionsEnd(response);
    if (!start) return;
    size_t pos = *start;
    for (uint16_t i = 0; i < count; ++i) {
        auto nameEnd = skipName(response, pos);
        if (!nameEnd || *nameEnd + 10 > response.size()) return;
        uint16_t dataLength = read16(response, *nameEnd + 8);
        size_t next = *nameEnd + 10 + dataLength;
        if (next > response.size()) return;
        visit(*nameEnd);
        pos = next;
    }
}

void DNSMessage::capAnswerTTLs(Bytes& response, uint32_t maxTTL) {
    walkAnswerRecords(response, [&](size_t nameEnd) {
        // Writes into the buffer being walked. That works because a TTL keeps its four bytes: no
        // length changes and the view stays valid.
        if (read32(response, nameEnd + 4) > maxTTL) write32(response, nameEnd + 4, maxTTL);
    });
}

void DNSMessage::setAnswerTTLs(Bytes& response, uint32_t ttl) {
    walkAnswerRecords(response, [&](size_t nameEnd) { write32(response, nameEnd + 4, ttl); });
}

std::optional<uint32_t> DNSMessage::firstAnswerTTL(View response) {
    std::optional<uint32_t> ttl;
    walkAnswerRecords(response, [&](size_t nameEnd) {
        // The walk goes on to the end, but only the first record sets the value; without a
        // complete answer record the result is empty.
        if (!ttl) ttl = read32(response, nameEnd + 4);
    });
    return ttl;
}

DNSMessage::Answers DNSMessage::extractAnswers(View response) {
    Answers result;
    result.size = response.size();
    // With no byte after the header, only the size is filled in.
    if (response.size() < headerSize + 1) return result;
    result.responseCode = response[3] & 0x0F;
    result.answerCount = read16(response, 6);
    walkAnswerRecords(response, [&](size_t nameEnd) {
        uint16_t type = read16(response, nameEnd);
        uint32_t ttl = read32(response, nameEnd + 4);
        uint16_t length = read16(response, nameEnd + 8);
        size_t data = nameEnd + 10;
        // The data length must fit the type, as the address is read at a fixed size. Each address
        // gets one TTL at the same position in ttls; CNAME records add none.
        if (type == 1 && length == 4) {
            result.addresses.push_back(ipv4Text(response.data() + data));
            result.ttls.push_back(ttl);
        } else if (type == 28 && length == 16) {
            std::string text;
            // Eight groups of up to four digits and seven colons make 39. Runs of zero groups are
            // written out, as in 2001:db8:0:0:0:0:0:1.
            text.reserve(39);
            for (size_t g = 0; g < 8; ++g) {
                if (g) text.push_back(':');
                appendHex(text, read16(response, data + 2 * g));
            }
            result.addresses.push_back(std::move(text));
            result.ttls.push_back(ttl);
        } else if (type == 5) {
            result.cnames.push_back(decodeName(response, data, 0, &result.nameProblem));
        }
    });
    return result;
}

std::string DNSMessage::decodeName(View message, size_t offset, int depth, NameProblem* problem) {
    auto note = [problem](NameProblem found) {
        // Keeps the first problem; extractAnswers passes the same object for each CNAME, so later
        // ones do not replace it.
        if (problem && !*problem) *problem = found;
    };
    // Backward pointers alone do not rule out a loop: with label "a" at 12 and a pointer at 14
    // back to 12, decoding reaches 14 again each time. The depth ends it.
    if (depth > 9) {
        note({NameProblem::Kind::depthExceeded, offset});
        return {};
    }
    std::string result;
    auto add = [&](const std::string& label) {
        if (!result.empty()) result.push_back('.');
        result += label;
    };
    while (offset < message.size()) {
        uint8_t length = message[offset];
        if (length == 0) break;
        if (length >= 192) {
            if (offset + 1 >= message.size()) break;
            // The low six bits of the first byte and the whole second one form the offset: C0 0C
            // gives 12.
            size_t target = (size_t(length & 0x3F) << 8) | message[offset + 1];
            if (target >= offset) {  // only backward pointers
                note({NameProblem::Kind::forwardPointer, offset, target});
                break;
            }
            auto rest = decodeName(message, target, depth + 1, problem);
            if (!rest.empty()) add(rest);
            break;
        }
        if (length >= 64) {
            note({NameProblem::Kind::invalidLabelLength, offset, 0, length});
            break;
        }
        if (offset + 1 + length > message.size()) break;
        auto label = message.subspan(offset + 1, length);
        // A label that is not valid UTF-8 is left out of the text, and decoding goes on behind it.
        if (isValidUtf8(label)) add(std::string(label.begin(), label.end()));
        offset += size_t(length) + 1;
    }
    return result;
}

std::string DNSMessage::NameProblem::text() const {
    switch (kind) {
        case Kind::none: return {};
        case Kind::depthExceeded: return "Compression pointer depth exceeded at offset " + std::to_string(offset);
        case Kind::invalidLabelLength:
            return "Invalid label length " + std::to_string(labelLength) + " at offset " + std::to_string(offset);
        case Kind::forwardPointer:
            return "Forward compression pointer at offset " + std::to_string(offset) + " -> " + std::to_string(target);
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::optional<size_t> DNSMessage::optRecord(View message) {
    auto pos = questionsEnd(message);
    if (!pos) return std::nullopt;
    size_t at = *pos;
    // Three 16-bit counts can add up to 196605, so the sum needs 32 bits.
    uint32_t records = uint32_t(read16(message, 6)) + read16(message, 8) + read16(message, 10);
    uint32_t firstAdditional = uint32_t(read16(message, 6)) + read16(message, 8);
    for (uint32_t i = 0; i < records; ++i) {
        auto nameEnd = skipName(message, at);
        if (!nameEnd || *nameEnd + 10 > message.size()) break;
        uint16_t type = read16(message, *nameEnd);
        // An OPT record counts only in the additional section and with the root name, a single
        // zero byte. The position returned is that of its type field, from which the callers count
        // their offsets.
        if (i >= firstAdditional && type == 41 && *nameEnd == at + 1 && message[at] == 0) return nameEnd;
        // This may point past the message; skipName then fails in the next round and the search
        // ends.
        at = *nameEnd + 10 + read16(message, *nameEnd + 8);
    }
    return std::nullopt;
}

uint16_t DNSMessage::udpPayloadSize(View query) {
    auto opt = optRecord(query);
    // OPT carries the sender's payload size in the class field, two bytes after the type. A
    // smaller figure than the classic size is raised to it.
    return opt ? std::max<uint16_t>(classicUdpSize, read16(query, *opt + 2)) : classicUdpSize;
}

bool DNSMessage::dnssecOK(View message) {
    auto opt = optRecord(message);
    return opt && (message[*opt + 6] & 0x80) != 0;  // the top bit of the flags in the TTL field
}

Bytes DNSMessage::truncated(View response) {
    // A response shorter than a header is padded with zeros to full header size by the resize that
    // follows.
    Bytes result(response.begin(), response.begin() + static_cast<std::ptrdiff_t>(std::min(response.size(), headerSize)));
    result.resize(headerSize, 0);
    result[2] |= 0x02;
    // Clears the answer, authority and additional counts, since none of those records are copied;
    // an OPT record goes with them.
    std::fill(result.begin() + 6, result.end(), 0);
    if (auto end = questionsEnd(response)) {
        result.insert(result.end(), response.begin() + headerSize, response.begin() + static_cast<std::ptrdiff_t>(*end));
    } else {
        // No question is copied in this case, so the count must not announce one.
        result[4] = result[5] = 0;
    }
    return result;
}

bool DNSMessage::adoptQuestion(Bytes& answer, View query) {
    auto queryEnd = questionEnd(query);
    // Both questions must end at the same offset, because the copy below overwrites in place.
    if (!queryEnd || answer.size() < *queryEnd || questionEnd(answer) != queryEnd) return false;
    View stored(answer);
    if (!equalIgnoringCase(stored.subspan(headerSize, *queryEnd - headerSize),
                           query.subspan(headerSize, *queryEnd - headerSize))) {
        return false;
    }
    answer[0] = query[0];
    answer[1] = query[1];
    // Brings back the letter case this client used. The length is the same, so compression
    // pointers in the stored answer still hit their targets. A refused answer is left unchanged.
    std::copy(query.begin() + headerSize, query.begin() + static_cast<std::ptrdiff_t>(*queryEnd),
              answer.begin() + headerSize);
    return true;
}

}  // namespace ferrow::dnsproxy
