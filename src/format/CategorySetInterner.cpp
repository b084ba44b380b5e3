/*
 * Turns the recorded use counts into a GroupTable, where a set's position after sorting becomes
 * its group id.
 */
#include "format/CategorySetInterner.h"

#include <algorithm>
#include <vector>

#include "format/V4FormatError.h"
#include "format/V4Header.h"

namespace ferrow::format {

GroupTable CategorySetInterner::build() const {
    const auto n = static_cast<int64_t>(occurrences_.size());
    if (n > V4Header::maxGroupCount) throw V4FormatError::groupCountExceedsFormat(n);
    std::vector<std::pair<CategorySet, int64_t>> pairs(occurrences_.begin(), occurrences_.end());
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        // Hash map order is unspecified, so equal counts fall back to set order to keep the ids
        // repeatable. Sets {0}, {1}, {2} used 2, 5 and 2 times get ids 1, 0 and 2.
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    std::vector<CategorySet> sets;
    sets.reserve(pairs.size());
    for (auto& p : pairs) sets.push_back(p.first);
    return GroupTable(std::move(sets));
}

}  // namespace ferrow::format
