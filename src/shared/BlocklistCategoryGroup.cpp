/*
 * Backs the group value with one constant table of keys and titles: the forward lookups read a row
 * by enum value, and the reverse lookup scans the same rows for an exact key match.
 */
#include "shared/BlocklistCategoryGroup.h"

#include "shared/Localization.h"

namespace ferrow::shared {

namespace {

struct GroupRow {
    std::string_view key;
    std::string_view displayName;
};

// Row order must follow the declaration order of Value, because value_ is the index: security is 1
// and reads the second row.
constexpr GroupRow groupRows[BlocklistCategoryGroup::count] = {
    {"adsTracking", "Ads & Tracking"},   {"security", "Security"},     {"contentFiltering", "Content Filtering"},
    {"socialMedia", "Social Media"},     {"aiServices", "AI & LLM"},   {"deviceTrackers", "Device Trackers"},
    {"advanced", "Advanced"},
};

}  // namespace

std::string_view BlocklistCategoryGroup::rawValue() const { return groupRows[value_].key; }

std::optional<BlocklistCategoryGroup> BlocklistCategoryGroup::fromRawValue(std::string_view text) {
    for (int i = 0; i < count; ++i) {
        if (groupRows[i].key == text) return BlocklistCategoryGroup(static_cast<Value>(i));
    }
    return std::nullopt;
}

const std::vector<BlocklistCategoryGroup>& BlocklistCategoryGroup::allCases() {
    // Built on the first call and kept from then on, so callers may hold the returned reference.
    static const std::vector<BlocklistCategoryGroup> cases = [] {
        std::vector<BlocklistCategoryGroup> all;
        for (int i = 0; i < count; ++i) all.emplace_back(static_cast<Value>(i));
        return all;
    }();
    return cases;
}

std::string BlocklistCategoryGroup::displayName() const { return localized(groupRows[value_].displayName); }

}  // namespace ferrow::shared
