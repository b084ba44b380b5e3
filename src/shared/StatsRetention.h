#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/LocalCalendar.h"
#include "shared/SQLiteBinding.h"
#include "shared/StatsConnection.h"

namespace ferrow::shared {

class SqliteDatabase;

// What keeps stats.db bounded, on the connection's queue: the query log
// trimmed by age (a day) and rows, top_blocked by age (90 days) and names
// per day, the per-application rows folded into coarser ones, and the whole
// file held under maxDatabaseSizeMB (the oldest data first), with the space
// given back to the file system.
class StatsRetention {
public:
    // queryLogRowLimit: the query-log rows kept, the newest ones (at least 1).
    StatsRetention(StatsConnection& connection, int64_t queryLogRowLimit);

    // The limit in MiB (below 1 the default); queued. A writer whose limit
    // was never set leaves the size to the others. Writers check it after
    // each write batch: past nine tenths of it they delete the oldest data
    // (whole days first, then the older half of today's query log and of
    // today's blocked names) down to three quarters of it, and give the space back.
    void setMaxDatabaseSizeMB(int64_t megabytes);
    // Query-log rows and blocked names just written: the trims come sooner under a flood.
    void countWritten(int64_t queryLogRows, int64_t blockedNames);
    // Deletes query-log rows older than a day and all but the newest
    // queryLogRowLimit rows: once per 300 seconds, and sooner once a tenth of
    // the limit has been inserted since the last clean-up. The same turn
    // deletes top_blocked rows older than 90 days and all but the
    // topBlockedRowsPerDay most blocked names of each day. Then the size limit.
    void cleanupIfNeeded();
    // Folds raw rows into minutes, minutes into hours, hours into days and days
    // into months, each up to the start of the current minute, local hour,
    // local day and local month, and drops per-domain rows and top_blocked
    // rows older than 90 days; then checks the size limit. Queued.
    void rollupAppStats();

private:
    // Rows deleted by the statement, run in the caller's transaction.
    static int64_t deleteRows(SqliteDatabase& db, const std::string& sql, const std::vector<SQLiteBinding>& bindings);
    void enforceSizeLimit();
    // Frees the file's unused pages when they are many, then truncates the WAL.
    void reclaimSpace(bool afterLargeDelete);

    StatsConnection& connection_;
    Date lastQueryLogCleanup_;
    int64_t queryLogRowLimit_;
    int64_t insertedSinceCleanup_ = 0;
    int64_t blockedSinceCleanup_ = 0;
    int64_t maxDatabaseBytes_ = 0;  // 0 until set: no limit from this instance
};

}  // namespace ferrow::shared
