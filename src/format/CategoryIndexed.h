/*
 * Gives a reader class its category lookups without virtual calls: the reader derives from this
 * template with itself as the argument, and the casts below reach its own methods. Lookups go
 * through the reader's table, which links slots, registry ids and names.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/CategorySet.h"
#include "format/CategoryTable.h"

namespace ferrow::format {

// Lookups by registry id, slot and domain, provided for every reader in terms
// of its `categoryTable()` and `categories(domain)`.
template <typename Reader>
class CategoryIndexed {
public:
    const std::vector<int64_t>& idsBySlot() const { return table().slots.idsBySlot(); }

    std::optional<std::string> categoryName(int64_t id) const {
        const auto& names = table().namesByID;
        auto it = names.find(id);
        if (it == names.end()) return std::nullopt;
        return it->second;
    }
    std::optional<int64_t> slot(int64_t id) const { return table().slots.slot(id); }
    std::optional<int64_t> id(int64_t slot) const { return table().slots.id(slot); }
    // Goes from slot to id to name, and is empty if either step finds nothing.
    std::optional<std::string> categoryNameForSlot(int64_t slot) const {
        auto registryID = id(slot);
        if (!registryID) return std::nullopt;
        return categoryName(*registryID);
    }
    template <typename Range>
    CategorySet slotSet(const Range& ids) const {
        return table().slots.slotSet(ids);
    }
    std::vector<int64_t> registryIDs(std::string_view domain) const {
        auto set = static_cast<const Reader&>(*this).categories(domain);
        // A domain without a set gives an empty list, the same as a set with no categories.
        if (!set) return {};
        return table().slots.registryIDs(*set);
    }

private:
    const CategoryTable& table() const { return static_cast<const Reader&>(*this).categoryTable(); }
};

}  // namespace ferrow::format
