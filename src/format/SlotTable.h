#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "format/CategorySet.h"

namespace ferrow::format {

// Slot -> registry id and back. When an id stands at several slots, the last
// slot wins in the reverse map.
class SlotTable {
public:
    SlotTable() = default;
    explicit SlotTable(std::vector<int64_t> idsBySlot);

    int64_t count() const { return static_cast<int64_t>(idsBySlot_.size()); }
    const std::vector<int64_t>& idsBySlot() const { return idsBySlot_; }
    std::optional<int64_t> slot(int64_t id) const;
    std::optional<int64_t> id(int64_t slot) const;

    // Unknown ids are skipped; repeated ids change nothing.
    template <typename Range>
    CategorySet slotSet(const Range& ids) const {
        CategorySet set;
        for (const auto& id : ids) {
            auto it = slotsByID_.find(static_cast<int64_t>(id));
            if (it != slotsByID_.end() && it->second >= 0 && it->second <= CategorySet::maxSlot) {
                set.insert(static_cast<int>(it->second));
            }
        }
        return set;
    }

    // Registry ids of the member slots that the table covers, ascending.
    std::vector<int64_t> registryIDs(const CategorySet& set) const;

    bool operator==(const SlotTable& other) const { return idsBySlot_ == other.idsBySlot_; }

private:
    std::vector<int64_t> idsBySlot_;
    std::unordered_map<int64_t, int64_t> slotsByID_;
};

}  // namespace ferrow::format
