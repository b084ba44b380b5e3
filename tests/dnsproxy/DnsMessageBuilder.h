/*
 * Builds a DNS response by copying a query and appending records to one byte vector. responseTo
 * turns the header into a response and keeps the question; chained calls to answer then add
 * records, written big-endian through the smaller append methods.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/DnsTestClient.h"

namespace ferrow::test {

// Builds DNS responses byte by byte for the message tests.
struct DnsMessageBuilder {
    std::vector<uint8_t> bytes;

    // The query must hold at least the 12-byte header. Byte 2 keeps only its RD bit, and byte 3 is
    // RA plus rcode, so rcode must stay within 0 to 15.
    static DnsMessageBuilder responseTo(const std::vector<uint8_t>& query, uint8_t rcode = 0) {
        DnsMessageBuilder b{query};
        b.bytes[2] = static_cast<uint8_t>(0x80 | (query[2] & 0x01));
        b.bytes[3] = static_cast<uint8_t>(0x80 | rcode);
        if (query[11] != 0) {  // drop the OPT record of the query
            // An OPT record without options takes 1 + 2 + 2 + 4 + 2 = 11 bytes and must be the
            // last thing in the query.
            b.bytes.erase(b.bytes.end() - 11, b.bytes.end());
            b.bytes[11] = 0;
        }
        return b;
    }

    DnsMessageBuilder& name(const std::vector<uint8_t>& wire) {
        bytes.insert(bytes.end(), wire.begin(), wire.end());
        return *this;
    }
    DnsMessageBuilder& u16(uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    DnsMessageBuilder& u32(uint32_t v) { return u16(static_cast<uint16_t>(v >> 16)).u16(static_cast<uint16_t>(v)); }
    DnsMessageBuilder& data(const std::vector<uint8_t>& d) {
        u16(static_cast<uint16_t>(d.size()));
        bytes.insert(bytes.end(), d.begin(), d.end());
        return *this;
    }
    // One answer record, counted in ANCOUNT.
    DnsMessageBuilder& answer(const std::vector<uint8_t>& owner, uint16_t type, uint32_t ttl,
                              const std::vector<uint8_t>& rdata) {
        name(owner).u16(type).u16(1).u32(ttl).data(rdata);
        uint16_t count = static_cast<uint16_t>(countAt(bytes, 6) + 1);
        bytes[6] = static_cast<uint8_t>(count >> 8);
        bytes[7] = static_cast<uint8_t>(count);
        return *this;
    }
};

// A compression pointer to offset 12, just past the header, where the question's name starts.
inline const std::vector<uint8_t> pointerTo12 = {0xC0, 0x0C};

}  // namespace ferrow::test
