#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace ferrow::filter {

// A snapshot of what the filter holds, for logs and the status file.
struct FilterStatistics {
    int64_t exactDomainCount = 0;
    int64_t wildcardSuffixCount = 0;
    int64_t systemWhitelistCount = 0;
    int64_t allowlistCount = 0;
    int64_t userBlocklistCount = 0;
    bool isEnabled = false;
    bool isLoaded = false;
    std::optional<std::chrono::system_clock::time_point> lastLoadTime;
    int64_t categoryCount = 0;
    int64_t cacheSize = 0;
    double cacheHitRate = 0;
    int64_t trieNodeCount = 0;
    bool isV3Format = false;

    bool operator==(const FilterStatistics&) const = default;
};

}  // namespace ferrow::filter
