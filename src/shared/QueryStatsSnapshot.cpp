/*
 * Converts the four query counters to and from a JSON object; fromJson fills the struct by
 * position, so its values must stay in the order in which the fields are declared.
 */
#include "shared/QueryStatsSnapshot.h"

#include "shared/JsonFields.h"

namespace ferrow::shared {

nlohmann::json QueryStatsSnapshot::toJson() const {
    return {{"totalQueries", totalQueries},
            {"blockedQueries", blockedQueries},
            {"allowedQueries", allowedQueries},
            {"failedQueries", failedQueries}};
}

QueryStatsSnapshot QueryStatsSnapshot::fromJson(const nlohmann::json& value) {
    const auto& o = json::asObject(value, "");
    return {json::requireInt64(o, "totalQueries"), json::requireInt64(o, "blockedQueries"),
            json::requireInt64(o, "allowedQueries"), json::requireInt64(o, "failedQueries")};
}

}  // namespace ferrow::shared
