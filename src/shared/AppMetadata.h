#pragma once

#include <optional>
#include <string>

namespace ferrow::shared {

// An application's names as stats.db keeps them; either may be unknown.
struct AppMetadata {
    std::optional<std::string> displayName;
    std::optional<std::string> bundleIdentifier;
    bool operator==(const AppMetadata&) const = default;
};

}  // namespace ferrow::shared
