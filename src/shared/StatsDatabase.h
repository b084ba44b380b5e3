#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "platform/Logger.h"
#include "platform/SerialQueue.h"
#include "shared/AppActivityStats.h"
#include "shared/AppDomainStats.h"
#include "shared/AppMetadata.h"
#include "shared/AppStatsWriter.h"
#include "shared/DailyStats.h"
#include "shared/HeldQueryBatches.h"
#include "shared/HourlyStats.h"
#include "shared/LocalCalendar.h"
#include "shared/QueryBatch.h"
#include "shared/QueryBatchWriter.h"
#include "shared/QueryLogItem.h"
#include "shared/QueryStatsSnapshot.h"
#include "shared/QueryStatus.h"
#include "shared/SQLiteBinding.h"
#include "shared/StatsConnection.h"
#include "shared/StatsReader.h"
#include "shared/StatsRetention.h"
#include "shared/StatsSchema.h"

namespace ferrow::shared {

// The accessor of stats.db in the support directory, shared in WAL mode by
// the DNS proxy, the content filter and the daemon (writers) and the
// application (reader). Every statement runs on the instance's serial queue:
// readers wait for their result, writers queue their work and return. Each
// write batch is one BEGIN IMMEDIATE transaction, rolled back as a whole when
// a statement fails; connections wait for each other's locks (busy timeout).
// Its parts, one connection shared by them:
// - StatsConnection: opening, sharing the files with the support folder's
//   group (0640), following a removed or replaced file, the schema
//   (StatsSchema), transactions, and writing stopping and resuming, logged
//   once each;
// - QueryBatchWriter: the DNS proxy's batches, with the WAL bound and the
//   batches held while the file cannot be written, in memory and over a
//   stop (nobody can make the file grow without end or stop the counting);
// - AppStatsWriter: the content filter's and the daemon's per-application
//   rows, the daemon's traffic and names kept for its next write;
// - StatsRetention: the records kept bounded (the query log by age and rows,
//   top_blocked by age and rows per day, the per-application rows by their
//   roll-up, the whole file by maxDatabaseSizeMB) and the space given back;
// - StatsReader: what the application reads.
class StatsDatabase {
public:
    using QueryStatus = shared::QueryStatus;
    using SQLiteBinding = shared::SQLiteBinding;
    using Clock = StatsConnection::Clock;
    using Role = StatsConnection::Role;
    using QueryLogEntry = shared::QueryLogEntry;
    using BlockedDomain = shared::BlockedDomain;
    using QueryBatch = shared::QueryBatch;
    using ConnectionCounts = AppStatsWriter::ConnectionCounts;
    using Bandwidth = AppStatsWriter::Bandwidth;
    using AppMetadata = shared::AppMetadata;

    static constexpr const char* fileName = StatsSchema::fileName;
    static constexpr const char* queueLabel = "tolvane.statsdatabase";
    static constexpr mode_t fileMode = StatsSchema::fileMode;
    static constexpr int64_t defaultQueryLogRowLimit = StatsSchema::defaultQueryLogRowLimit;
    static constexpr int64_t topBlockedRowsPerDay = StatsSchema::topBlockedRowsPerDay;
    static constexpr int64_t defaultMaxDatabaseSizeMB = StatsSchema::defaultMaxDatabaseSizeMB;
    static constexpr int64_t walLimitBytes = QueryBatchWriter::walLimitBytes;
    static constexpr size_t maxHeldQueryLogRows = HeldQueryBatches::maxQueryLogRows;
    static constexpr size_t maxHeldBlockedNames = HeldQueryBatches::maxBlockedNames;
    static constexpr std::chrono::seconds writeRetryInterval = StatsConnection::writeRetryInterval;
    static constexpr std::chrono::milliseconds heldBusyTimeout = StatsConnection::heldBusyTimeout;
    static constexpr size_t maxHeldBandwidthIds = AppStatsWriter::maxHeldApplications;

    // Opens (a writer creating it 0640 when missing) <supportDir>/stats.db
    // read-write, else read-only, and (a writer) creates or verifies the
    // schema. Never throws for a file that cannot be opened: the instance
    // then has no connection.
    // queryLogRowLimit: the query-log rows kept, the newest ones (at least 1).
    StatsDatabase(std::filesystem::path supportDir, platform::Logger logger,
                  Clock clock = std::chrono::system_clock::now, int64_t queryLogRowLimit = defaultQueryLogRowLimit,
                  Role role = Role::writer);
    // Runs the work queued so far, tries once more to write the held query
    // batches (keeping them for the next start when that fails) and traffic,
    // then closes the connection.
    ~StatsDatabase();
    StatsDatabase(const StatsDatabase&) = delete;
    StatsDatabase& operator=(const StatsDatabase&) = delete;

    // <supportDir>/stats.db; creates the support directory when missing.
    std::filesystem::path databaseURL() const { return connection_.databaseURL(); }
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
    // Urgent work (recordQueryBatch) that has waited longer than `bound` is
    // done at ordinary priority (platform::SerialQueue::hastenUrgent);
    // whether some waits.
    bool hastenUrgent(std::chrono::steady_clock::duration bound) { return queue_.hastenUrgent(bound); }
    // The queue leaves the background for good (platform::SerialQueue::hurry).
    void hurry() { queue_.hurry(); }
    // See StatsConnection::waitForLocksUntil.
    void waitForLocksUntil(std::chrono::steady_clock::time_point deadline) {
        connection_.waitForLocksUntil(deadline);
    }

    // See StatsRetention::setMaxDatabaseSizeMB.
    void setMaxDatabaseSizeMB(int64_t megabytes) { retention_.setMaxDatabaseSizeMB(megabytes); }

    // Runs one statement with bound parameters; false (and a log line) on failure.
    bool execute(const std::string& sql, const std::vector<SQLiteBinding>& bindings = {});

    // Readers, for the application (StatsReader).
    QueryStatsSnapshot getTodayStats() { return reader_.getTodayStats(); }
    QueryStatsSnapshot getAllTimeStats() { return reader_.getAllTimeStats(); }
    std::vector<QueryLogItem> getRecentQueries(int32_t limit) { return reader_.getRecentQueries(limit); }
    std::vector<QueryLogItem> searchQueries(const std::string& text, std::optional<QueryStatus> onlyStatus,
                                            std::optional<QueryStatus> exceptStatus, int32_t limit,
                                            int64_t aboveId = 0) {
        return reader_.searchQueries(text, onlyStatus, exceptStatus, limit, aboveId);
    }
    int64_t countQueriesBefore(int64_t unixSeconds) { return reader_.countQueriesBefore(unixSeconds); }
    int64_t countQueriesBetween(int64_t from, int64_t to) { return reader_.countQueriesBetween(from, to); }
    std::vector<HourlyStats> getHourlyStats(int hours) { return reader_.getHourlyStats(hours); }
    std::vector<DailyStats> getDailyStats(int days) { return reader_.getDailyStats(days); }
    std::vector<std::pair<std::string, int64_t>> getTopBlockedDomains(int32_t limit) {
        return reader_.getTopBlockedDomains(limit);
    }
    std::map<std::string, int64_t> getCategoryStats(Date from, Date to) { return reader_.getCategoryStats(from, to); }
    std::vector<AppActivityStats> getAppActivity(int hours) { return reader_.getAppActivity(hours); }
    std::optional<AppActivityStats> getAppStats(const std::string& signingId, int hours) {
        return reader_.getAppStats(signingId, hours);
    }
    std::optional<AppActivityStats> getAppTotals(const std::vector<std::string>& signingIds, int hours) {
        return reader_.getAppTotals(signingIds, hours);
    }
    std::vector<AppDomainStats> getAppDomainStats(const std::string& signingId, int days) {
        return reader_.getAppDomainStats(signingId, days);
    }
    std::vector<AppDomainStats> getAppDomainStats(const std::vector<std::string>& signingIds, int days) {
        return reader_.getAppDomainStats(signingIds, days);
    }
    std::map<std::string, AppMetadata> getAppMetadata() { return reader_.getAppMetadata(); }
    void clearQueryLog() { reader_.clearQueryLog(); }

    // Writers of the DNS proxy (QueryBatchWriter).
    int64_t heldQueries() { return queries_.heldQueries(); }
    // See QueryBatchWriter::logRowsLeftOut.
    int64_t heldLogRowsLeftOut() const { return queries_.logRowsLeftOut(); }
    void recoverHeldQueries() { queries_.recoverHeldQueries(); }
    void recordQueryCounts(int64_t total, int64_t blocked, int64_t allowed, int64_t failed) {
        queries_.recordQueryCounts(total, blocked, allowed, failed);
    }
    void recordBlockedDomains(const std::map<std::string, BlockedDomain>& domains) {
        queries_.recordBlockedDomains(domains);
    }
    void recordCategoryBlocks(const std::map<std::string, int64_t>& counts, Date at) {
        queries_.recordCategoryBlocks(counts, at);
    }
    void insertQueryLogEntries(const std::vector<QueryLogEntry>& entries) { queries_.insertQueryLogEntries(entries); }
    void recordQueryBatch(QueryBatch batch, bool urgent = false) {
        queries_.recordQueryBatch(std::move(batch), urgent);
    }

    // Writers of the content filter and the daemon (AppStatsWriter).
    void recordAppStats(const std::map<std::string, ConnectionCounts>& counts) { apps_.recordAppStats(counts); }
    void recordAppDomainStats(const std::map<std::string, ConnectionCounts>& counts) {
        apps_.recordAppDomainStats(counts);
    }
    void recordBandwidth(const std::map<std::string, Bandwidth>& increments) { apps_.recordBandwidth(increments); }
    std::map<std::string, Bandwidth> heldBandwidth() { return apps_.heldBandwidth(); }
    void upsertAppMetadata(const std::string& signingId, const std::optional<std::string>& displayName,
                           const std::optional<std::string>& bundleIdentifier) {
        apps_.upsertAppMetadata(signingId, displayName, bundleIdentifier);
    }
    // See StatsRetention::rollupAppStats.
    void rollupAppStats() { retention_.rollupAppStats(); }

private:
    StatsConnection connection_;
    StatsRetention retention_;
    StatsReader reader_;
    QueryBatchWriter queries_;
    AppStatsWriter apps_;
    platform::SerialQueue queue_;  // last: stopped before the parts and the connection go
};

}  // namespace ferrow::shared
