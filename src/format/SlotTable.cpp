/*
 * Translates between slots and registry ids, using a vector for one direction and a hash map built
 * from it for the other.
 */
#include "format/SlotTable.h"

#include <algorithm>

namespace ferrow::format {

SlotTable::SlotTable(std::vector<int64_t> idsBySlot) : idsBySlot_(std::move(idsBySlot)) {
    slotsByID_.reserve(idsBySlot_.size());
    for (size_t slot = 0; slot < idsBySlot_.size(); ++slot) {
        slotsByID_[idsBySlot_[slot]] = static_cast<int64_t>(slot);
    }
}

std::optional<int64_t> SlotTable::slot(int64_t id) const {
    auto it = slotsByID_.find(id);
    if (it == slotsByID_.end()) return std::nullopt;
    return it->second;
}

std::optional<int64_t> SlotTable::id(int64_t slot) const {
    if (slot < 0 || slot >= count()) return std::nullopt;
    return idsBySlot_[static_cast<size_t>(slot)];
}

std::vector<int64_t> SlotTable::registryIDs(const CategorySet& set) const {
    std::vector<int64_t> out;
    set.forEachSlot([&](int slot) {
        // Slots past the table's end have no id to report.
        if (slot < count()) out.push_back(idsBySlot_[static_cast<size_t>(slot)]);
    });
    // Slot order need not be id order: ids 9 and 4 come out as 4, 9.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace ferrow::format
