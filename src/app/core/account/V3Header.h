#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

namespace ferrow::app {

// The domain counts in the header of a blocklist file of the older format.
class V3Header {
public:
    static constexpr uint32_t magic = 0x5456424C;  // "TVBL"
    static constexpr size_t headerSize = 48;

    // (exact, wildcard) from versions 1 and 2 (16 bytes) or 3 (48 bytes);
    // nothing for a file that is missing, short, of another magic or
    // version. Reads at most the first 48 bytes.
    static std::optional<std::pair<uint32_t, uint32_t>> readDomainCounts(const std::filesystem::path& path);
};

}  // namespace ferrow::app
