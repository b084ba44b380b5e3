#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sys/types.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Logger.h"
#include "platform/SerialQueue.h"
#include "shared/AppActivityStats.h"
#include "shared/AppDomainStats.h"
#include "shared/DailyStats.h"
#include "shared/HourlyStats.h"
#include "shared/LocalCalendar.h"
#include "shared/QueryLogItem.h"
#include "shared/QueryStatsSnapshot.h"
#include "shared/QueryStatus.h"
#include "shared/SQLiteBinding.h"

namespace ferrow::shared {

class SqliteDatabase;

// The accessor of stats.db in the support directory, shared in WAL mode by
// the DNS proxy, the content filter and the daemon (writers) and the
// application (reader). Every statement runs on the instance's serial queue:
// readers wait for their result, writers queue their work and return. Each
// write batch is one BEGIN IMMEDIATE transaction, rolled back as a whole when
// a statement fails; connections wait for each other's locks (busy timeout).
//
// Writers give stats.db and its -wal and -shm files mode 0640 and the group of
// the support folder (ferrow when installed), and keep the -wal and -shm files
// when they close, so that the application, a member of that group, reads the
// file read-only whether or not a writer has it open. A connection whose file
// was removed or replaced follows the path at its next batch or read; a writer
// whose file cannot be opened (or only for reading) tries again at its next
// batch, at most once per writeRetryInterval.
//
// Nobody can make the file grow without end or stop the counting: before
// the DNS proxy writes a query batch, a WAL past walLimitBytes is checkpointed
// and emptied, and when that cannot be done (a reader, any member of the
// group, holds its read locks) nothing is written. Query batches that cannot
// be written (that, another writer holding the file, a file that cannot be
// opened) are kept in memory, counts and names merged by hour, and written
// together, in one transaction, once a write succeeds again: tried at most
// once per writeRetryInterval, waiting heldBusyTimeout for locks. Memory
// stays bounded: past maxHeldQueryLogRows the oldest held query-log rows go,
// past maxHeldBlockedNames new names are only counted (said once). The other
// writers' small batches are not held and not bounded: they go in as before.
// Writing stopping and resuming are logged once each.
//
// The records stay bounded: the query log by age and rows, top_blocked by
// age and rows per day, the per-application rows by their roll-up, and the
// whole file by maxDatabaseSizeMB (the oldest data goes first). Space freed
// by large deletes goes back to the file system (incremental vacuum, once a
// VACUUM for a file made without it) and the WAL is truncated after them.
class StatsDatabase {
public:
    using QueryStatus = shared::QueryStatus;
    using SQLiteBinding = shared::SQLiteBinding;
    using Clock = std::function<Date()>;

    static constexpr const char* fileName = "stats.db";
    static constexpr const char* queueLabel = "tolvane.statsdatabase";
    static constexpr mode_t fileMode = 0640;
    // Query-log rows kept at most, the newest ones.
    static constexpr int64_t defaultQueryLogRowLimit = 100000;
    // Rows of top_blocked kept per day, the most blocked names.
    static constexpr int64_t topBlockedRowsPerDay = 10000;
    static constexpr int64_t defaultMaxDatabaseSizeMB = 100;
    // Twice the size at which SQLite checkpoints by itself (4 MiB): a WAL
    // this large is one that could not be checkpointed.
    static constexpr int64_t walLimitBytes = int64_t{8} << 20;
    // The query counter's backlog: as many query-log rows as it keeps waiting.
    static constexpr size_t maxHeldQueryLogRows = 65536;
    static constexpr size_t maxHeldBlockedNames = 65536;
    static constexpr std::chrono::seconds writeRetryInterval{1};
    static constexpr std::chrono::milliseconds heldBusyTimeout{250};

    // One entry of the DNS proxy's query log.
    struct QueryLogEntry {
        std::string domain;
        QueryStatus status = QueryStatus::allowed;
        std::optional<std::string> category;
    };
    // Times a domain was blocked in one flush, and the matched category keys.
    struct BlockedDomain {
        int64_t count = 0;
        std::vector<std::string> categories;
    };
    struct ConnectionCounts {
        int64_t total = 0;
        int64_t blocked = 0;
    };
    struct Bandwidth {
        int64_t rx = 0;
        int64_t tx = 0;
    };
    struct AppMetadata {
        std::optional<std::string> displayName;
        std::optional<std::string> bundleIdentifier;
        bool operator==(const AppMetadata&) const = default;
    };

    // A writer makes the file its own: it creates a missing one and sets
    // the journal mode and the schema. A reader (the application) opens only
    // a file that is there, as it is: a damaged or foreign one is never
    // changed by opening it, and one that appears later is opened then.
    enum class Role { writer, reader };

    // Opens (a writer creating it 0640 when missing) <supportDir>/stats.db
    // read-write, else read-only, and (a writer) creates or verifies the
    // schema. Never throws for a file that cannot be opened: the instance
    // then has no connection.
    // queryLogRowLimit: the query-log rows kept, the newest ones (at least 1).
    StatsDatabase(std::filesystem::path supportDir, platform::Logger logger, Clock clock = std::chrono::system_clock::now,
                  int64_t queryLogRowLimit = defaultQueryLogRowLimit, Role role = Role::writer);
    // Runs the work queued so far, tries once more to write the held query
    // batches, then closes the connection.
    ~StatsDatabase();
    StatsDatabase(const StatsDatabase&) = delete;
    StatsDatabase& operator=(const StatsDatabase&) = delete;

    // <supportDir>/stats.db; creates the support directory when missing.
    std::filesystem::path databaseURL() const;
    bool isOpen();
    bool isReadOnly();
    // Waits until the work queued so far has run.
    void drain();
    // Runs the queue as a background thread (see platform::ThreadPriority),
    // for a process whose answers must not wait for its statistics.
    void runAtBackgroundPriority();
    // Run in the background: lets the queue catch up once its work has
    // waited longer than maxLag (platform::SerialQueue::keepUp).
    bool keepUp(std::chrono::steady_clock::duration maxLag);

    // The most the file may hold, in MiB (maxDatabaseSizeMB; below 1 the
    // default); a writer whose limit was never set leaves the size to the
    // others. Writers check it after each write batch: past nine tenths of
    // it they delete the oldest data (whole days first, then the older half
    // of today's query log and of today's blocked names) down to three
    // quarters of it, and give the space back.
    void setMaxDatabaseSizeMB(int64_t megabytes);

    // Runs one statement with bound parameters; false (and a log line) on failure.
    bool execute(const std::string& sql, const std::vector<SQLiteBinding>& bindings = {});

    // Readers, for the application; empty or zero results when nothing can be read.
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

    // Everything one flush of the DNS proxy's query counter writes.
    struct QueryBatch {
        int64_t total = 0, blocked = 0, allowed = 0, failed = 0;
        std::map<std::string, BlockedDomain> blockedDomains;
        // Domains that reached the flush without categories: their counts
        // are added, the categories already stored kept.
        std::vector<std::pair<std::string, int64_t>> blockedCounts;
        std::map<std::string, int64_t> categories;
        Date categoriesAt;
        std::vector<QueryLogEntry> entries;
    };

    // The queries of the batches held in memory because they could not be written yet.
    int64_t heldQueries();

    // Writers of the DNS proxy. Queued; nothing happens without a writable
    // connection (recordQueryBatch keeps its batch until there is one).
    void recordQueryCounts(int64_t total, int64_t blocked, int64_t allowed, int64_t failed);
    void recordBlockedDomains(const std::map<std::string, BlockedDomain>& domains);
    void recordCategoryBlocks(const std::map<std::string, int64_t>& counts, Date at);
    // Then deletes rows older than a day and all but the newest
    // queryLogRowLimit rows: once per 300 seconds, and sooner once a tenth of
    // the limit has been inserted since the last clean-up. The same turn
    // deletes top_blocked rows older than 90 days and all but the
    // topBlockedRowsPerDay most blocked names of each day.
    void insertQueryLogEntries(const std::vector<QueryLogEntry>& entries);
    // All of it in one transaction: counts (when total is at least 1),
    // blocked domains, category counts and log entries, then the query-log
    // clean-up as insertQueryLogEntries does it. A batch that cannot be
    // written is held (see above).
    void recordQueryBatch(QueryBatch batch);

    // Writers of the content filter. Keys of the domain map are "<signing id>|<domain>".
    void recordAppStats(const std::map<std::string, ConnectionCounts>& counts);
    void recordAppDomainStats(const std::map<std::string, ConnectionCounts>& counts);

    // Writers of the daemon.
    void recordBandwidth(const std::map<std::string, Bandwidth>& increments);
    void upsertAppMetadata(const std::string& signingId, const std::optional<std::string>& displayName,
                           const std::optional<std::string>& bundleIdentifier);
    // Folds raw rows into minutes, minutes into hours, hours into days and days
    // into months, each up to the start of the current minute, local hour,
    // local day and local month, and drops per-domain rows and top_blocked
    // rows older than 90 days; then checks the size limit.
    void rollupAppStats();

private:
    struct HeldQueries;

    // quiet: a failure (and a read-only open) is not logged; the reason is kept in openFailure_.
    void openDatabase(bool quiet = false);
    // Mode and group of the file and its -wal and -shm files (a writer's),
    // set before the connection's first statement.
    void shareFiles();
    // Whether the path no longer names the file the connection has open, or
    // its -shm file is another one than the connection uses.
    bool isReplaced() const;
    // Reopens the path when the open file was removed or replaced; a writer
    // first removes the -wal and -shm files of the file it lets go, so that
    // the new connection does not take their contents for its own.
    void followReplacement();
    void createTables();
    void migrateSchema();
    void reopenIfNeeded();
    bool executeOnQueue(const std::string& sql, const std::vector<SQLiteBinding>& bindings);
    bool canWrite() const;
    // Runs `body` in one immediate transaction; rolls back on failure. The
    // first failure after a success is logged, and the next success.
    void writeBatch(const std::function<void(SqliteDatabase&)>& body);
    // The same, logging nothing: why nothing was written, empty when it was.
    // A writer without a writable connection opens the path first (at most
    // once per writeRetryInterval); bounded, a WAL past walLimitBytes that
    // cannot be emptied is a reason not to write.
    std::string tryWrite(const std::function<void(SqliteDatabase&)>& body, std::chrono::milliseconds busyTimeout,
                         bool bounded = true);
    // Empty when the WAL is within walLimitBytes or could be emptied; else why not.
    std::string walOverLimit();
    // heldQueries: the held queries this write took along.
    void noteWritten(int64_t heldQueries = 0);
    // holding: the write's queries are held.
    void noteNotWritten(const std::string& reason, bool holding = false);
    void recordQueriesOnQueue(QueryBatch batch, Date now);
    // Writes the held batches in one transaction, when a retry is due or `final`.
    void writeHeld(bool final = false);
    void scheduleHeldRetry();
    void cleanupIfNeeded();
    // Rows deleted by the statement, run in the caller's transaction.
    static int64_t deleteRows(SqliteDatabase& db, const std::string& sql, const std::vector<SQLiteBinding>& bindings);
    void enforceSizeLimit();
    // Frees the file's unused pages when they are many, then truncates the WAL.
    void reclaimSpace(bool afterLargeDelete);
    // Runs `body` on the queue after reopening when needed; without a
    // connection, or when a statement fails, the result is `empty`.
    template <typename T>
    T read(T empty, const std::function<T(SqliteDatabase&)>& body);
    std::optional<AppActivityStats> appStats(const std::vector<std::string>& signingIds, int hours, bool negativeIsRaw);

    std::filesystem::path supportDir_;
    platform::Logger logger_;
    Clock clock_;
    std::unique_ptr<SqliteDatabase> db_;
    bool isReadOnly_ = false;
    Role role_;
    Date lastQueryLogCleanup_;
    int64_t queryLogRowLimit_;
    int64_t insertedSinceCleanup_ = 0;  // on the queue
    int64_t blockedSinceCleanup_ = 0;   // on the queue
    int64_t maxDatabaseBytes_ = 0;  // on the queue; 0 until set: no limit from this instance
    bool schemaReady_ = false;      // on the queue
    std::chrono::steady_clock::time_point lastSchemaAttempt_{};
    std::string openFailure_;  // on the queue: why the last open failed
    std::chrono::steady_clock::time_point nextOpenAttempt_{};  // on the queue
    std::unique_ptr<HeldQueries> held_;                          // on the queue
    std::chrono::steady_clock::time_point nextHeldAttempt_{};    // on the queue
    bool heldRetryScheduled_ = false;                            // on the queue
    bool writeStopped_ = false;                                  // on the queue: logged as stopped
    // The device and inode of a file; zero when there was none.
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const FileIdentity&) const = default;
        static FileIdentity of(const std::filesystem::path& path);
    };
    // The open file and the -wal and -shm files at its side when it was opened.
    FileIdentity opened_, openedWal_, openedShm_;
    platform::SerialQueue queue_;  // last: stopped before the connection closes
};

}  // namespace ferrow::shared
