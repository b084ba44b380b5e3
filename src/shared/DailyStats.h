#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "shared/LocalCalendar.h"
#include "shared/QueryStatsSnapshot.h"

namespace ferrow::shared {

// The query counters of one local day. Equality ignores `id`, which is new at each read.
struct DailyStats {
    std::string id;  // random UUID text
    Date date;  // start of a local day
    QueryStatsSnapshot stats;

    nlohmann::json toJson() const;
    // Throws DecodingError.
    static DailyStats fromJson(const nlohmann::json& json);

    bool operator==(const DailyStats& other) const { return date == other.date && stats == other.stats; }
};

}  // namespace ferrow::shared
