#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace ferrow::shared {

// The 64-byte header of dns-ip-map.bin: packed little-endian fields, bytes
// 32 to 63 reserved (zero).
struct DNSIPMapHeader {
    static constexpr uint32_t expectedMagic = 0x49504D50;
    static constexpr uint32_t currentVersion = 1;
    static constexpr size_t size = 64;

    uint32_t magic = expectedMagic;
    uint32_t version = currentVersion;
    uint32_t entryCount = 0;
    uint32_t lastCompactedAt = 0;
    uint64_t writeSequence = 0;
    uint64_t committedOffset = size;

    std::array<uint8_t, size> encoded() const;
    // None when fewer than 64 bytes are given; the fields are not checked.
    static std::optional<DNSIPMapHeader> decode(std::span<const uint8_t> bytes);
    // Magic, version and a committed offset of at least 64.
    bool isValid() const;

    bool operator==(const DNSIPMapHeader&) const = default;
};

}  // namespace ferrow::shared
