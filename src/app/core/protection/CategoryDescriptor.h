#pragma once

#include <optional>
#include <string>

#include "shared/CategoryWarningLevel.h"

namespace ferrow::app {

// Whether a category can be used with the blocklist in force.
enum class CategoryAvailability { available, pendingV4, unavailable };

// One row of the category screens.
struct CategoryDescriptor {
    std::string key;
    std::string displayName;
    std::string summary;  // empty for keys the application does not know
    std::string iconName;
    std::optional<shared::CategoryWarningLevel> warningLevel;
    bool isKnownToApp = false;
    CategoryAvailability availability = CategoryAvailability::available;
    std::optional<std::string> parentKey;

    bool operator==(const CategoryDescriptor&) const = default;
};

}  // namespace ferrow::app
