#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace ferrow::shared {

// The operating-system maker's own service domains, which the category lists
// never block (only the device-tracker categories may).
class SystemWhitelist {
public:
    SystemWhitelist() = delete;

    // Eleven lower-case entries, built once.
    static const std::unordered_set<std::string>& domains();
    // True when the lower-cased name is an entry or lies under one
    // ("." + entry at its end). Nothing else is normalised.
    static bool contains(std::string_view name);
};

}  // namespace ferrow::shared
