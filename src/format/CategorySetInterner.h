#pragma once

#include <cstdint>
#include <unordered_map>

#include "format/CategorySet.h"
#include "format/GroupTable.h"

namespace ferrow::format {

// Writer side: counts how many entries use each set and numbers the sets,
// most used first.
class CategorySetInterner {
public:
    void record(const CategorySet& set, int64_t occurrences = 1) { occurrences_[set] += occurrences; }
    const std::unordered_map<CategorySet, int64_t>& occurrences() const { return occurrences_; }
    // Throws groupCountExceedsFormat above 65535 distinct sets.
    GroupTable build() const;

private:
    std::unordered_map<CategorySet, int64_t> occurrences_;
};

}  // namespace ferrow::format
