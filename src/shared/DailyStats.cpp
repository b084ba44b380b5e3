/*
 * Turns one day's record into JSON with the keys id, date and stats, and back again; reading takes
 * the three in that order, so the first missing or malformed one decides which error is raised.
 */
#include "shared/DailyStats.h"

#include "shared/JsonFields.h"

namespace ferrow::shared {

nlohmann::json DailyStats::toJson() const {
    return {{"id", id}, {"date", json::referenceSeconds(date)}, {"stats", stats.toJson()}};
}

DailyStats DailyStats::fromJson(const nlohmann::json& value) {
    const auto& o = json::asObject(value, "");
    DailyStats result;
    result.id = json::asUuidText(json::require(o, "id", "String"), "id");
    result.date = json::requireDate(o, "date");
    const auto& stats = json::require(o, "stats", "Dictionary");
    result.stats = json::nested("stats", [&] { return QueryStatsSnapshot::fromJson(stats); });
    return result;
}

}  // namespace ferrow::shared
