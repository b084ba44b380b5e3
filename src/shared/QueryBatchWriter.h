#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shared/HeldQueriesFile.h"
#include "shared/HeldQueryBatches.h"
#include "shared/LocalCalendar.h"
#include "shared/QueryBatch.h"
#include "shared/StatsConnection.h"
#include "shared/StatsRetention.h"

namespace ferrow::shared {

class SqliteDatabase;

// The DNS proxy's recording writer. Each flush of its query counter is one
// transaction. Before a batch is written, a WAL past walLimitBytes is
// checkpointed and emptied, and when that cannot be done (a reader, any
// member of the group, holds its read locks) nothing is written. Batches
// that cannot be written (that, another writer holding the file, a file that
// cannot be opened) are held (HeldQueryBatches) and written together, in one
// transaction, once a write succeeds again: tried at most once per
// writeRetryInterval, waiting heldBusyTimeout for locks. What is still held
// at the stop, after one last wait for the locks, goes to the held-queries
// file beside stats.db (HeldQueriesFile), which the writer of the next start
// takes over (recoverHeldQueries) and writes with its batches, once.
class QueryBatchWriter {
public:
    // Twice the size at which SQLite checkpoints by itself (4 MiB): a WAL
    // this large is one that could not be checkpointed.
    static constexpr int64_t walLimitBytes = int64_t{8} << 20;

    QueryBatchWriter(StatsConnection& connection, StatsRetention& retention);
    ~QueryBatchWriter();
    QueryBatchWriter(const QueryBatchWriter&) = delete;
    QueryBatchWriter& operator=(const QueryBatchWriter&) = delete;

    // Queued; nothing happens without a writable connection.
    void recordQueryCounts(int64_t total, int64_t blocked, int64_t allowed, int64_t failed);
    void recordBlockedDomains(const std::map<std::string, BlockedDomain>& domains);
    void recordCategoryBlocks(const std::map<std::string, int64_t>& counts, Date at);
    // Then the query-log clean-up (StatsRetention).
    void insertQueryLogEntries(const std::vector<QueryLogEntry>& entries);
    // All of it in one transaction: counts (when total is at least 1),
    // blocked domains, category counts and log entries, then the query-log
    // clean-up. A batch that cannot be written is held.
    void recordQueryBatch(QueryBatch batch);
    // Takes over the held-queries file that the last stop left (see StatsDatabase).
    void recoverHeldQueries();
    // The queries of the batches held in memory; waits for the queue.
    int64_t heldQueries();
    // At the stop, on the queue: one last write of what is held, else the file.
    void finish();

private:
    // A part of the held-queries file, as read and as batches.
    struct HeldFilePart;

    // Empty when the WAL is within walLimitBytes or could be emptied; else why not.
    std::string walOverLimit();
    void recordQueriesOnQueue(QueryBatch batch, Date now);
    // Writes the held batches in one transaction, when a retry is due or `final`.
    void writeHeld(bool final = false);
    void scheduleHeldRetry();
    // In the transaction of a write of held_: the held-queries file's parts
    // that stats.db has not added yet go into held_, and all their ids.
    void takeOverHeldFile(SqliteDatabase& db);
    // At the stop: what is still held goes to the held-queries file.
    void keepHeldForNextStart(const std::string& reason);

    StatsConnection& connection_;
    StatsRetention& retention_;
    // On the queue.
    HeldQueryBatches held_;
    std::chrono::steady_clock::time_point nextHeldAttempt_{};
    bool heldRetryScheduled_ = false;
    // The held-queries file: not to be looked at (another process's
    // instance), to be taken over, or taken over (into held_, or found added).
    enum class HeldFile { ignored, pending, settled };
    HeldFile heldFile_ = HeldFile::ignored;
    std::vector<HeldFilePart> heldFileParts_;  // while pending
};

}  // namespace ferrow::shared
