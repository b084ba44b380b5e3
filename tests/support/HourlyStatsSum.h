#pragma once

#include <filesystem>
#include <memory>

#include "platform/CaptureLogSink.h"
#include "shared/QueryStatsSnapshot.h"
#include "shared/StatsDatabase.h"

namespace ferrow::test {

// The query counts of the last two days in a support directory's stats.db,
// summed over its hourly rows.
inline shared::QueryStatsSnapshot hourlyStatsSum(const std::filesystem::path& supportDir) {
    shared::StatsDatabase db(supportDir,
                             platform::Logger("test", "StatsDatabase", {std::make_shared<platform::CaptureLogSink>()}));
    shared::QueryStatsSnapshot sum;
    for (const auto& hour : db.getHourlyStats(48)) {
        sum.totalQueries += hour.stats.totalQueries;
        sum.blockedQueries += hour.stats.blockedQueries;
        sum.allowedQueries += hour.stats.allowedQueries;
        sum.failedQueries += hour.stats.failedQueries;
    }
    return sum;
}

}  // namespace ferrow::test
