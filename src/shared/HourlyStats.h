#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "shared/LocalCalendar.h"
#include "shared/QueryStatsSnapshot.h"

namespace ferrow::shared {

// The query counters of one local hour. Equality ignores `id`, which is new at each read.
struct HourlyStats {
    std::string id;  // random UUID text
    Date timestamp;  // start of a local hour
    QueryStatsSnapshot stats;

    nlohmann::json toJson() const;
    // Throws DecodingError.
    static HourlyStats fromJson(const nlohmann::json& json);

    bool operator==(const HourlyStats& other) const { return timestamp == other.timestamp && stats == other.stats; }
};

}  // namespace ferrow::shared
