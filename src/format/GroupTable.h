#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "format/CategorySet.h"
#include "format/VerdictBitmap.h"

namespace ferrow::format {

// Group id -> category set (the index in `sets`) and back.
class GroupTable {
public:
    GroupTable() = default;
    explicit GroupTable(std::vector<CategorySet> sets);
    // Decodes `count` rows of `rowWidth` bytes; throws truncated when short.
    static GroupTable decode(std::span<const uint8_t> bytes, int64_t count, int64_t rowWidth);

    int64_t count() const { return static_cast<int64_t>(sets_.size()); }
    const std::vector<CategorySet>& sets() const { return sets_; }
    std::optional<uint16_t> id(const CategorySet& set) const;
    const CategorySet* set(uint16_t groupID) const {
        return groupID < sets_.size() ? &sets_[groupID] : nullptr;
    }
    std::vector<uint8_t> encoded(int rowWidth) const;
    VerdictBitmap verdictBitmap(const CategorySet& enabled) const;

    bool operator==(const GroupTable& other) const { return sets_ == other.sets_; }

private:
    std::vector<CategorySet> sets_;
    std::unordered_map<CategorySet, uint16_t> index_;
};

}  // namespace ferrow::format
