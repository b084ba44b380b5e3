#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "shared/BlocklistCategory.h"

namespace ferrow::shared {

// A named set of categories a selector applies in one step. Identity is `id`
// (the value stored as basePresetId): presets with the same id are equal
// whatever else they hold.
struct BlocklistPreset {
    std::string id{};
    std::string nameKey{};
    std::string icon{};
    std::string descriptionKey{};
    std::set<BlocklistCategory> categories{};
    bool isDefault = false;
    std::optional<std::string> warningTextKey{};

    bool operator==(const BlocklistPreset& other) const { return id == other.id; }
};

}  // namespace ferrow::shared

template <>
struct std::hash<ferrow::shared::BlocklistPreset> {
    size_t operator()(const ferrow::shared::BlocklistPreset& p) const noexcept { return std::hash<std::string>{}(p.id); }
};
