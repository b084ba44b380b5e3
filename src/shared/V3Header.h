#pragma once

#include <cstdint>

namespace ferrow::shared {

// Header fields of the V3 blocklist format; read and checked by the filter engine.
struct V3Header {
    uint32_t flags = 0;
    uint32_t categoryCount = 0;
    uint32_t exactDomainCount = 0;
    uint32_t wildcardDomainCount = 0;
    uint64_t exactTrieOffset = 0;
    uint64_t wildcardTrieOffset = 0;
    uint64_t totalFileSize = 0;

    bool operator==(const V3Header&) const = default;
};

}  // namespace ferrow::shared
