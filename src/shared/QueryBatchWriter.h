#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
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
// writeRetryInterval, waiting heldBusyTimeout for locks. Held batches go at
// once to the held-queries file beside stats.db (HeldQueriesFile), merged
// with the parts of it that stats.db has not added, so that the file's size
// is bounded however many stops in a row cannot write; while writes keep
// failing, what is held since is added to it at the next try (each second).
// The write that takes the held batches records their part as added and
// removes the file, so that a kill at any moment loses at most that second
// and counts nothing twice. At the stop (StatsConnection::waitForLocksUntil)
// a write waiting for locks gives up at once, what is held goes to the file,
// and one last write to stats.db waits for the locks until the stop's
// deadline. The writer of the next start takes the file over
// (recoverHeldQueries) a slice at a time, between its own batches: each
// slice records how far it got, the last one the part's ids, so that nothing
// is counted twice.
class QueryBatchWriter {
public:
    // Twice the size at which SQLite checkpoints by itself (4 MiB): a WAL
    // this large is one that could not be checkpointed.
    static constexpr int64_t walLimitBytes = int64_t{8} << 20;
    // Names and query-log rows of the held-queries file that one transaction takes at most.
    static constexpr size_t heldFileSlice = 2048;
    // How long a take-over of the held-queries file goes on as background
    // work before its next slices are urgent.
    static constexpr std::chrono::seconds takeOverUrgentAfter{1};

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
    // clean-up. A batch that cannot be written is held. An urgent one runs
    // ahead of the other work queued (platform::SerialQueue::asyncUrgent).
    void recordQueryBatch(QueryBatch batch, bool urgent = false);
    // Takes over the held-queries file that the last stop left (see
    // StatsDatabase), and first a complete temporary of it that a stop
    // interrupted before it was put in place.
    void recoverHeldQueries();
    // The queries of the batches held in memory; waits for the queue.
    int64_t heldQueries();
    // At the stop, on the queue: one last write of what is held, else the file.
    void finish();

private:
    // What stats.db says of a part of the held-queries file.
    struct PartFate {
        enum class Kind { unknown, notAdded, partial, added } kind = Kind::unknown;
        size_t linesDone = 0;
        HeldQueriesFile::Reader::Cursor cursor;  // where its next line is
    };

    // Empty when the WAL is within walLimitBytes or could be emptied; else why not.
    std::string walOverLimit();
    void recordQueriesOnQueue(QueryBatch batch, Date now);
    // Writes the held batches in one transaction, when a retry is due.
    void writeHeld();
    void scheduleHeldRetry();
    // The .tmp a stop left: put in place when complete, else removed.
    void settleTemporary(const HeldQueriesFile& file);
    // One slice of the held-queries file, then the next one queued.
    void takeOverSlice();
    // Every part added: the file goes.
    void finishTakeOver();
    void scheduleTakeOver(std::chrono::steady_clock::duration delay);
    // What stats.db says of each part of `reader`; false when it cannot be read.
    bool lookUpParts(const HeldQueriesFile::Reader& reader, std::vector<PartFate>& fates);
    // Puts the held batches in the held-queries file, merged with the parts
    // there that stats.db has not added (they join the held batches, their
    // ids heldIds_), the part this run wrote before left out (the held
    // batches hold it), the others kept as they are. Why the file could not
    // be written, or empty.
    std::string keepHeldInFile();
    // The held batches go to the held-queries file, unless it holds them all
    // or was written less than writeRetryInterval ago.
    void keepHeldOnDisk();
    // In the caller's transaction: the held batches, and the ids of their part.
    void writeHeldPart(SqliteDatabase& db);
    // Once writeHeldPart's transaction is in: the file goes when it holds
    // their part alone; other parts there are taken over (but at the stop).
    void heldWritten(bool atStop);

    StatsConnection& connection_;
    StatsRetention& retention_;
    // On the queue.
    HeldQueryBatches held_;
    // The held batches' part in the held-queries file: its ids (those of the
    // parts merged into it too; empty while it was never written), whether
    // the file holds all the held batches, when it was last written, the
    // file written and whether it holds other parts.
    std::vector<std::string> heldIds_;
    bool heldOnDisk_ = false;
    std::chrono::steady_clock::time_point heldFileWritten_{};
    HeldQueriesFile::Identity heldFileIdentity_;
    bool heldFileAlone_ = false;
    bool heldFileFailing_ = false;  // said in the log
    std::chrono::steady_clock::time_point nextHeldAttempt_{};
    bool heldRetryScheduled_ = false;
    // The held-queries file: not to be looked at (another process's
    // instance), being taken over, or done with.
    enum class HeldFile { ignored, pending, settled };
    HeldFile heldFile_ = HeldFile::ignored;
    std::unique_ptr<HeldQueriesFile::Reader> heldReader_;  // while pending
    std::vector<PartFate> heldFates_;
    bool heldFatesKnown_ = false;
    bool takeOverScheduled_ = false;
    std::chrono::steady_clock::time_point takeOverStarted_{};
    int64_t heldFileQueries_ = 0;  // of the parts written so far
};

}  // namespace ferrow::shared
