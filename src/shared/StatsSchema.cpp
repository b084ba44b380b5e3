#include "shared/StatsSchema.h"

#include "shared/SqliteDatabase.h"

namespace ferrow::shared {

namespace {

// Each table stands before its indexes, since CREATE INDEX fails on a table that is not there. IF
// NOT EXISTS lets the whole list run again on a file that is already set up, but it also leaves an
// existing table as it is: a column added to this text reaches new files only, and older ones need
// a step like addMissingColumns. The app_stats tables are WITHOUT ROWID, so their rows lie in
// primary-key order and a delete by time touches one contiguous stretch.
const char* const schemaStatements[] = {
    "    CREATE TABLE IF NOT EXISTS hourly_stats (\n        id TEXT PRIMARY KEY,\n        timestamp INTEGER NOT NULL,\n"
    "        total_queries INTEGER DEFAULT 0,\n        blocked_queries INTEGER DEFAULT 0,\n"
    "        allowed_queries INTEGER DEFAULT 0,\n        failed_queries INTEGER DEFAULT 0,\n"
    "        UNIQUE(timestamp)\n    )",
    "    CREATE TABLE IF NOT EXISTS daily_stats (\n        id TEXT PRIMARY KEY,\n        date INTEGER NOT NULL,\n"
    "        total_queries INTEGER DEFAULT 0,\n        blocked_queries INTEGER DEFAULT 0,\n"
    "        allowed_queries INTEGER DEFAULT 0,\n        failed_queries INTEGER DEFAULT 0,\n        UNIQUE(date)\n    )",
    "    CREATE TABLE IF NOT EXISTS top_blocked (\n        id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "        date INTEGER NOT NULL,\n        domain TEXT NOT NULL,\n        count INTEGER DEFAULT 0,\n"
    "        UNIQUE(date, domain)\n    )",
    "    CREATE TABLE IF NOT EXISTS category_stats (\n        id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "        date INTEGER NOT NULL,\n        hour INTEGER,\n        category TEXT NOT NULL,\n"
    "        blocked_count INTEGER DEFAULT 0,\n        UNIQUE(date, hour, category)\n    )",
    "CREATE INDEX IF NOT EXISTS idx_hourly_timestamp ON hourly_stats(timestamp)",
    "CREATE INDEX IF NOT EXISTS idx_daily_date ON daily_stats(date)",
    "CREATE INDEX IF NOT EXISTS idx_blocked_date ON top_blocked(date)",
    "CREATE INDEX IF NOT EXISTS idx_blocked_date_count ON top_blocked(date, count DESC)",
    "CREATE INDEX IF NOT EXISTS idx_category_date ON category_stats(date)",
    "CREATE INDEX IF NOT EXISTS idx_category_date_hour ON category_stats(date, hour)",
    "    CREATE TABLE IF NOT EXISTS query_log (\n        id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "        timestamp INTEGER NOT NULL,\n        domain TEXT NOT NULL,\n        status INTEGER NOT NULL DEFAULT 1,\n"
    "        category TEXT\n    )",
    "CREATE INDEX IF NOT EXISTS idx_query_log_timestamp ON query_log(timestamp DESC)",
    "    CREATE TABLE IF NOT EXISTS app_stats_raw (\n        timestamp INTEGER NOT NULL,\n"
    "        signing_id TEXT NOT NULL,\n        connections INTEGER DEFAULT 0,\n        blocked INTEGER DEFAULT 0,\n"
    "        bytes_rx INTEGER DEFAULT 0,\n        bytes_tx INTEGER DEFAULT 0,\n"
    "        PRIMARY KEY(timestamp, signing_id)\n    ) WITHOUT ROWID",
    "    CREATE TABLE IF NOT EXISTS app_stats_minute (\n        timestamp INTEGER NOT NULL,\n"
    "        signing_id TEXT NOT NULL,\n        connections INTEGER DEFAULT 0,\n        blocked INTEGER DEFAULT 0,\n"
    "        bytes_rx INTEGER DEFAULT 0,\n        bytes_tx INTEGER DEFAULT 0,\n"
    "        PRIMARY KEY(timestamp, signing_id)\n    ) WITHOUT ROWID",
    "    CREATE TABLE IF NOT EXISTS app_stats_hourly (\n        timestamp INTEGER NOT NULL,\n"
    "        signing_id TEXT NOT NULL,\n        connections INTEGER DEFAULT 0,\n        blocked INTEGER DEFAULT 0,\n"
    "        bytes_rx INTEGER DEFAULT 0,\n        bytes_tx INTEGER DEFAULT 0,\n"
    "        PRIMARY KEY(timestamp, signing_id)\n    ) WITHOUT ROWID",
    "    CREATE TABLE IF NOT EXISTS app_stats_daily (\n        date INTEGER NOT NULL,\n"
    "        signing_id TEXT NOT NULL,\n        connections INTEGER DEFAULT 0,\n        blocked INTEGER DEFAULT 0,\n"
    "        bytes_rx INTEGER DEFAULT 0,\n        bytes_tx INTEGER DEFAULT 0,\n"
    "        PRIMARY KEY(date, signing_id)\n    ) WITHOUT ROWID",
    "    CREATE TABLE IF NOT EXISTS app_stats_monthly (\n        month INTEGER NOT NULL,\n"
    "        signing_id TEXT NOT NULL,\n        connections INTEGER DEFAULT 0,\n        blocked INTEGER DEFAULT 0,\n"
    "        bytes_rx INTEGER DEFAULT 0,\n        bytes_tx INTEGER DEFAULT 0,\n"
    "        PRIMARY KEY(month, signing_id)\n    ) WITHOUT ROWID",
    "    CREATE TABLE IF NOT EXISTS app_domain_stats (\n        date INTEGER NOT NULL,\n"
    "        signing_id TEXT NOT NULL,\n        domain TEXT NOT NULL,\n        connections INTEGER DEFAULT 0,\n"
    "        blocked INTEGER DEFAULT 0,\n        PRIMARY KEY(date, signing_id, domain)\n    ) WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS idx_app_domain_app ON app_domain_stats(signing_id, date)",
    "    CREATE TABLE IF NOT EXISTS app_metadata (\n        signing_id TEXT PRIMARY KEY,\n        display_name TEXT,\n"
    "        bundle_identifier TEXT,\n        first_seen INTEGER NOT NULL,\n        last_seen INTEGER NOT NULL\n"
    "    ) WITHOUT ROWID",
};

// Set before journal_mode: the page size and vacuum mode of a new file are
// fixed when WAL mode first writes it. The WAL is checkpointed every 4 MiB
// and cut back to 4 MiB after a checkpoint, and emptied when the last writer
// closes (its -wal and -shm files stay for the readers).
const char* const pragmaStatements[] = {
    "PRAGMA page_size=16384",
    "PRAGMA auto_vacuum=INCREMENTAL",
    "PRAGMA journal_mode=WAL",
    "PRAGMA synchronous=NORMAL",
    "PRAGMA wal_autocheckpoint=256",
    "PRAGMA journal_size_limit=4194304",
    "PRAGMA mmap_size=67108864",
};

// The second name must be the column that the table's CREATE statement uses: timestamp for
// app_stats_hourly, but date for app_stats_daily. daily_stats, app_stats_monthly and app_metadata
// have no entry and so keep their rows; a new dated table needs one before the size limit can
// empty it.
constexpr std::pair<const char*, const char*> datedTableList[] = {
    {"query_log", "timestamp"},      {"top_blocked", "date"},        {"app_domain_stats", "date"},
    {"category_stats", "date"},      {"hourly_stats", "timestamp"},  {"app_stats_raw", "timestamp"},
    {"app_stats_minute", "timestamp"}, {"app_stats_hourly", "timestamp"}, {"app_stats_daily", "date"},
};

}  // namespace

// The view points into a static array, so it stays valid for the whole process and the caller
// frees nothing.
std::span<const char* const> StatsSchema::statements() { return schemaStatements; }

// wal_autocheckpoint counts pages, so it depends on page_size: 256 * 16384 = 4194304 bytes, the
// same as journal_size_limit. Change one and the others need another look. An existing file keeps
// its own page size; with 4096-byte pages, 256 of them make 1 MiB.
std::span<const char* const> StatsSchema::pragmas() { return pragmaStatements; }

// SQL cannot bind table and column names as parameters, so a caller has to put these constants
// into the statement text.
std::span<const std::pair<const char*, const char*>> StatsSchema::datedTables() { return datedTableList; }

bool StatsSchema::addMissingColumns(SqliteDatabase& db) {
    // Asked first without a transaction: a file that has the column needs no
    // write lock, which another process may hold for long.
    auto hasColumn = [&] {
        // table_info gives one row per column of the table, with the name at index 1.
        auto info = db.prepare("PRAGMA table_info(top_blocked)");
        while (info.step()) {
            if (info.columnText(1) == "categories") return true;
        }
        // A missing table also ends here, as table_info then gives no rows and no error; the ALTER
        // below would be what fails.
        return false;
    };
    if (hasColumn()) return false;
    bool migrated = false;
    // The write lock is taken at the start, not at the first write, so the check and the ALTER
    // inside cannot be split by another writer.
    db.immediateTransaction([&] {
        // The first answer may be stale by now. If two processes both found no column, one adds it
        // while the other waits for the lock; the second then finds it here, and a repeated ALTER
        // would fail with a duplicate column.
        auto info = db.prepare("PRAGMA table_info(top_blocked)");
        while (info.step()) {
            // Leaves the lambda only: migrated stays false and the function reports that this call
            // added nothing.
            if (info.columnText(1) == "categories") return;
        }
        // The column has no default and may be null, so rows already in the table read as NULL and
        // need no rewriting.
        db.execute("ALTER TABLE top_blocked ADD COLUMN categories TEXT");
        migrated = true;
    });
    return migrated;
}

}  // namespace ferrow::shared
