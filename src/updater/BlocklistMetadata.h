#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrow::updater {

// The published description of a legacy (format 3) blocklist, installed as
// blocklist-metadata.json.
struct BlocklistMetadata {
    static constexpr const char* fileName = "blocklist-metadata.json";

    std::string version;
    std::string sha256;
    int64_t size = 0;
    int64_t domainCount = 0;
    int64_t categoryCount = 0;
    std::string published;
    std::string url;
    std::optional<std::string> filename;

    // Throws DecodingError: a missing required key or a value of the wrong type.
    static BlocklistMetadata decode(std::string_view bytes);
    // Compact JSON; filename only when present.
    std::string encode() const;

    bool operator==(const BlocklistMetadata&) const = default;
};

}  // namespace ferrow::updater
