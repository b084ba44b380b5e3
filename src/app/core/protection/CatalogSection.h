#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/protection/CategoryDescriptor.h"
#include "shared/BlocklistCategoryGroup.h"

namespace ferrow::app {

// A titled group of category rows; never empty.
struct CatalogSection {
    std::string title;
    std::optional<shared::BlocklistCategoryGroup> legacyGroup;
    std::vector<CategoryDescriptor> descriptors;

    bool operator==(const CatalogSection&) const = default;
};

}  // namespace ferrow::app
