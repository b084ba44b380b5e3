#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "shared/LocalCalendar.h"
#include "shared/QueryBatch.h"

namespace ferrow::shared {

class SqliteDatabase;

// The DNS proxy's rows of stats.db, written in the caller's transaction:
// counts per local hour and day, blocked names of the day (many to a
// statement), blocked counts per category and hour and per day, query-log rows.
class QueryRows {
public:
    static void counts(SqliteDatabase& db, Date now, int64_t total, int64_t blocked, int64_t allowed, int64_t failed);
    // Adds to each name's count of the day and replaces its categories.
    static void blockedDomains(SqliteDatabase& db, Date now, const std::map<std::string, BlockedDomain>& domains);
    // Adds to each name's count of the day and keeps its stored categories ("[]" for a new row).
    static void blockedCounts(SqliteDatabase& db, Date now, const std::vector<std::pair<std::string, int64_t>>& counts);
    static void categoryBlocks(SqliteDatabase& db, const std::map<std::string, int64_t>& counts, Date at);
    // Every row stamped with `now`.
    static void queryLog(SqliteDatabase& db, Date now, const std::vector<QueryLogEntry>& entries);
};

}  // namespace ferrow::shared
