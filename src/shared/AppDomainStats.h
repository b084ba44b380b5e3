#pragma once

#include <cstdint>
#include <string>

namespace ferrow::shared {

// Summed connections and terminated connections of one destination name.
struct AppDomainStats {
    std::string domain;
    int64_t totalConnections = 0;
    int64_t blockedConnections = 0;

    bool operator==(const AppDomainStats&) const = default;
};

}  // namespace ferrow::shared
