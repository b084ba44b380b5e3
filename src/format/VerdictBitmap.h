#pragma once

#include <cstdint>
#include <vector>

namespace ferrow::format {

// One bit per group id; a set bit means the group is blocked.
struct VerdictBitmap {
    std::vector<uint8_t> bits;
    int64_t groupCount = 0;

    int64_t byteCount() const { return static_cast<int64_t>(bits.size()); }
    bool isBlocked(uint16_t groupID) const {
        if (groupID >= groupCount) return false;
        return ((bits[groupID >> 3] >> (groupID & 7)) & 1u) != 0;
    }
    bool operator==(const VerdictBitmap&) const = default;
};

}  // namespace ferrow::format
