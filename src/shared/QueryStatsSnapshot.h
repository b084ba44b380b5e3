#pragma once

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace ferrow::shared {

// The four query counters of a period.
struct QueryStatsSnapshot {
    int64_t totalQueries = 0;
    int64_t blockedQueries = 0;
    int64_t allowedQueries = 0;
    int64_t failedQueries = 0;

    nlohmann::json toJson() const;
    // Throws DecodingError.
    static QueryStatsSnapshot fromJson(const nlohmann::json& json);

    bool operator==(const QueryStatsSnapshot&) const = default;
};

}  // namespace ferrow::shared
