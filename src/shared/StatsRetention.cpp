/*
 * Keeps stats.db bounded by age, by row counts and by total size. Reported inserts add to counters
 * that make cleanupIfNeeded trim early, and a timer makes it trim in any case; it ends with the
 * size check. The roll-up moves per-application rows into coarser tables, then gives space back
 * and checks the size too. Setting the limit and rolling up queue their own work, while the
 * cleanup, the size check and the space reclaiming use the connection directly and so belong on
 * its queue.
 */
#include "shared/StatsRetention.h"

#include <algorithm>
#include <string>

#include "shared/SqliteDatabase.h"
#include "shared/SqliteError.h"
#include "shared/StatsSchema.h"

namespace ferrow::shared {

namespace {

using B = SQLiteBinding;

constexpr auto queryLogCleanupInterval = std::chrono::seconds(300);

const std::string queryLogCleanup = "DELETE FROM query_log WHERE timestamp < ?";
// Keeps the newest rows by insertion order; with fewer rows the subquery is NULL and nothing goes.
const std::string queryLogTrim =
    "DELETE FROM query_log WHERE id <= (SELECT id FROM query_log ORDER BY id DESC LIMIT 1 OFFSET ?)";
// With 10 rows the offset is 5, so the sixth newest and all older ones go and 5 stay. With 7 rows
// 3 stay, and a single row is deleted. An empty table gives NULL and deletes nothing.
const std::string queryLogHalve =
    "DELETE FROM query_log WHERE id <= (SELECT id FROM query_log ORDER BY id DESC LIMIT 1 OFFSET\n"
    "    (SELECT COUNT(*) / 2 FROM query_log))";
const std::string topBlockedCleanup = "DELETE FROM top_blocked WHERE date < ?";
// Keeps the most blocked names of one day.
const std::string topBlockedTrim =
    "DELETE FROM top_blocked WHERE date = ? AND id NOT IN\n"
    "    (SELECT id FROM top_blocked WHERE date = ? ORDER BY count DESC, id DESC LIMIT ?)";
const std::string topBlockedCrowdedDays = "SELECT date FROM top_blocked GROUP BY date HAVING COUNT(*) > ?";
const std::string topBlockedDayRows = "SELECT COUNT(*) FROM top_blocked WHERE date = ?";
// Deletes this many rows or more and the space goes back to the file system at once.
constexpr int64_t largeDeleteRows = 50000;

const std::string sumsLine = "SUM(connections), SUM(blocked), SUM(bytes_rx), SUM(bytes_tx)\n";
// `excluded` is the row that met an existing bucket, the plain name is the stored value. Adding
// instead of replacing lets a bucket be filled over several runs, but it also means that a source
// row copied twice would count twice.
const std::string additionLines =
    "connections = connections + excluded.connections,\n"
    "blocked = blocked + excluded.blocked,\n"
    "bytes_rx = bytes_rx + excluded.bytes_rx,\n"
    "bytes_tx = bytes_tx + excluded.bytes_tx";
// Integer division cuts a time to the start of its minute: 125 / 60 * 60 is 120.
const std::string rollupToMinute =
    "INSERT INTO app_stats_minute (timestamp, signing_id, connections, blocked, bytes_rx, bytes_tx)\n"
    "SELECT (timestamp / 60 * 60), signing_id,\n" +
    sumsLine +
    "FROM app_stats_raw\n"
    "WHERE timestamp < ?\n"
    "GROUP BY (timestamp / 60 * 60), signing_id\n"
    "ON CONFLICT(timestamp, signing_id) DO UPDATE SET\n" +
    additionLines;
const std::string rollupToHour =
    "INSERT INTO app_stats_hourly (timestamp, signing_id, connections, blocked, bytes_rx, bytes_tx)\n"
    "SELECT (timestamp / 3600 * 3600), signing_id,\n" +
    sumsLine +
    "FROM app_stats_minute\n"
    "WHERE timestamp < ?\n"
    "GROUP BY (timestamp / 3600 * 3600), signing_id\n"
    "ON CONFLICT(timestamp, signing_id) DO UPDATE SET\n" +
    additionLines;
const std::string rollupToDay =
    "INSERT INTO app_stats_daily (date, signing_id, connections, blocked, bytes_rx, bytes_tx)\n"
    "SELECT (timestamp / 86400 * 86400), signing_id,\n" +
    sumsLine +
    "FROM app_stats_hourly\n"
    "WHERE timestamp < ?\n"
    "GROUP BY (timestamp / 86400 * 86400), signing_id\n"
    "ON CONFLICT(date, signing_id) DO UPDATE SET\n" +
    additionLines;
// The inner strftime gives the first day of the month as text, the outer one turns it back into
// seconds, still as text, hence the CAST. A date of 3456000, 40 days after the epoch, goes to
// 2678400, 31 days after it.
const std::string rollupToMonth =
    "INSERT INTO app_stats_monthly (month, signing_id, connections, blocked, bytes_rx, bytes_tx)\n"
    "SELECT CAST(strftime('%s', strftime('%Y-%m-01', date, 'unixepoch')) AS INTEGER),\n"
    "signing_id,\n" +
    sumsLine +
    "FROM app_stats_daily\n"
    "WHERE date < ?\n"
    "GROUP BY strftime('%Y-%m-01', date, 'unixepoch'), signing_id\n"
    "ON CONFLICT(month, signing_id) DO UPDATE SET\n" +
    additionLines;

}  // namespace

// The timer starts at construction, so the first timed cleanup comes more than 300 seconds later.
// A row limit of 0 or less becomes 1.
StatsRetention::StatsRetention(StatsConnection& connection, int64_t queryLogRowLimit)
    : connection_(connection),
      lastQueryLogCleanup_(connection.now()),
      queryLogRowLimit_(std::max<int64_t>(1, queryLogRowLimit)) {}

// These counts only decide when to trim; how many rows go is worked out in SQL from the tables
// themselves.
void StatsRetention::countWritten(int64_t queryLogRows, int64_t blockedNames) {
    insertedSinceCleanup_ += queryLogRows;
    blockedSinceCleanup_ += blockedNames;
}

int64_t StatsRetention::deleteRows(SqliteDatabase& db, const std::string& sql,
                                   const std::vector<SQLiteBinding>& bindings) {
    return db.withStatement(sql, [&](SqliteStatement& s) {
        s.bindAll(bindings);
        // One step runs a DELETE to its end. changes() reports the latest modifying statement, so
        // it has to be read before another one runs.
        s.step();
        return db.changes();
    });
}

void StatsRetention::setMaxDatabaseSizeMB(int64_t megabytes) {
    connection_.queue().async([this, megabytes] {
        // Below 1 the default applies. The cap of 2^30 MiB keeps the shift by 20 at 2^50 bytes at
        // most, far from overflowing; 500 MiB become 524288000 bytes.
        const int64_t usable =
            megabytes < 1 ? StatsSchema::defaultMaxDatabaseSizeMB : std::min<int64_t>(megabytes, int64_t{1} << 30);
        const int64_t bytes = usable << 20;
        // An unchanged limit ends here, before the log line too, so repeating the same bad setting
        // does not fill the log.
        if (bytes == maxDatabaseBytes_) return;
        if (megabytes < 1) {
            connection_.logger().error("maxDatabaseSizeMB %lld is below 1; keeping stats.db under %lld MiB",
                                       static_cast<long long>(megabytes), static_cast<long long>(usable));
        }
        maxDatabaseBytes_ = bytes;
        enforceSizeLimit();
    });
}

// Trims when 300 seconds have passed or when a tenth of a row limit has been inserted since the
// last trim. A query log limit of 1000 gives a trim every 100 rows; for a limit of 5 the tenth is
// 0 and is raised to 1, since 0 would call for a trim even without new rows.
void StatsRetention::cleanupIfNeeded() {
    if (!connection_.canWrite()) return;
    const Date now = connection_.now();
    // Under a flood the row limits cannot wait for the next 300-second turn.
    const bool overLimit = insertedSinceCleanup_ >= std::max<int64_t>(1, queryLogRowLimit_ / 10);
    const bool manyBlocked = blockedSinceCleanup_ >= StatsSchema::topBlockedRowsPerDay / 10;
    const bool due = now - lastQueryLogCleanup_ > queryLogCleanupInterval;
    // Each table is trimmed when its own rows call for it: sorting the day's
    // blocked names for every tenth of the query log would cost more than
    // the rows themselves under a flood.
    const bool trimLog = due || overLimit;
    const bool trimBlocked = due || manyBlocked;
    if (trimLog || trimBlocked) {
        // Reset before the batch runs, so a batch that is rolled back is not repeated on the very
        // next call but waits for the next tenth or the next turn.
        if (trimLog) insertedSinceCleanup_ = 0;
        if (trimBlocked) blockedSinceCleanup_ = 0;
        if (due) lastQueryLogCleanup_ = now;
        const int64_t today = unixSeconds(startOfDay(now));
        int64_t deleted = 0;
        connection_.writeBatch([&](SqliteDatabase& db) {
            // Days whose blocked names are trimmed: today, or every crowded day at the turn.
            std::vector<int64_t> crowded;
            // No count is needed first: the trim deletes nothing from a day within the limit.
            if (trimBlocked) crowded.push_back(today);
            if (due) {
                deleted += deleteRows(db, queryLogCleanup,
                                      {B::int64(unixSeconds(now) - StatsSchema::queryLogRetentionSeconds)});
                deleted += deleteRows(db, topBlockedCleanup,
                                      {B::int64(unixSeconds(now) - StatsSchema::domainStatsRetentionSeconds)});
                // Replaces the list with today alone. Today is in the new one only if it is over
                // the limit, and otherwise needs no trim.
                crowded = db.withStatement(topBlockedCrowdedDays, [&](SqliteStatement& s) {
                    std::vector<int64_t> days;
                    s.bind(1, B::int64(StatsSchema::topBlockedRowsPerDay));
                    while (s.step()) days.push_back(s.columnInt64(0));
                    return days;
                });
            }
            // Runs after the deletion by age, so it only counts rows still there. With ids 1 to
            // 1200 and a limit of 1000, the offset skips the newest 1000 and finds id 200, and 200
            // rows go.
            if (trimLog) deleted += deleteRows(db, queryLogTrim, {B::int64(queryLogRowLimit_)});
            for (int64_t day : crowded) {
                // The day is bound twice, for the DELETE and for the subquery that picks the names
                // to keep. Among equal counts the larger id stays.
                deleted += deleteRows(db, topBlockedTrim,
                                      {B::int64(day), B::int64(day), B::int64(StatsSchema::topBlockedRowsPerDay)});
            }
        });
        if (due) connection_.logger().debug("Query log cleanup: removed entries older than 24 hours");
        if (deleted >= largeDeleteRows) reclaimSpace(true);
    }
    // Checked on each call that gets this far, trimmed or not, since the other tables grow as
    // well.
    enforceSizeLimit();
}

// Starts above nine tenths of the limit and deletes until three quarters are left. For 100 MiB
// that is 90 and 75; the gap keeps the next few writes from starting it again.
void StatsRetention::enforceSizeLimit() {
    if (!connection_.canWrite() || maxDatabaseBytes_ <= 0) return;
    auto usedBytes = [&] {
        try {
            const int64_t pageSize = connection_.db()->withStatement(
                "PRAGMA page_size", [](SqliteStatement& s) { return s.step() ? s.columnInt64(0) : 0; });
            const int64_t pages = connection_.db()->withStatement(
                "PRAGMA page_count", [](SqliteStatement& s) { return s.step() ? s.columnInt64(0) : 0; });
            const int64_t free = connection_.db()->withStatement(
                "PRAGMA freelist_count", [](SqliteStatement& s) { return s.step() ? s.columnInt64(0) : 0; });
            // Free pages do not count: a DELETE moves pages to the free list without shrinking the
            // file, so the loop below would otherwise see no progress. 1000 pages of 4096 bytes
            // with 300 free are 2867200 bytes in use.
            return (pages - free) * pageSize;
        } catch (const SqliteError& error) {
            connection_.logger().error("SQL execute error: %s", error.what());
            // Zero reads as under the limit, so a failed measurement stops the deleting.
            return int64_t{0};
        }
    };
    const int64_t used = usedBytes();
    if (used <= maxDatabaseBytes_ / 10 * 9) return;
    const int64_t target = maxDatabaseBytes_ / 4 * 3;
    const int64_t today = unixSeconds(startOfDay(connection_.now()));
    int64_t deleted = 0;
    // Each round is a batch of its own and the use is measured again before the next, so no more
    // rounds run than needed, and 64 at most.
    for (int round = 0; round < 64 && usedBytes() > target; ++round) {
        int64_t removed = 0;
        connection_.writeBatch([&](SqliteDatabase& db) {
            // MIN is NULL for an empty table; if no table has an older row, this stays at today.
            int64_t oldest = today;
            for (const auto& [table, column] : StatsSchema::datedTables()) {
                const std::string sql = std::string("SELECT MIN(") + column + ") FROM " + table;
                db.withStatement(sql, [&](SqliteStatement& s) {
                    if (s.step() && !s.isNull(0)) {
                        oldest = std::min(oldest, s.columnInt64(0));
                    }
                });
            }
            // The cutoff lies one day after the oldest stamp but never past the start of today, so
            // this branch leaves today's rows alone.
            if (oldest < today) {
                // A whole day of everything dated, the oldest one.
                const int64_t cutoff = std::min(today, oldest + 86400);
                for (const auto& [table, column] : StatsSchema::datedTables()) {
                    removed += deleteRows(db, std::string("DELETE FROM ") + table + " WHERE " + column + " < ?",
                                          {B::int64(cutoff)});
                }
                // Leaves only the lambda; the loop goes on with its next round.
                return;
            }
            // Only today is left: the older half of the query log, else the less blocked half of today's names.
            removed = deleteRows(db, queryLogHalve, {});
            if (removed > 0) return;
            const int64_t names = db.withStatement(topBlockedDayRows, [&](SqliteStatement& s) {
                s.bind(1, B::int64(today));
                return s.step() ? s.columnInt64(0) : 0;
            });
            // With 7 names the limit is 3, so the three most blocked stay. A single name would
            // give a limit of 0 and be deleted, hence the test.
            if (names > 1) {
                removed = deleteRows(db, topBlockedTrim, {B::int64(today), B::int64(today), B::int64(names / 2)});
            }
        });
        // Nothing was left to delete, so further rounds would change nothing.
        if (removed == 0) break;
        deleted += removed;
    }
    connection_.logger().info("stats.db held %lld KiB of its %lld MiB: removed %lld of the oldest rows",
                              static_cast<long long>(used >> 10), static_cast<long long>(maxDatabaseBytes_ >> 20),
                              static_cast<long long>(deleted));
    reclaimSpace(true);
}

// Must run outside writeBatch, because SQLite refuses VACUUM inside a transaction.
void StatsRetention::reclaimSpace(bool afterLargeDelete) {
    if (!connection_.canWrite()) return;
    auto pragma = [&](const char* sql) {
        return connection_.db()->withStatement(sql, [](SqliteStatement& s) { return s.step() ? s.columnInt64(0) : 0; });
    };
    try {
        const int64_t pageSize = pragma("PRAGMA page_size");
        const int64_t pages = pragma("PRAGMA page_count");
        const int64_t free = pragma("PRAGMA freelist_count");
        // At least 1 MiB and a quarter of the file must be free. With 4096-byte pages, 256 free
        // ones are 1 MiB, which is enough in a file of 1000 pages but not in one of 1100.
        const bool worthIt = free * pageSize >= (int64_t{1} << 20) && free * 4 >= pages;
        if (worthIt) {
            // SQLite reports 2 for incremental mode, the only one in which incremental_vacuum
            // returns free pages.
            if (pragma("PRAGMA auto_vacuum") == 2) {
                connection_.db()->execute("PRAGMA incremental_vacuum");
            } else {
                // A file made before incremental vacuum: rebuilt once, with it from then on.
                connection_.db()->execute("PRAGMA auto_vacuum=INCREMENTAL");
                connection_.db()->execute("VACUUM");
                connection_.logger().info("stats.db rebuilt without its %lld free pages", static_cast<long long>(free));
            }
        }
        // In WAL mode the changes above sit in the log first. The checkpoint copies them into the
        // main file and cuts the log to zero length, so it comes last.
        if (worthIt || afterLargeDelete) connection_.db()->execute("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const SqliteError& error) {
        connection_.logger().error("SQL execute error: %s", error.what());
    }
}

void StatsRetention::rollupAppStats() {
    connection_.queue().async([this] {
        if (!connection_.canWrite()) return;
        const Date now = connection_.now();
        // Each cutoff is the start of the current unit, so an unfinished minute, hour, day or
        // month stays in the finer table.
        const int64_t minute = unixSeconds(now) / 60 * 60;
        const int64_t hour = unixSeconds(startOfHour(now));
        const int64_t day = unixSeconds(startOfDay(now));
        const int64_t month = unixSeconds(startOfMonth(now));
        const int64_t domainCutoff = unixSeconds(now) - StatsSchema::domainStatsRetentionSeconds;
        // From fine to coarse, so an old row can climb several levels in one run. At second 7325,
        // with the hour starting at 7200, a raw row at 3700 becomes minute 3660 and then hour
        // 3600, while one at 7290 stops at minute 7260.
        const std::pair<const std::string*, const char*> steps[] = {
            {&rollupToMinute, "DELETE FROM app_stats_raw WHERE timestamp < ?"},
            {&rollupToHour, "DELETE FROM app_stats_minute WHERE timestamp < ?"},
            {&rollupToDay, "DELETE FROM app_stats_hourly WHERE timestamp < ?"},
            {&rollupToMonth, "DELETE FROM app_stats_daily WHERE date < ?"},
        };
        const int64_t cutoffs[] = {minute, hour, day, month};
        // One transaction for all levels: if a copy stayed without its DELETE, the next run would
        // add the same rows again.
        connection_.writeBatch([&](SqliteDatabase& db) {
            for (size_t i = 0; i < std::size(steps); ++i) {
                // Copy first, then delete with the same cutoff, so exactly the rows just added up
                // go.
                for (const std::string& sql : {*steps[i].first, std::string(steps[i].second)}) {
                    db.withStatement(sql, [&](SqliteStatement& s) {
                        s.bind(1, B::int64(cutoffs[i]));
                        s.step();
                    });
                }
            }
            // These two have no coarser table here, so their old rows are simply dropped.
            for (const char* sql :
                 {"DELETE FROM app_domain_stats WHERE date < ?", "DELETE FROM top_blocked WHERE date < ?"}) {
                db.withStatement(sql, [&](SqliteStatement& s) {
                    s.bind(1, B::int64(domainCutoff));
                    s.step();
                });
            }
        });
        connection_.logger().debug("Stats rollup complete");
        reclaimSpace(false);
        enforceSizeLimit();
    });
}

}  // namespace ferrow::shared
