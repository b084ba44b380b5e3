#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrow::format {

// The JSON description published next to a compiled artifact and installed
// as blocklist-v4-manifest.json beside blocklist-v4.bin.
struct V4Manifest {
    static constexpr const char* fileName = "blocklist-v4-manifest.json";
    // The largest manifest downloaded or read.
    static constexpr size_t maxFileBytes = 1024 * 1024;

    struct Block {
        std::string name;
        // First and last registry id, both inclusive; fewer than two
        // elements name no ids, further elements are ignored.
        std::vector<int64_t> range;
        bool operator==(const Block&) const = default;
    };

    struct CategoryStat {
        int64_t id = 0;
        int64_t exact = 0;
        int64_t wildcard = 0;
        bool operator==(const CategoryStat&) const = default;
    };

    int64_t formatVersion = 4;
    std::string version;
    std::string buildId;
    std::string filename;
    std::string url;
    int64_t size = 0;
    std::string sha256;
    int64_t compressedSize = 0;
    std::string compressedSha256;
    int64_t domainCount = 0;
    int64_t exactCount = 0;
    int64_t wildcardCount = 0;
    int64_t categoryCount = 0;
    std::vector<std::string> categories;
    std::vector<Block> blocks;
    std::map<std::string, CategoryStat> categoryStats;
    std::string published;
    std::string minAppVersion;
    std::optional<std::map<std::string, std::string>> parents;

    // Throws DecodingError: malformed JSON, a missing or mistyped member, or
    // a format version other than 4.
    static V4Manifest decode(std::string_view bytes);
    // Pretty-printed JSON with sorted keys; `parents` only when present.
    std::string encode() const;

    std::optional<int64_t> registryID(std::string_view key) const;
    std::optional<std::string> blockName(int64_t id) const;
    const std::map<std::string, std::string>& parentByChild() const;
    std::optional<std::string> parentKey(std::string_view key) const;
    // Children with stats first by ascending id, then the rest; ties by key.
    std::vector<std::string> childKeys(std::string_view key) const;

    bool operator==(const V4Manifest&) const = default;
};

}  // namespace ferrow::format
