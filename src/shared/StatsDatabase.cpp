#include "shared/StatsDatabase.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include <nlohmann/json.hpp>

#include "shared/OwnedFile.h"
#include "shared/RandomUuid.h"
#include "shared/SqliteDatabase.h"
#include "shared/SqliteError.h"

namespace ferrow::shared {

namespace {

using B = SQLiteBinding;

constexpr auto queryLogCleanupInterval = std::chrono::seconds(300);
constexpr auto schemaRetryInterval = std::chrono::seconds(10);
constexpr int64_t queryLogRetentionSeconds = 86400;
constexpr int64_t domainStatsRetentionSeconds = 7776000;  // 90 days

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

const std::string hourlyUpsert =
    "    INSERT INTO hourly_stats (id, timestamp, total_queries, blocked_queries, allowed_queries, failed_queries)\n"
    "    VALUES (?, ?, ?, ?, ?, ?)\n"
    "    ON CONFLICT(timestamp) DO UPDATE SET\n"
    "        total_queries = total_queries + ?,\n"
    "        blocked_queries = blocked_queries + ?,\n"
    "        allowed_queries = allowed_queries + ?,\n"
    "        failed_queries = failed_queries + ?";
const std::string dailyUpsert =
    "    INSERT INTO daily_stats (id, date, total_queries, blocked_queries, allowed_queries, failed_queries)\n"
    "    VALUES (?, ?, ?, ?, ?, ?)\n"
    "    ON CONFLICT(date) DO UPDATE SET\n"
    "        total_queries = total_queries + ?,\n"
    "        blocked_queries = blocked_queries + ?,\n"
    "        allowed_queries = allowed_queries + ?,\n"
    "        failed_queries = failed_queries + ?";
// A statement of `rows` rows: "head (row), (row), ... tail".
std::string repeatedRows(const std::string& head, const std::string& row, size_t rows, const std::string& tail) {
    std::string sql = head + row;
    for (size_t i = 1; i < rows; ++i) sql += ", " + row;
    return sql + tail;
}
// Names upserted by one statement where there are that many.
constexpr size_t topBlockedRowsPerUpsert = 64;
const std::string topBlockedUpsertHead = "    INSERT INTO top_blocked (date, domain, count, categories)\n    VALUES ";
const std::string topBlockedUpsertTail =
    "\n    ON CONFLICT(date, domain) DO UPDATE SET\n"
    "        count = count + excluded.count,\n"
    "        categories = excluded.categories";
const std::string topBlockedUpsert = repeatedRows(topBlockedUpsertHead, "(?, ?, ?, ?)", 1, topBlockedUpsertTail);
const std::string topBlockedUpsertMany =
    repeatedRows(topBlockedUpsertHead, "(?, ?, ?, ?)", topBlockedRowsPerUpsert, topBlockedUpsertTail);
// Adds to the count and keeps the categories already stored ("[]" for a new row).
const std::string topBlockedCountUpsertTail =
    "\n    ON CONFLICT(date, domain) DO UPDATE SET\n"
    "        count = count + excluded.count";
const std::string topBlockedCountUpsert =
    repeatedRows(topBlockedUpsertHead, "(?, ?, ?, '[]')", 1, topBlockedCountUpsertTail);
const std::string topBlockedCountUpsertMany =
    repeatedRows(topBlockedUpsertHead, "(?, ?, ?, '[]')", topBlockedRowsPerUpsert, topBlockedCountUpsertTail);
const std::string categoryHourUpsert =
    "    INSERT INTO category_stats (date, hour, category, blocked_count)\n"
    "    VALUES (?, ?, ?, ?)\n"
    "    ON CONFLICT(date, hour, category) DO UPDATE SET\n"
    "        blocked_count = blocked_count + ?";
// A NULL hour never conflicts in the unique key, so the whole-day row is
// updated in place and inserted only when the day has none yet. Files from
// older writers can hold several whole-day rows; only one of them grows.
const std::string categoryDayUpdate =
    "    UPDATE category_stats SET blocked_count = blocked_count + ?\n"
    "    WHERE id = (SELECT MIN(id) FROM category_stats WHERE date = ? AND hour IS NULL AND category = ?)";
const std::string categoryDayInsert =
    "    INSERT INTO category_stats (date, hour, category, blocked_count)\n"
    "    VALUES (?, NULL, ?, ?)";
const std::string queryLogInsert =
    "    INSERT INTO query_log (timestamp, domain, status, category)\n"
    "    VALUES (?, ?, ?, ?)";
// The same for many rows in one statement.
constexpr size_t queryLogRowsPerInsert = 64;
const std::string queryLogInsertMany = repeatedRows(
    "INSERT INTO query_log (timestamp, domain, status, category) VALUES ", "(?, ?, ?, ?)", queryLogRowsPerInsert, "");
const std::string queryLogCleanup = "DELETE FROM query_log WHERE timestamp < ?";
// Keeps the newest rows by insertion order; with fewer rows the subquery is NULL and nothing goes.
const std::string queryLogTrim =
    "DELETE FROM query_log WHERE id <= (SELECT id FROM query_log ORDER BY id DESC LIMIT 1 OFFSET ?)";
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
// The tables whose rows are dated, with their time column, in the order the
// size limit empties a day of them; daily totals, months and names stay.
constexpr std::pair<const char*, const char*> datedTables[] = {
    {"query_log", "timestamp"},      {"top_blocked", "date"},        {"app_domain_stats", "date"},
    {"category_stats", "date"},      {"hourly_stats", "timestamp"},  {"app_stats_raw", "timestamp"},
    {"app_stats_minute", "timestamp"}, {"app_stats_hourly", "timestamp"}, {"app_stats_daily", "date"},
};
// Deletes this many rows or more and the space goes back to the file system at once.
constexpr int64_t largeDeleteRows = 50000;
const std::string appRawConnectionsUpsert =
    "    INSERT INTO app_stats_raw (timestamp, signing_id, connections, blocked)\n"
    "    VALUES (?, ?, ?, ?)\n"
    "    ON CONFLICT(timestamp, signing_id) DO UPDATE SET\n"
    "    connections = connections + ?,\n"
    "    blocked = blocked + ?";
const std::string appDomainUpsert =
    "    INSERT INTO app_domain_stats (date, signing_id, domain, connections, blocked)\n"
    "    VALUES (?, ?, ?, ?, ?)\n"
    "    ON CONFLICT(date, signing_id, domain) DO UPDATE SET\n"
    "    connections = connections + ?,\n"
    "    blocked = blocked + ?";
const std::string appRawBandwidthUpsert =
    "INSERT INTO app_stats_raw (timestamp, signing_id, bytes_rx, bytes_tx)\n"
    "VALUES (?, ?, ?, ?)\n"
    "ON CONFLICT(timestamp, signing_id) DO UPDATE SET\n"
    "bytes_rx = bytes_rx + ?,\n"
    "bytes_tx = bytes_tx + ?";
const std::string appMetadataUpsert =
    "INSERT INTO app_metadata (signing_id, display_name, bundle_identifier, first_seen, last_seen)\n"
    "VALUES (?, ?, ?, ?, ?)\n"
    "ON CONFLICT(signing_id) DO UPDATE SET\n"
    "display_name = COALESCE(?, display_name),\n"
    "bundle_identifier = COALESCE(?, bundle_identifier),\n"
    "last_seen = ?";

const std::string sumsLine = "SUM(connections), SUM(blocked), SUM(bytes_rx), SUM(bytes_tx)\n";
const std::string additionLines =
    "connections = connections + excluded.connections,\n"
    "blocked = blocked + excluded.blocked,\n"
    "bytes_rx = bytes_rx + excluded.bytes_rx,\n"
    "bytes_tx = bytes_tx + excluded.bytes_tx";
const std::string rollupToMinute =
    "INSERT INTO app_stats_minute (timestamp, signing_id, connections, blocked, bytes_rx, bytes_tx)\n"
    "SELECT (timestamp / 60 * 60), signing_id,\n" + sumsLine +
    "FROM app_stats_raw\n"
    "WHERE timestamp < ?\n"
    "GROUP BY (timestamp / 60 * 60), signing_id\n"
    "ON CONFLICT(timestamp, signing_id) DO UPDATE SET\n" + additionLines;
const std::string rollupToHour =
    "INSERT INTO app_stats_hourly (timestamp, signing_id, connections, blocked, bytes_rx, bytes_tx)\n"
    "SELECT (timestamp / 3600 * 3600), signing_id,\n" + sumsLine +
    "FROM app_stats_minute\n"
    "WHERE timestamp < ?\n"
    "GROUP BY (timestamp / 3600 * 3600), signing_id\n"
    "ON CONFLICT(timestamp, signing_id) DO UPDATE SET\n" + additionLines;
const std::string rollupToDay =
    "INSERT INTO app_stats_daily (date, signing_id, connections, blocked, bytes_rx, bytes_tx)\n"
    "SELECT (timestamp / 86400 * 86400), signing_id,\n" + sumsLine +
    "FROM app_stats_hourly\n"
    "WHERE timestamp < ?\n"
    "GROUP BY (timestamp / 86400 * 86400), signing_id\n"
    "ON CONFLICT(date, signing_id) DO UPDATE SET\n" + additionLines;
const std::string rollupToMonth =
    "INSERT INTO app_stats_monthly (month, signing_id, connections, blocked, bytes_rx, bytes_tx)\n"
    "SELECT CAST(strftime('%s', strftime('%Y-%m-01', date, 'unixepoch')) AS INTEGER),\n"
    "signing_id,\n" + sumsLine +
    "FROM app_stats_daily\n"
    "WHERE date < ?\n"
    "GROUP BY strftime('%Y-%m-01', date, 'unixepoch'), signing_id\n"
    "ON CONFLICT(month, signing_id) DO UPDATE SET\n" + additionLines;

const std::string todayStatsQuery =
    "SELECT total_queries, blocked_queries, allowed_queries, failed_queries FROM daily_stats WHERE date = ?";
const std::string allTimeStatsQuery =
    "SELECT SUM(total_queries), SUM(blocked_queries), SUM(allowed_queries), SUM(failed_queries) FROM daily_stats";
const std::string recentQueriesQuery =
    "    SELECT id, timestamp, domain, status, category\n    FROM query_log\n    ORDER BY timestamp DESC\n    LIMIT ?";
const std::string hourlyStatsQuery =
    "    SELECT id, timestamp, total_queries, blocked_queries, allowed_queries, failed_queries\n"
    "    FROM hourly_stats\n    WHERE timestamp >= ?\n    ORDER BY timestamp ASC";
const std::string dailyStatsQuery =
    "    SELECT id, date, total_queries, blocked_queries, allowed_queries, failed_queries\n"
    "    FROM daily_stats\n    WHERE date >= ?\n    ORDER BY date ASC";
const std::string topBlockedQuery =
    "    SELECT domain, count FROM top_blocked\n    WHERE date = ?\n    ORDER BY count DESC\n    LIMIT ?";
const std::string categoryStatsQuery =
    "    SELECT category, SUM(blocked_count) as total\n    FROM category_stats\n"
    "    WHERE date >= ? AND date <= ? AND hour IS NULL\n    GROUP BY category\n    ORDER BY total DESC";
const std::string appMetadataQuery = "SELECT signing_id, display_name, bundle_identifier FROM app_metadata";

std::string placeholders(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ",?";
    return text;
}

std::string appDomainStatsQuery(const std::string& idCondition) {
    return "    SELECT domain,\n           SUM(connections) as total,\n           SUM(blocked) as blk\n"
           "    FROM app_domain_stats\n    WHERE " +
           idCondition + " AND date >= ?\n    GROUP BY domain\n    ORDER BY total DESC\n    LIMIT 20";
}

struct AppSpan {
    const char* table;
    const char* column;
};

// The table whose buckets suit a span of `hours`; negative spans take `negative`.
AppSpan appSpan(int hours, AppSpan negative) {
    if (hours < 0) return negative;
    if (hours <= 1) return {"app_stats_raw", "timestamp"};
    if (hours <= 24) return {"app_stats_minute", "timestamp"};
    if (hours <= 168) return {"app_stats_hourly", "timestamp"};
    return {"app_stats_daily", "date"};
}
constexpr AppSpan rawSpan{"app_stats_raw", "timestamp"};
constexpr AppSpan dailySpan{"app_stats_daily", "date"};

QueryStatsSnapshot snapshotFrom(const SqliteStatement& row, int first) {
    return {row.columnInt64(first), row.columnInt64(first + 1), row.columnInt64(first + 2),
            row.columnInt64(first + 3)};
}

std::optional<std::string> categoriesText(const std::vector<std::string>& categories) {
    try {
        return nlohmann::json(categories).dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // not valid UTF-8
    }
}

B optionalText(const std::optional<std::string>& text) {
    if (text) return B::text(*text);
    return B::null();
}

// "<signing id>|<domain>" split at the first "|"; empty pieces are left out
// and do not count as the split.
std::optional<std::pair<std::string, std::string>> splitDomainKey(const std::string& key) {
    size_t start = 0;
    while (start < key.size()) {
        const size_t bar = key.find('|', start);
        if (bar == std::string::npos) return std::nullopt;
        if (bar > start) {
            if (bar + 1 >= key.size()) return std::nullopt;
            return std::pair(key.substr(start, bar - start), key.substr(bar + 1));
        }
        start = bar + 1;
    }
    return std::nullopt;
}

// Rows of (id, timestamp, domain, status, category); a row without a domain
// is skipped.
std::vector<QueryLogItem> queryLogRows(SqliteStatement& s) {
    std::vector<QueryLogItem> items;
    while (s.step()) {
        auto domain = s.columnText(2);
        if (!domain) continue;
        items.push_back({s.columnInt64(0), dateFromUnixSeconds(s.columnInt64(1)), std::move(*domain),
                         queryStatusFromStored(s.columnInt(3)), s.columnText(4)});
    }
    return items;
}

}  // namespace

// Query batches waiting for the file: counts, names and categories merged by
// local hour, query-log rows in their batches with their times.
struct StatsDatabase::HeldQueries {
    struct Hour {
        Date at;  // a moment of the hour: every row of it keys on its hour and day
        int64_t total = 0, blocked = 0, allowed = 0, failed = 0;
        std::map<std::string, BlockedDomain> blockedDomains;
        std::map<std::string, int64_t> blockedCounts;
        std::map<std::string, int64_t> categories;
    };
    std::map<int64_t, Hour> hours;  // by the start of the hour
    std::deque<std::pair<Date, std::vector<QueryLogEntry>>> entries;
    size_t entryCount = 0;
    size_t nameCount = 0;
    int64_t queries = 0;
    bool overBound = false;  // rows were left out since the batches began to wait

    bool empty() const { return hours.empty() && entries.empty(); }
    Hour& hourOf(Date at) {
        auto [hour, added] = hours.try_emplace(unixSeconds(startOfHour(at)));
        if (added) hour->second.at = at;
        return hour->second;
    }
    // False when the bounds left something out for the first time.
    bool add(QueryBatch batch, Date now);
    void write(SqliteDatabase& db) const;
};

StatsDatabase::StatsDatabase(std::filesystem::path supportDir, platform::Logger logger, Clock clock,
                             int64_t queryLogRowLimit, Role role)
    : supportDir_(std::move(supportDir)),
      logger_(std::move(logger)),
      clock_(std::move(clock)),
      role_(role),
      lastQueryLogCleanup_(clock_()),
      queryLogRowLimit_(std::max<int64_t>(1, queryLogRowLimit)),
      queue_(queueLabel) {
    held_ = std::make_unique<HeldQueries>();
    queue_.sync([this] {
        openDatabase();
        createTables();
    });
}

StatsDatabase::~StatsDatabase() {
    try {
        drain();
        queue_.sync([this] { writeHeld(true); });
    } catch (const std::exception&) {
        // The queue is already stopping; nothing more can run.
    }
}

int64_t StatsDatabase::heldQueries() {
    int64_t queries = 0;
    queue_.sync([&] { queries = held_->queries; });
    return queries;
}

std::filesystem::path StatsDatabase::databaseURL() const {
    std::error_code ec;
    if (!std::filesystem::exists(supportDir_, ec)) {
        std::filesystem::create_directories(supportDir_, ec);
        if (ec) logger_.debug("Cannot create shared directory: %s", ec.message().c_str());
    }
    return supportDir_ / fileName;
}

bool StatsDatabase::isOpen() {
    bool open = false;
    queue_.sync([&] { open = db_ != nullptr; });
    return open;
}

bool StatsDatabase::isReadOnly() {
    bool readOnly = false;
    queue_.sync([&] { readOnly = isReadOnly_; });
    return readOnly;
}

void StatsDatabase::runAtBackgroundPriority() { queue_.runInBackground(); }

bool StatsDatabase::keepUp(std::chrono::steady_clock::duration maxLag) { return queue_.keepUp(maxLag); }

void StatsDatabase::drain() {
    queue_.sync([] {});
}

void StatsDatabase::openDatabase(bool quiet) {
    const auto path = databaseURL();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    db_.reset();
    opened_ = openedWal_ = openedShm_ = {};
    openFailure_.clear();
    const bool reader = role_ == Role::reader;
    if (reader && !std::filesystem::exists(path, ec)) {
        logger_.info("No database yet: %s", path.c_str());
        return;
    }
    try {
        // The application reads only; a writer creates a missing file.
        db_ = std::make_unique<SqliteDatabase>(
            path, reader ? SqliteDatabase::Mode::readOnly : SqliteDatabase::Mode::readWriteCreate, fileMode);
        // A file without write permission opens read-only even when asked for read-write.
        isReadOnly_ = reader || db_->isReadOnly();
    } catch (const SqliteError& error) {
        if (reader) {
            logger_.error("Failed to open database: %s", error.what());
            db_.reset();
            return;
        }
        logger_.debug("Read-write failed, trying read-only mode");
        openFailure_ = error.what();
        try {
            db_ = std::make_unique<SqliteDatabase>(path, SqliteDatabase::Mode::readOnly);
            isReadOnly_ = true;
        } catch (const SqliteError& error) {
            if (!quiet) logger_.error("Failed to open database: %s", error.what());
            db_.reset();
            return;
        }
    }
    opened_ = FileIdentity::of(path);
    if (isReadOnly_) {
        if (!quiet) logger_.info("Database opened in read-only mode: %s", path.c_str());
    } else {
        openFailure_.clear();
        logger_.info("Database opened in read-write mode: %s", path.c_str());
        // Before the first statement: the connection holds no lock yet, and
        // the side files it creates take the file's group and mode.
        shareFiles();
        db_->keepWalFiles();
        for (const char* pragma : pragmaStatements) executeOnQueue(pragma, {});
    }
    // The -wal and -shm files are open once the connection has read.
    executeOnQueue("SELECT 1 FROM sqlite_master LIMIT 1", {});
    openedWal_ = FileIdentity::of(path.string() + "-wal");
    openedShm_ = FileIdentity::of(path.string() + "-shm");
    if (!quiet || !isReadOnly_) logger_.info("Database opened: %s", path.c_str());
}

StatsDatabase::FileIdentity StatsDatabase::FileIdentity::of(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {};
    return {info.st_dev, info.st_ino};
}

void StatsDatabase::shareFiles() {
    // SQLite gives the side files it creates the mode and owners of the file;
    // those of older writers are set here as well. A file is opened only when
    // it needs a change: closing a descriptor of a file releases every lock
    // this process holds on it, SQLite's among them.
    const auto path = supportDir_ / fileName;
    struct stat folder {};
    const bool knowsGroup = ::stat(supportDir_.c_str(), &folder) == 0;
    for (const auto& file : {path, std::filesystem::path(path.string() + "-wal"),
                             std::filesystem::path(path.string() + "-shm")}) {
        struct stat info {};
        if (::lstat(file.c_str(), &info) != 0) continue;
        if (knowsGroup && S_ISREG(info.st_mode) && info.st_gid == folder.st_gid && (info.st_mode & 07777) == fileMode) {
            continue;
        }
        std::string reason;
        if (!OwnedFile::shareWithDirectoryGroup(file, fileMode, &reason) && errno != ENOENT) {
            logger_.error("Cannot share %s with its folder's group: %s", file.c_str(), reason.c_str());
        }
    }
}

bool StatsDatabase::isReplaced() const {
    if (!db_) return false;
    const auto path = supportDir_ / fileName;
    if (FileIdentity::of(path) != opened_) return true;
    return openedShm_ != FileIdentity{} && FileIdentity::of(path.string() + "-shm") != openedShm_;
}

void StatsDatabase::followReplacement() {
    if (!isReplaced()) return;
    const auto path = supportDir_ / fileName;
    logger_.info("Database file was removed or replaced, reopening: %s", path.c_str());
    db_.reset();
    if (role_ == Role::writer) {
        for (const auto& [side, identity] : {std::pair(path.string() + "-wal", openedWal_),
                                             std::pair(path.string() + "-shm", openedShm_)}) {
            if (identity != FileIdentity{} && FileIdentity::of(side) == identity) ::unlink(side.c_str());
        }
    }
    opened_ = openedWal_ = openedShm_ = {};
    if (role_ == Role::reader) return;  // read() opens whatever is there next
    // A failure is said by the write that finds no connection.
    openDatabase(true);
    nextOpenAttempt_ = std::chrono::steady_clock::now() + writeRetryInterval;
    createTables();
}

void StatsDatabase::createTables() {
    if (isReadOnly_ || !db_ || role_ == Role::reader) return;
    lastSchemaAttempt_ = std::chrono::steady_clock::now();
    bool created = true;
    for (const char* statement : schemaStatements) created = executeOnQueue(statement, {}) && created;
    migrateSchema();
    schemaReady_ = created;
    logger_.debug("Database tables created/verified");
}

void StatsDatabase::migrateSchema() {
    if (!db_) return;
    // Checked and altered in one write transaction, so that two processes
    // starting together add the column once.
    try {
        bool migrated = false;
        db_->immediateTransaction([&] {
            auto info = db_->prepare("PRAGMA table_info(top_blocked)");
            while (info.step()) {
                if (info.columnText(1) == "categories") return;
            }
            db_->execute("ALTER TABLE top_blocked ADD COLUMN categories TEXT");
            migrated = true;
        });
        if (migrated) logger_.info("Migrated top_blocked table: added categories column");
    } catch (const SqliteError& error) {
        logger_.error("SQL execute error: %s", error.what());
    }
}

void StatsDatabase::reopenIfNeeded() {
    followReplacement();
    if (db_) return;
    const auto path = databaseURL();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    logger_.info("Database file found, attempting reopen: %s", path.c_str());
    openDatabase();
    if (db_) createTables();
}

bool StatsDatabase::execute(const std::string& sql, const std::vector<SQLiteBinding>& bindings) {
    bool result = false;
    queue_.sync([&] { result = executeOnQueue(sql, bindings); });
    return result;
}

bool StatsDatabase::executeOnQueue(const std::string& sql, const std::vector<SQLiteBinding>& bindings) {
    if (!db_) return false;
    std::optional<SqliteStatement> statement;
    try {
        statement.emplace(db_->prepare(sql));
    } catch (const SqliteError& error) {
        logger_.error("SQL prepare error: %s", error.what());
        return false;
    }
    try {
        statement->bindAll(bindings);
        statement->step();
        return true;
    } catch (const SqliteError& error) {
        logger_.error("SQL execute error: %s", error.what());
        return false;
    }
}

bool StatsDatabase::canWrite() const { return db_ != nullptr && !isReadOnly_; }

void StatsDatabase::writeBatch(const std::function<void(SqliteDatabase&)>& body) {
    if (role_ == Role::reader) return;
    const std::string failure =
        tryWrite(body, held_->empty() ? SqliteDatabase::defaultBusyTimeout : heldBusyTimeout, false);
    if (failure.empty()) {
        if (held_->empty()) noteWritten();  // otherwise the held batches say when writing resumed
    } else {
        noteNotWritten(failure);
    }
}

std::string StatsDatabase::tryWrite(const std::function<void(SqliteDatabase&)>& body,
                                    std::chrono::milliseconds busyTimeout, bool bounded) {
    followReplacement();
    if (!canWrite() && role_ == Role::writer) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextOpenAttempt_) {
            nextOpenAttempt_ = now + writeRetryInterval;
            openDatabase(true);
            if (canWrite()) createTables();
        }
    }
    if (!canWrite()) {
        if (db_) return "it opens only for reading";
        return openFailure_.empty() ? "it cannot be opened" : openFailure_;
    }
    // A schema that could not be made (a full disk at start) is tried again now and then.
    if (!schemaReady_ && std::chrono::steady_clock::now() - lastSchemaAttempt_ >= schemaRetryInterval) createTables();
    std::string failure;
    if (bounded) failure = walOverLimit();
    db_->setBusyTimeout(busyTimeout);
    if (failure.empty()) {
        try {
            db_->immediateTransaction([&] { body(*db_); });
        } catch (const SqliteError& error) {
            failure = error.what();
        }
    }
    db_->setBusyTimeout(SqliteDatabase::defaultBusyTimeout);
    return failure;
}

std::string StatsDatabase::walOverLimit() {
    const std::string wal = (supportDir_ / fileName).string() + "-wal";
    struct stat info {};
    if (::lstat(wal.c_str(), &info) != 0 || info.st_size <= walLimitBytes) return {};
    // Emptied when nobody reads an older state of the file, waiting briefly
    // (the writer lock is held meanwhile); otherwise nothing is written.
    try {
        db_->setBusyTimeout(heldBusyTimeout);
        const bool done = db_->withStatement("PRAGMA wal_checkpoint(TRUNCATE)", [](SqliteStatement& s) {
            return s.step() && s.columnInt64(0) == 0;
        });
        if (done) return {};
    } catch (const SqliteError&) {
        // Said below.
    }
    return "its write-ahead log holds " + std::to_string(info.st_size >> 20) +
           " MiB and cannot be checkpointed: another process holds locks on it";
}

void StatsDatabase::noteWritten(int64_t heldQueries) {
    if (!writeStopped_) return;
    writeStopped_ = false;
    if (heldQueries > 0) {
        logger_.warning("Writing to stats.db resumed, with the %lld queries held meanwhile: %s",
                        static_cast<long long>(heldQueries), (supportDir_ / fileName).c_str());
    } else {
        logger_.warning("Writing to stats.db resumed: %s", (supportDir_ / fileName).c_str());
    }
}

void StatsDatabase::noteNotWritten(const std::string& reason, bool holding) {
    if (writeStopped_) return;
    writeStopped_ = true;
    logger_.error("Writing to stats.db stopped (%s)%s: %s", reason.c_str(),
                  holding ? "; queries are counted in memory and written once it can be written again" : "",
                  (supportDir_ / fileName).c_str());
}

template <typename T>
T StatsDatabase::read(T empty, const std::function<T(SqliteDatabase&)>& body) {
    T result = empty;
    queue_.sync([&] {
        reopenIfNeeded();
        if (!db_) return;
        try {
            result = body(*db_);
        } catch (const SqliteError&) {
            result = empty;
        }
    });
    return result;
}

// MARK: readers

QueryStatsSnapshot StatsDatabase::getTodayStats() {
    const int64_t day = unixSeconds(startOfDay(clock_()));
    return read<QueryStatsSnapshot>({}, [&](SqliteDatabase& db) {
        return db.withStatement(todayStatsQuery, [&](SqliteStatement& s) {
            s.bind(1, B::int64(day));
            return s.step() ? snapshotFrom(s, 0) : QueryStatsSnapshot{};
        });
    });
}

QueryStatsSnapshot StatsDatabase::getAllTimeStats() {
    return read<QueryStatsSnapshot>({}, [&](SqliteDatabase& db) {
        return db.withStatement(allTimeStatsQuery, [&](SqliteStatement& s) {
            return s.step() ? snapshotFrom(s, 0) : QueryStatsSnapshot{};
        });
    });
}

std::vector<QueryLogItem> StatsDatabase::getRecentQueries(int32_t limit) {
    return read<std::vector<QueryLogItem>>({}, [&](SqliteDatabase& db) {
        return db.withStatement(recentQueriesQuery, [&](SqliteStatement& s) {
            s.bind(1, B::int64(limit));
            return queryLogRows(s);
        });
    });
}

std::vector<QueryLogItem> StatsDatabase::searchQueries(const std::string& text, std::optional<QueryStatus> onlyStatus,
                                                      std::optional<QueryStatus> exceptStatus, int32_t limit,
                                                      int64_t aboveId) {
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    std::string sql = "SELECT id, timestamp, domain, status, category FROM query_log WHERE domain LIKE ? ESCAPE '\\'";
    std::vector<SQLiteBinding> bindings{B::text(pattern)};
    if (onlyStatus) {
        sql += " AND status = ?";
        bindings.push_back(B::int64(rawValue(*onlyStatus)));
    }
    if (exceptStatus) {
        sql += " AND status != ?";
        bindings.push_back(B::int64(rawValue(*exceptStatus)));
    }
    if (aboveId > 0) {
        sql += " AND id > ?";
        bindings.push_back(B::int64(aboveId));
    }
    sql += " ORDER BY id DESC LIMIT ?";  // newest first: ids rise with each insert
    bindings.push_back(B::int64(limit));
    return read<std::vector<QueryLogItem>>({}, [&](SqliteDatabase& db) {
        return db.withStatement(sql, [&](SqliteStatement& s) {
            for (size_t i = 0; i < bindings.size(); ++i) s.bind(static_cast<int>(i + 1), bindings[i]);
            return queryLogRows(s);
        });
    });
}

int64_t StatsDatabase::countQueriesBetween(int64_t from, int64_t to) {
    return read<int64_t>(0, [&](SqliteDatabase& db) {
        return db.withStatement("SELECT COUNT(*) FROM query_log WHERE timestamp >= ? AND timestamp < ?",
                                [&](SqliteStatement& s) {
                                    s.bind(1, B::int64(from));
                                    s.bind(2, B::int64(to));
                                    return s.step() ? s.columnInt64(0) : int64_t{0};
                                });
    });
}

int64_t StatsDatabase::countQueriesBefore(int64_t unixSeconds) {
    return read<int64_t>(0, [&](SqliteDatabase& db) {
        return db.withStatement("SELECT COUNT(*) FROM query_log WHERE timestamp < ?", [&](SqliteStatement& s) {
            s.bind(1, B::int64(unixSeconds));
            return s.step() ? s.columnInt64(0) : int64_t{0};
        });
    });
}

std::vector<HourlyStats> StatsDatabase::getHourlyStats(int hours) {
    const int64_t since = unixSeconds(startOfHour(clock_() - std::chrono::hours(hours)));
    return read<std::vector<HourlyStats>>({}, [&](SqliteDatabase& db) {
        return db.withStatement(hourlyStatsQuery, [&](SqliteStatement& s) {
            std::vector<HourlyStats> rows;
            s.bind(1, B::int64(since));
            while (s.step()) {
                rows.push_back({randomUuid(), startOfHour(dateFromUnixSeconds(s.columnInt64(1))), snapshotFrom(s, 2)});
            }
            return rows;
        });
    });
}

std::vector<DailyStats> StatsDatabase::getDailyStats(int days) {
    const int64_t since = unixSeconds(startOfDay(clock_() - std::chrono::hours(24) * days));
    return read<std::vector<DailyStats>>({}, [&](SqliteDatabase& db) {
        return db.withStatement(dailyStatsQuery, [&](SqliteStatement& s) {
            std::vector<DailyStats> rows;
            s.bind(1, B::int64(since));
            while (s.step()) {
                rows.push_back({randomUuid(), startOfDay(dateFromUnixSeconds(s.columnInt64(1))), snapshotFrom(s, 2)});
            }
            return rows;
        });
    });
}

std::vector<std::pair<std::string, int64_t>> StatsDatabase::getTopBlockedDomains(int32_t limit) {
    const int64_t day = unixSeconds(startOfDay(clock_()));
    return read<std::vector<std::pair<std::string, int64_t>>>({}, [&](SqliteDatabase& db) {
        return db.withStatement(topBlockedQuery, [&](SqliteStatement& s) {
            std::vector<std::pair<std::string, int64_t>> rows;
            s.bind(1, B::int64(day)).bind(2, B::int64(limit));
            while (s.step()) {
                auto domain = s.columnText(0);
                if (domain) rows.emplace_back(std::move(*domain), s.columnInt64(1));
            }
            return rows;
        });
    });
}

std::map<std::string, int64_t> StatsDatabase::getCategoryStats(Date from, Date to) {
    const int64_t first = unixSeconds(startOfDay(from));
    const int64_t last = unixSeconds(startOfDay(to));
    return read<std::map<std::string, int64_t>>({}, [&](SqliteDatabase& db) {
        return db.withStatement(categoryStatsQuery, [&](SqliteStatement& s) {
            std::map<std::string, int64_t> totals;
            s.bind(1, B::int64(first)).bind(2, B::int64(last));
            while (s.step()) {
                auto category = s.columnText(0);
                if (category) totals[*category] = s.columnInt64(1);
            }
            return totals;
        });
    });
}

std::vector<AppActivityStats> StatsDatabase::getAppActivity(int hours) {
    const AppSpan span = appSpan(hours, dailySpan);
    const int64_t since = unixSeconds(clock_()) - static_cast<int64_t>(hours) * 3600;
    const std::string sql = std::string("    SELECT signing_id,\n           SUM(connections) as total,\n") +
                            "           SUM(blocked) as blk,\n           SUM(bytes_rx) as rx,\n" +
                            "           SUM(bytes_tx) as tx\n    FROM " + span.table + "\n    WHERE " + span.column +
                            " >= ?\n    GROUP BY signing_id\n    ORDER BY total DESC";
    return read<std::vector<AppActivityStats>>({}, [&](SqliteDatabase& db) {
        return db.withStatement(sql, [&](SqliteStatement& s) {
            std::vector<AppActivityStats> rows;
            s.bind(1, B::int64(since));
            while (s.step()) {
                auto id = s.columnText(0);
                if (!id) continue;
                rows.push_back({std::move(*id), s.columnInt64(1), s.columnInt64(2), s.columnInt64(3), s.columnInt64(4)});
            }
            return rows;
        });
    });
}

std::optional<AppActivityStats> StatsDatabase::getAppStats(const std::string& signingId, int hours) {
    return appStats({signingId}, hours, false);
}

std::optional<AppActivityStats> StatsDatabase::getAppTotals(const std::vector<std::string>& signingIds, int hours) {
    if (signingIds.empty()) return std::nullopt;
    if (signingIds.size() == 1) return getAppStats(signingIds.front(), hours);
    return appStats(signingIds, hours, true);
}

std::optional<AppActivityStats> StatsDatabase::appStats(const std::vector<std::string>& signingIds, int hours,
                                                        bool negativeIsRaw) {
    const AppSpan span = appSpan(hours, negativeIsRaw ? rawSpan : dailySpan);
    const int64_t since = unixSeconds(clock_()) - static_cast<int64_t>(hours) * 3600;
    const std::string idCondition =
        signingIds.size() == 1 ? "signing_id = ?" : "signing_id IN (" + placeholders(signingIds.size()) + ")";
    const std::string sql = "    SELECT SUM(connections), SUM(blocked), SUM(bytes_rx), SUM(bytes_tx)\n    FROM " +
                            std::string(span.table) + "\n    WHERE " + idCondition + " AND " + span.column + " >= ?";
    using Result = std::optional<AppActivityStats>;
    return read<Result>(std::nullopt, [&](SqliteDatabase& db) -> Result {
        auto run = [&](SqliteStatement& s) -> Result {
            int index = 1;
            for (const auto& id : signingIds) s.bind(index++, B::text(id));
            s.bind(index, B::int64(since));
            if (!s.step()) return std::nullopt;
            AppActivityStats stats{signingIds.front(), s.columnInt64(0), s.columnInt64(1), s.columnInt64(2),
                                   s.columnInt64(3)};
            if (stats.totalConnections < 1 && stats.bytesReceived < 1) return std::nullopt;
            return stats;
        };
        if (signingIds.size() == 1) return db.withStatement(sql, run);
        auto statement = db.prepare(sql);
        return run(statement);
    });
}

std::vector<AppDomainStats> StatsDatabase::getAppDomainStats(const std::string& signingId, int days) {
    return getAppDomainStats(std::vector<std::string>{signingId}, days);
}

std::vector<AppDomainStats> StatsDatabase::getAppDomainStats(const std::vector<std::string>& signingIds, int days) {
    if (signingIds.empty()) return {};
    const int64_t since = unixSeconds(startOfDay(clock_() - std::chrono::hours(24) * days));
    const std::string sql = appDomainStatsQuery(
        signingIds.size() == 1 ? "signing_id = ?" : "signing_id IN (" + placeholders(signingIds.size()) + ")");
    return read<std::vector<AppDomainStats>>({}, [&](SqliteDatabase& db) {
        auto run = [&](SqliteStatement& s) {
            std::vector<AppDomainStats> rows;
            int index = 1;
            for (const auto& id : signingIds) s.bind(index++, B::text(id));
            s.bind(index, B::int64(since));
            while (s.step()) {
                auto domain = s.columnText(0);
                if (domain) rows.push_back({std::move(*domain), s.columnInt64(1), s.columnInt64(2)});
            }
            return rows;
        };
        if (signingIds.size() == 1) return db.withStatement(sql, run);
        auto statement = db.prepare(sql);
        return run(statement);
    });
}

std::map<std::string, StatsDatabase::AppMetadata> StatsDatabase::getAppMetadata() {
    return read<std::map<std::string, AppMetadata>>({}, [&](SqliteDatabase& db) {
        return db.withStatement(appMetadataQuery, [&](SqliteStatement& s) {
            std::map<std::string, AppMetadata> rows;
            while (s.step()) {
                auto id = s.columnText(0);
                if (id) rows[*id] = {s.columnText(1), s.columnText(2)};
            }
            return rows;
        });
    });
}

void StatsDatabase::clearQueryLog() {
    queue_.async([this] {
        if (canWrite()) executeOnQueue("DELETE FROM query_log", {});
    });
}

// MARK: writers of the DNS proxy

namespace {

void writeQueryCounts(SqliteDatabase& db, Date now, int64_t total, int64_t blocked, int64_t allowed, int64_t failed) {
    const int64_t hour = unixSeconds(startOfHour(now));
    const int64_t day = unixSeconds(startOfDay(now));
    for (const auto& item : {std::pair(&hourlyUpsert, hour), std::pair(&dailyUpsert, day)}) {
        const auto& sql = item.first;
        const auto& key = item.second;
        db.withStatement(*sql, [&](SqliteStatement& s) {
            s.bindAll({B::text(randomUuid()), B::int64(key), B::int64(total), B::int64(blocked), B::int64(allowed),
                       B::int64(failed), B::int64(total), B::int64(blocked), B::int64(allowed), B::int64(failed)});
            s.step();
        });
    }
}

// Steps `many` (perStatement rows of `columns` parameters each) while that
// many rows are left, then `one` for each of the rest; bindRow(s, first, row)
// binds a row from parameter `first` on.
template <typename Rows, typename BindRow>
void writeRows(SqliteDatabase& db, const std::string& one, const std::string& many, size_t perStatement, int columns,
               const Rows& rows, const BindRow& bindRow) {
    auto next = rows.begin();
    size_t left = rows.size();
    if (left >= perStatement) {
        db.withStatement(many, [&](SqliteStatement& s) {
            for (; left >= perStatement; left -= perStatement) {
                s.reset();
                for (size_t row = 0; row < perStatement; ++row, ++next) {
                    bindRow(s, static_cast<int>(size_t(columns) * row + 1), *next);
                }
                s.step();
            }
        });
    }
    if (left == 0) return;
    db.withStatement(one, [&](SqliteStatement& s) {
        for (; left > 0; --left, ++next) {
            s.reset();
            bindRow(s, 1, *next);
            s.step();
        }
    });
}

void writeBlockedDomains(SqliteDatabase& db, Date now, const std::map<std::string, StatsDatabase::BlockedDomain>& domains) {
    const int64_t day = unixSeconds(startOfDay(now));
    writeRows(db, topBlockedUpsert, topBlockedUpsertMany, topBlockedRowsPerUpsert, 4, domains,
              [day](SqliteStatement& s, int first, const auto& item) {
                  s.bindInt64(first, day);
                  s.bindText(first + 1, item.first);
                  s.bindInt64(first + 2, item.second.count);
                  if (auto text = categoriesText(item.second.categories)) {
                      s.bind(first + 3, B::text(std::move(*text)));
                  } else {
                      s.bindNull(first + 3);
                  }
              });
}

void writeBlockedCounts(SqliteDatabase& db, Date now, const std::vector<std::pair<std::string, int64_t>>& counts) {
    const int64_t day = unixSeconds(startOfDay(now));
    writeRows(db, topBlockedCountUpsert, topBlockedCountUpsertMany, topBlockedRowsPerUpsert, 3, counts,
              [day](SqliteStatement& s, int first, const auto& item) {
                  s.bindInt64(first, day);
                  s.bindText(first + 1, item.first);
                  s.bindInt64(first + 2, item.second);
              });
}

void writeCategoryBlocks(SqliteDatabase& db, const std::map<std::string, int64_t>& counts, Date at) {
    const int64_t day = unixSeconds(startOfDay(at));
    const int64_t hour = localHour(at);
    for (const auto& item : counts) {
        const auto& category = item.first;
        const auto& count = item.second;
        db.withStatement(categoryHourUpsert, [&](SqliteStatement& s) {
            s.bindAll({B::int64(day), B::int64(hour), B::text(category), B::int64(count), B::int64(count)});
            s.step();
        });
        const int64_t updated = db.withStatement(categoryDayUpdate, [&](SqliteStatement& s) {
            s.bindAll({B::int64(count), B::int64(day), B::text(category)});
            s.step();
            return db.changes();
        });
        if (updated > 0) continue;
        db.withStatement(categoryDayInsert, [&](SqliteStatement& s) {
            s.bindAll({B::int64(day), B::text(category), B::int64(count)});
            s.step();
        });
    }
}

void writeQueryLog(SqliteDatabase& db, Date now, const std::vector<StatsDatabase::QueryLogEntry>& entries) {
    if (entries.empty()) return;
    const int64_t timestamp = unixSeconds(now);
    // The texts bound where they are.
    writeRows(db, queryLogInsert, queryLogInsertMany, queryLogRowsPerInsert, 4, entries,
              [timestamp](SqliteStatement& s, int first, const StatsDatabase::QueryLogEntry& entry) {
                  s.bindInt64(first, timestamp);
                  s.bindText(first + 1, entry.domain);
                  s.bindInt64(first + 2, rawValue(entry.status));
                  if (entry.category) {
                      s.bindText(first + 3, *entry.category);
                  } else {
                      s.bindNull(first + 3);
                  }
              });
}

}  // namespace

void StatsDatabase::recordQueryCounts(int64_t total, int64_t blocked, int64_t allowed, int64_t failed) {
    queue_.async([this, total, blocked, allowed, failed] {
        const Date now = clock_();
        writeBatch([&](SqliteDatabase& db) { writeQueryCounts(db, now, total, blocked, allowed, failed); });
    });
}

void StatsDatabase::recordBlockedDomains(const std::map<std::string, BlockedDomain>& domains) {
    if (domains.empty()) return;
    queue_.async([this, domains] {
        const Date now = clock_();
        writeBatch([&](SqliteDatabase& db) { writeBlockedDomains(db, now, domains); });
        blockedSinceCleanup_ += static_cast<int64_t>(domains.size());
        cleanupIfNeeded();
    });
}

void StatsDatabase::recordCategoryBlocks(const std::map<std::string, int64_t>& counts, Date at) {
    if (counts.empty()) return;
    queue_.async([this, counts, at] { writeBatch([&](SqliteDatabase& db) { writeCategoryBlocks(db, counts, at); }); });
}

void StatsDatabase::insertQueryLogEntries(const std::vector<QueryLogEntry>& entries) {
    if (entries.empty()) return;
    queue_.async([this, entries] {
        const Date now = clock_();
        writeBatch([&](SqliteDatabase& db) { writeQueryLog(db, now, entries); });
        insertedSinceCleanup_ += static_cast<int64_t>(entries.size());
        cleanupIfNeeded();
    });
}

void StatsDatabase::recordQueryBatch(QueryBatch batch) {
    if (role_ == Role::reader) return;
    if (batch.total < 1 && batch.blockedDomains.empty() && batch.blockedCounts.empty() && batch.categories.empty() &&
        batch.entries.empty()) {
        return;
    }
    queue_.async([this, batch = std::move(batch)]() mutable { recordQueriesOnQueue(std::move(batch), clock_()); });
}

void StatsDatabase::recordQueriesOnQueue(QueryBatch batch, Date now) {
    if (held_->empty()) {
        const std::string failure = tryWrite(
            [&](SqliteDatabase& db) {
                if (batch.total >= 1) writeQueryCounts(db, now, batch.total, batch.blocked, batch.allowed, batch.failed);
                writeBlockedDomains(db, now, batch.blockedDomains);
                writeBlockedCounts(db, now, batch.blockedCounts);
                writeCategoryBlocks(db, batch.categories, batch.categoriesAt);
                writeQueryLog(db, now, batch.entries);
            },
            SqliteDatabase::defaultBusyTimeout, true);
        if (failure.empty()) {
            noteWritten();
            insertedSinceCleanup_ += static_cast<int64_t>(batch.entries.size());
            blockedSinceCleanup_ += static_cast<int64_t>(batch.blockedDomains.size() + batch.blockedCounts.size());
            cleanupIfNeeded();
            return;
        }
        noteNotWritten(failure, true);
        nextHeldAttempt_ = std::chrono::steady_clock::now() + writeRetryInterval;
    }
    if (!held_->add(std::move(batch), now)) {
        logger_.error("More than %zu query-log rows or %zu blocked names wait for stats.db: the oldest rows and new "
                      "names are left out, the counts kept",
                      maxHeldQueryLogRows, maxHeldBlockedNames);
    }
    writeHeld();
}

void StatsDatabase::writeHeld(bool final) {
    if (held_->empty()) return;
    if (!final && std::chrono::steady_clock::now() < nextHeldAttempt_) return scheduleHeldRetry();
    // At the stop the last write waits as long as any and may pass the WAL's limit once.
    const std::string failure = tryWrite([&](SqliteDatabase& db) { held_->write(db); },
                                         final ? SqliteDatabase::defaultBusyTimeout : heldBusyTimeout, !final);
    if (!failure.empty()) {
        if (final) {
            logger_.error("%lld queries could not be written to stats.db before the stop (%s)",
                          static_cast<long long>(held_->queries), failure.c_str());
            return;
        }
        noteNotWritten(failure, true);
        nextHeldAttempt_ = std::chrono::steady_clock::now() + writeRetryInterval;
        return scheduleHeldRetry();
    }
    noteWritten(held_->queries);
    insertedSinceCleanup_ += static_cast<int64_t>(held_->entryCount);
    blockedSinceCleanup_ += static_cast<int64_t>(held_->nameCount);
    *held_ = HeldQueries{};
    if (!final) cleanupIfNeeded();
}

void StatsDatabase::scheduleHeldRetry() {
    if (heldRetryScheduled_) return;
    heldRetryScheduled_ = true;
    const auto delay = std::max<std::chrono::steady_clock::duration>(
        nextHeldAttempt_ - std::chrono::steady_clock::now(), std::chrono::milliseconds(1));
    queue_.asyncAfter(delay, [this] {
        heldRetryScheduled_ = false;
        writeHeld();
    });
}

bool StatsDatabase::HeldQueries::add(QueryBatch batch, Date now) {
    const bool wasOver = overBound;
    if (batch.total >= 1 || !batch.blockedDomains.empty() || !batch.blockedCounts.empty()) {
        Hour& hour = hourOf(now);
        if (batch.total >= 1) {
            hour.total += batch.total;
            hour.blocked += batch.blocked;
            hour.allowed += batch.allowed;
            hour.failed += batch.failed;
            queries += batch.total;
        }
        for (auto& [domain, blocked] : batch.blockedDomains) {
            auto found = hour.blockedDomains.find(domain);
            if (found != hour.blockedDomains.end()) {
                found->second.count += blocked.count;
                if (!blocked.categories.empty()) found->second.categories = std::move(blocked.categories);
            } else if (nameCount < maxHeldBlockedNames) {
                ++nameCount;
                hour.blockedDomains.emplace(domain, std::move(blocked));
            } else {
                overBound = true;
            }
        }
        for (const auto& [domain, count] : batch.blockedCounts) {
            auto found = hour.blockedCounts.find(domain);
            if (found != hour.blockedCounts.end()) {
                found->second += count;
            } else if (nameCount < maxHeldBlockedNames) {
                ++nameCount;
                hour.blockedCounts.emplace(domain, count);
            } else {
                overBound = true;
            }
        }
    }
    if (!batch.categories.empty()) {
        Hour& hour = hourOf(batch.categoriesAt);
        for (const auto& [category, count] : batch.categories) hour.categories[category] += count;
    }
    if (!batch.entries.empty()) {
        entryCount += batch.entries.size();
        entries.emplace_back(now, std::move(batch.entries));
    }
    // The newest rows stay.
    while (entryCount > maxHeldQueryLogRows) {
        overBound = true;
        auto& oldest = entries.front().second;
        const size_t excess = entryCount - maxHeldQueryLogRows;
        if (oldest.size() <= excess) {
            entryCount -= oldest.size();
            entries.pop_front();
        } else {
            oldest.erase(oldest.begin(), oldest.begin() + static_cast<std::ptrdiff_t>(excess));
            entryCount -= excess;
        }
    }
    return wasOver || !overBound;
}

void StatsDatabase::HeldQueries::write(SqliteDatabase& db) const {
    for (const auto& item : hours) {
        const Hour& hour = item.second;
        if (hour.total >= 1) writeQueryCounts(db, hour.at, hour.total, hour.blocked, hour.allowed, hour.failed);
        writeBlockedDomains(db, hour.at, hour.blockedDomains);
        writeBlockedCounts(db, hour.at, {hour.blockedCounts.begin(), hour.blockedCounts.end()});
        writeCategoryBlocks(db, hour.categories, hour.at);
    }
    for (const auto& [at, chunk] : entries) writeQueryLog(db, at, chunk);
}

int64_t StatsDatabase::deleteRows(SqliteDatabase& db, const std::string& sql, const std::vector<SQLiteBinding>& bindings) {
    return db.withStatement(sql, [&](SqliteStatement& s) {
        s.bindAll(bindings);
        s.step();
        return db.changes();
    });
}

void StatsDatabase::setMaxDatabaseSizeMB(int64_t megabytes) {
    queue_.async([this, megabytes] {
        const int64_t usable = megabytes < 1 ? defaultMaxDatabaseSizeMB : std::min<int64_t>(megabytes, int64_t{1} << 30);
        const int64_t bytes = usable << 20;
        if (bytes == maxDatabaseBytes_) return;
        if (megabytes < 1) {
            logger_.error("maxDatabaseSizeMB %lld is below 1; keeping stats.db under %lld MiB",
                          static_cast<long long>(megabytes), static_cast<long long>(usable));
        }
        maxDatabaseBytes_ = bytes;
        enforceSizeLimit();
    });
}

void StatsDatabase::cleanupIfNeeded() {
    if (!canWrite()) return;
    const Date now = clock_();
    // Under a flood the row limits cannot wait for the next 300-second turn.
    const bool overLimit = insertedSinceCleanup_ >= std::max<int64_t>(1, queryLogRowLimit_ / 10);
    const bool manyBlocked = blockedSinceCleanup_ >= topBlockedRowsPerDay / 10;
    const bool due = now - lastQueryLogCleanup_ > queryLogCleanupInterval;
    // Each table is trimmed when its own rows call for it: sorting the day's
    // blocked names for every tenth of the query log would cost more than
    // the rows themselves under a flood.
    const bool trimLog = due || overLimit;
    const bool trimBlocked = due || manyBlocked;
    if (trimLog || trimBlocked) {
        if (trimLog) insertedSinceCleanup_ = 0;
        if (trimBlocked) blockedSinceCleanup_ = 0;
        if (due) lastQueryLogCleanup_ = now;
        const int64_t today = unixSeconds(startOfDay(now));
        int64_t deleted = 0;
        writeBatch([&](SqliteDatabase& db) {
            // Days whose blocked names are trimmed: today, or every crowded day at the turn.
            std::vector<int64_t> crowded;
            if (trimBlocked) crowded.push_back(today);
            if (due) {
                deleted += deleteRows(db, queryLogCleanup, {B::int64(unixSeconds(now) - queryLogRetentionSeconds)});
                deleted += deleteRows(db, topBlockedCleanup, {B::int64(unixSeconds(now) - domainStatsRetentionSeconds)});
                crowded = db.withStatement(topBlockedCrowdedDays, [&](SqliteStatement& s) {
                    std::vector<int64_t> days;
                    s.bind(1, B::int64(topBlockedRowsPerDay));
                    while (s.step()) days.push_back(s.columnInt64(0));
                    return days;
                });
            }
            if (trimLog) deleted += deleteRows(db, queryLogTrim, {B::int64(queryLogRowLimit_)});
            for (int64_t day : crowded) {
                deleted += deleteRows(db, topBlockedTrim, {B::int64(day), B::int64(day), B::int64(topBlockedRowsPerDay)});
            }
        });
        if (due) logger_.debug("Query log cleanup: removed entries older than 24 hours");
        if (deleted >= largeDeleteRows) reclaimSpace(true);
    }
    enforceSizeLimit();
}

void StatsDatabase::enforceSizeLimit() {
    if (!canWrite() || maxDatabaseBytes_ <= 0) return;
    auto usedBytes = [&] {
        try {
            const int64_t pageSize = db_->withStatement("PRAGMA page_size", [](SqliteStatement& s) {
                return s.step() ? s.columnInt64(0) : 0;
            });
            const int64_t pages = db_->withStatement("PRAGMA page_count", [](SqliteStatement& s) {
                return s.step() ? s.columnInt64(0) : 0;
            });
            const int64_t free = db_->withStatement("PRAGMA freelist_count", [](SqliteStatement& s) {
                return s.step() ? s.columnInt64(0) : 0;
            });
            return (pages - free) * pageSize;
        } catch (const SqliteError& error) {
            logger_.error("SQL execute error: %s", error.what());
            return int64_t{0};
        }
    };
    const int64_t used = usedBytes();
    if (used <= maxDatabaseBytes_ / 10 * 9) return;
    const int64_t target = maxDatabaseBytes_ / 4 * 3;
    const int64_t today = unixSeconds(startOfDay(clock_()));
    int64_t deleted = 0;
    for (int round = 0; round < 64 && usedBytes() > target; ++round) {
        int64_t removed = 0;
        writeBatch([&](SqliteDatabase& db) {
            int64_t oldest = today;
            for (const auto& [table, column] : datedTables) {
                const std::string sql = std::string("SELECT MIN(") + column + ") FROM " + table;
                db.withStatement(sql, [&](SqliteStatement& s) {
                    if (s.step() && !s.isNull(0)) {
                        oldest = std::min(oldest, s.columnInt64(0));
                    }
                });
            }
            if (oldest < today) {
                // A whole day of everything dated, the oldest one.
                const int64_t cutoff = std::min(today, oldest + 86400);
                for (const auto& [table, column] : datedTables) {
                    removed += deleteRows(db, std::string("DELETE FROM ") + table + " WHERE " + column + " < ?",
                                          {B::int64(cutoff)});
                }
                return;
            }
            // Only today is left: the older half of the query log, else the less blocked half of today's names.
            removed = deleteRows(db, queryLogHalve, {});
            if (removed > 0) return;
            const int64_t names = db.withStatement(topBlockedDayRows, [&](SqliteStatement& s) {
                s.bind(1, B::int64(today));
                return s.step() ? s.columnInt64(0) : 0;
            });
            if (names > 1) {
                removed = deleteRows(db, topBlockedTrim, {B::int64(today), B::int64(today), B::int64(names / 2)});
            }
        });
        if (removed == 0) break;
        deleted += removed;
    }
    logger_.info("stats.db held %lld KiB of its %lld MiB: removed %lld of the oldest rows",
                 static_cast<long long>(used >> 10), static_cast<long long>(maxDatabaseBytes_ >> 20),
                 static_cast<long long>(deleted));
    reclaimSpace(true);
}

void StatsDatabase::reclaimSpace(bool afterLargeDelete) {
    if (!canWrite()) return;
    auto pragma = [&](const char* sql) {
        return db_->withStatement(sql, [](SqliteStatement& s) { return s.step() ? s.columnInt64(0) : 0; });
    };
    try {
        const int64_t pageSize = pragma("PRAGMA page_size");
        const int64_t pages = pragma("PRAGMA page_count");
        const int64_t free = pragma("PRAGMA freelist_count");
        const bool worthIt = free * pageSize >= (int64_t{1} << 20) && free * 4 >= pages;
        if (worthIt) {
            if (pragma("PRAGMA auto_vacuum") == 2) {
                db_->execute("PRAGMA incremental_vacuum");
            } else {
                // A file made before incremental vacuum: rebuilt once, with it from then on.
                db_->execute("PRAGMA auto_vacuum=INCREMENTAL");
                db_->execute("VACUUM");
                logger_.info("stats.db rebuilt without its %lld free pages", static_cast<long long>(free));
            }
        }
        if (worthIt || afterLargeDelete) db_->execute("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const SqliteError& error) {
        logger_.error("SQL execute error: %s", error.what());
    }
}

// MARK: writers of the content filter

void StatsDatabase::recordAppStats(const std::map<std::string, ConnectionCounts>& counts) {
    if (counts.empty()) return;
    queue_.async([this, counts] {
        const int64_t bucket = unixSeconds(clock_()) / 10 * 10;
        writeBatch([&](SqliteDatabase& db) {
            for (const auto& item : counts) {
                const auto& signingId = item.first;
                const auto& c = item.second;
                db.withStatement(appRawConnectionsUpsert, [&](SqliteStatement& s) {
                    s.bindAll({B::int64(bucket), B::text(signingId), B::int64(c.total), B::int64(c.blocked),
                               B::int64(c.total), B::int64(c.blocked)});
                    s.step();
                });
            }
        });
    });
}

void StatsDatabase::recordAppDomainStats(const std::map<std::string, ConnectionCounts>& counts) {
    if (counts.empty()) return;
    queue_.async([this, counts] {
        const int64_t day = unixSeconds(startOfDay(clock_()));
        writeBatch([&](SqliteDatabase& db) {
            for (const auto& item : counts) {
                const auto& key = item.first;
                const auto& c = item.second;
                const auto parts = splitDomainKey(key);
                if (!parts) continue;
                db.withStatement(appDomainUpsert, [&](SqliteStatement& s) {
                    s.bindAll({B::int64(day), B::text(parts->first), B::text(parts->second), B::int64(c.total),
                               B::int64(c.blocked), B::int64(c.total), B::int64(c.blocked)});
                    s.step();
                });
            }
        });
    });
}

// MARK: writers of the daemon

void StatsDatabase::recordBandwidth(const std::map<std::string, Bandwidth>& increments) {
    if (increments.empty()) return;
    queue_.async([this, increments] {
        const int64_t bucket = unixSeconds(clock_()) / 10 * 10;
        writeBatch([&](SqliteDatabase& db) {
            for (const auto& item : increments) {
                const auto& signingId = item.first;
                const auto& b = item.second;
                db.withStatement(appRawBandwidthUpsert, [&](SqliteStatement& s) {
                    s.bindAll({B::int64(bucket), B::text(signingId), B::int64(b.rx), B::int64(b.tx), B::int64(b.rx),
                               B::int64(b.tx)});
                    s.step();
                });
            }
        });
    });
}

void StatsDatabase::upsertAppMetadata(const std::string& signingId, const std::optional<std::string>& displayName,
                                      const std::optional<std::string>& bundleIdentifier) {
    queue_.async([this, signingId, displayName, bundleIdentifier] {
        const int64_t now = unixSeconds(clock_());
        writeBatch([&](SqliteDatabase& db) {
            db.withStatement(appMetadataUpsert, [&](SqliteStatement& s) {
                s.bindAll({B::text(signingId), optionalText(displayName), optionalText(bundleIdentifier),
                           B::int64(now), B::int64(now), optionalText(displayName), optionalText(bundleIdentifier),
                           B::int64(now)});
                s.step();
            });
        });
    });
}

void StatsDatabase::rollupAppStats() {
    queue_.async([this] {
        if (!canWrite()) return;
        const Date now = clock_();
        const int64_t minute = unixSeconds(now) / 60 * 60;
        const int64_t hour = unixSeconds(startOfHour(now));
        const int64_t day = unixSeconds(startOfDay(now));
        const int64_t month = unixSeconds(startOfMonth(now));
        const int64_t domainCutoff = unixSeconds(now) - domainStatsRetentionSeconds;
        const std::pair<const std::string*, const char*> steps[] = {
            {&rollupToMinute, "DELETE FROM app_stats_raw WHERE timestamp < ?"},
            {&rollupToHour, "DELETE FROM app_stats_minute WHERE timestamp < ?"},
            {&rollupToDay, "DELETE FROM app_stats_hourly WHERE timestamp < ?"},
            {&rollupToMonth, "DELETE FROM app_stats_daily WHERE date < ?"},
        };
        const int64_t cutoffs[] = {minute, hour, day, month};
        writeBatch([&](SqliteDatabase& db) {
            for (size_t i = 0; i < std::size(steps); ++i) {
                for (const std::string& sql : {*steps[i].first, std::string(steps[i].second)}) {
                    db.withStatement(sql, [&](SqliteStatement& s) {
                        s.bind(1, B::int64(cutoffs[i]));
                        s.step();
                    });
                }
            }
            for (const char* sql : {"DELETE FROM app_domain_stats WHERE date < ?", "DELETE FROM top_blocked WHERE date < ?"}) {
                db.withStatement(sql, [&](SqliteStatement& s) {
                    s.bind(1, B::int64(domainCutoff));
                    s.step();
                });
            }
        });
        logger_.debug("Stats rollup complete");
        reclaimSpace(false);
        enforceSizeLimit();
    });
}

}  // namespace ferrow::shared
