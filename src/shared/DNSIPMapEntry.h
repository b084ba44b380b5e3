#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ferrow::shared {

// One record of dns-ip-map.bin: which address answered which name, from when
// and for how long. A record is the total length (uint16), flags, recordedAt,
// ttl, the address and the domain each behind a one-byte length, and the
// CRC-32 of everything before it.
struct DNSIPMapEntry {
    static constexpr uint8_t ipv6Flag = 1;
    static constexpr size_t maxAddressLength = 45;
    static constexpr size_t maxDomainLength = 253;
    static constexpr size_t minRecordLength = 19;
    static constexpr size_t maxRecordLength = 512;
    static constexpr size_t overhead = 17;

    uint8_t flags = 0;
    uint32_t recordedAt = 0;
    uint32_t ttl = 0;
    std::string ip;
    std::string domain;

    // recordedAt + ttl, wrapping modulo 2^32.
    uint32_t expiresAt() const { return recordedAt + ttl; }
    // Expired when the expiry time is before now; equal to now is still valid.
    bool isExpired(uint32_t now) const { return expiresAt() < now; }

    // None when the address is over 45 bytes, the domain over 253, or the
    // record would be shorter than 19 bytes.
    std::optional<std::vector<uint8_t>> encoded() const;
    // The entry and its total length, or none when the bytes at offset are not
    // a whole, intact record.
    static std::optional<std::pair<DNSIPMapEntry, size_t>> decode(std::span<const uint8_t> bytes, size_t offset);

    bool operator==(const DNSIPMapEntry&) const = default;
};

}  // namespace ferrow::shared
