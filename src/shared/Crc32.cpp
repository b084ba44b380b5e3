/*
 * Computes the checksum one byte at a time from a table of 256 entries that all calls share.
 */
#include "shared/Crc32.h"

#include <array>

namespace ferrow::shared {

namespace {

// Built once, on first use; static initialisation is thread-safe.
const std::array<uint32_t, 256>& crc32Table() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> entries{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
        return entries;
    }();
    return table;
}

}  // namespace

uint32_t crc32(std::span<const uint8_t> bytes) {
    const auto& table = crc32Table();
    uint32_t c = 0xFFFFFFFFu;
    // The low byte of the running value, mixed with the input byte, picks the entry, and the
    // remaining 24 bits shift down to be mixed with it.
    for (uint8_t byte : bytes) c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

}  // namespace ferrow::shared
