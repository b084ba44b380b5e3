/*
 * Reads two 32-bit counts from the start of a binary file, at offsets chosen by its version field.
 */
#include "app/core/account/V3Header.h"

#include <array>
#include <fstream>

namespace ferrow::app {

namespace {

uint32_t le32(const std::array<unsigned char, V3Header::headerSize>& bytes, size_t offset) {
    // Builds the value byte by byte, so the host's byte order does not matter: 01 02 00 00 gives
    // 513.
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> V3Header::readDomainCounts(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::array<unsigned char, headerSize> bytes{};
    in.read(reinterpret_cast<char*>(bytes.data()), headerSize);
    const size_t length = static_cast<size_t>(in.gcount());
    // Sixteen bytes cover the counts of versions 1 and 2.
    if (length < 16 || le32(bytes, 0) != magic) return std::nullopt;
    switch (le32(bytes, 4)) {
        case 1:
        case 2: return std::pair{le32(bytes, 8), le32(bytes, 12)};
        case 3:
            // Here the counts lie at bytes 16 to 23, past the length checked above.
            if (length < headerSize) return std::nullopt;
            return std::pair{le32(bytes, 16), le32(bytes, 20)};
        default: return std::nullopt;
    }
}

}  // namespace ferrow::app
