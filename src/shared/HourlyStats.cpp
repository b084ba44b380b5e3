/*
 * Turns one hour's counters into a JSON object and back, with the timestamp as seconds since 2001.
 */
#include "shared/HourlyStats.h"

#include "shared/JsonFields.h"

namespace ferrow::shared {

nlohmann::json HourlyStats::toJson() const {
    return {{"id", id}, {"timestamp", json::referenceSeconds(timestamp)}, {"stats", stats.toJson()}};
}

HourlyStats HourlyStats::fromJson(const nlohmann::json& value) {
    const auto& o = json::asObject(value, "");
    HourlyStats result;
    // Comes back in upper case, so an id read in lower case is written out differently.
    result.id = json::asUuidText(json::require(o, "id", "String"), "id");
    result.timestamp = json::requireDate(o, "timestamp");
    const auto& stats = json::require(o, "stats", "Dictionary");
    result.stats = json::nested("stats", [&] { return QueryStatsSnapshot::fromJson(stats); });
    return result;
}

}  // namespace ferrow::shared
