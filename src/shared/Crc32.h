#pragma once

#include <cstdint>
#include <span>

namespace ferrow::shared {

// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value and
// final XOR 0xFFFFFFFF), the checksum of zlib, gzip and PNG. Empty input gives 0.
uint32_t crc32(std::span<const uint8_t> bytes);

}  // namespace ferrow::shared
