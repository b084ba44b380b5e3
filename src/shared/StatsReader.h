#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/AppActivityStats.h"
#include "shared/AppDomainStats.h"
#include "shared/AppMetadata.h"
#include "shared/DailyStats.h"
#include "shared/HourlyStats.h"
#include "shared/LocalCalendar.h"
#include "shared/QueryLogItem.h"
#include "shared/QueryStatsSnapshot.h"
#include "shared/QueryStatus.h"
#include "shared/StatsConnection.h"

namespace ferrow::shared {

// What the application reads from stats.db, each read waiting for the
// connection's queue (after reopening when needed); empty or zero results
// when nothing can be read. Also the clearing of the query log.
class StatsReader {
public:
    explicit StatsReader(StatsConnection& connection);

    QueryStatsSnapshot getTodayStats();
    QueryStatsSnapshot getAllTimeStats();
    std::vector<QueryLogItem> getRecentQueries(int32_t limit);
    // The newest (latest inserted) query-log rows whose domain contains `text` (ASCII letters
    // in either case; `%`, `_` and `\` literally), at most `limit`; only
    // rows whose status is `onlyStatus` when given, or other than
    // `exceptStatus` when given; `aboveId`: only rows with a larger id.
    std::vector<QueryLogItem> searchQueries(const std::string& text, std::optional<QueryStatus> onlyStatus,
                                            std::optional<QueryStatus> exceptStatus, int32_t limit,
                                            int64_t aboveId = 0);
    // Query-log rows older than the given time (Unix seconds).
    int64_t countQueriesBefore(int64_t unixSeconds);
    // Query-log rows logged from `from` on and before `to` (Unix seconds).
    int64_t countQueriesBetween(int64_t from, int64_t to);
    std::vector<HourlyStats> getHourlyStats(int hours);
    std::vector<DailyStats> getDailyStats(int days);
    std::vector<std::pair<std::string, int64_t>> getTopBlockedDomains(int32_t limit);
    std::map<std::string, int64_t> getCategoryStats(Date from, Date to);
    std::vector<AppActivityStats> getAppActivity(int hours);
    std::optional<AppActivityStats> getAppStats(const std::string& signingId, int hours);
    std::optional<AppActivityStats> getAppTotals(const std::vector<std::string>& signingIds, int hours);
    std::vector<AppDomainStats> getAppDomainStats(const std::string& signingId, int days);
    std::vector<AppDomainStats> getAppDomainStats(const std::vector<std::string>& signingIds, int days);
    std::map<std::string, AppMetadata> getAppMetadata();
    // Queued; deletes every query_log row unless the file is read-only.
    void clearQueryLog();

private:
    std::optional<AppActivityStats> appStats(const std::vector<std::string>& signingIds, int hours, bool negativeIsRaw);

    StatsConnection& connection_;
};

}  // namespace ferrow::shared
