#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/HeldQueriesFile.h"
#include "shared/HeldQueriesLedger.h"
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
// that cannot be written (that, another writer holding the file for longer
// than lockWait, a file that cannot be opened) are held (HeldQueryBatches)
// and written together, in one transaction, once a write succeeds again:
// tried at most once per writeRetryInterval, waiting heldBusyTimeout for
// locks. Held batches go at once to the held-queries file beside stats.db
// (HeldQueriesFile), merged with the parts of it that stats.db has not
// added, so that the file's size is bounded however many stops in a row
// cannot write; while writes keep failing, the batches held since are added
// to it as parts of their own once the oldest of them has waited appendAfter
// (the file is written whole again only once those parts have come to as
// much as it held). The write that takes the held batches records every
// part's id as added and removes the file, so that a kill at any moment
// loses at most the last second and counts nothing twice. At the stop
// (StatsConnection::waitForLocksUntil) a write waiting for locks gives up at
// once, what is held goes to the file, and one last write to stats.db waits
// for the locks until the stop's deadline. The writer of the next start
// takes the file over (recoverHeldQueries) a slice at a time, between its own
// batches, until a stop's deadline: each slice records how far it got, the
// last one the part's ids, so that nothing is counted twice.
// The DNS proxy's counts go ahead of their query-log rows and blocked names
// (QueryBatch::ledger): what they owe is kept with them, in the same
// transaction of stats.db (by run) or in the same part of the held-queries
// file, and what rows and names bring is taken off. A start settles what the
// runs before it still owe once their parts are all in stats.db, and says it:
// what a kill left without a log entry or a top-blocked count.
// How many of this run's queries wait in memory alone (in neither file) is
// kept in the held-queries ledger (HeldQueriesLedger), written in place as it
// changes, with the id of a write under way that takes them: the next start
// says how many a kill lost (none when that write is found done).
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
    // How long a batch waits for stats.db's locks before it is held.
    static constexpr std::chrono::milliseconds lockWait{500};
    // Held batches not yet in the held-queries file are added to it once the
    // oldest of them has waited this long since it was handed over.
    static constexpr std::chrono::milliseconds appendAfter{250};
    // The file is written whole again once its added parts pass what it held, and this.
    static constexpr uint64_t compactAfterBytes = uint64_t{1} << 20;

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
    // Query-log rows of held batches that their bound left out, since the
    // start (any thread).
    int64_t logRowsLeftOut() const { return logRowsLeftOut_.load(); }
    // At the stop, on the queue: one last write of what is held, else the
    // file; what neither takes is said lost, only what waited in memory
    // alone (the parts of it in the file are counted at the next start).
    void finish();
    // The stop begins (any thread): without a deadline for locks, a take-over ends now.
    void beginStop() { stopping_.store(true); }

private:
    // What stats.db says of a part of the held-queries file.
    struct PartFate {
        enum class Kind { unknown, notAdded, partial, added } kind = Kind::unknown;
        size_t linesDone = 0;
        HeldQueriesFile::Reader::Cursor cursor;  // where its next line is
    };

    // Empty when the WAL is within walLimitBytes or could be emptied; else why not.
    std::string walOverLimit();
    void recordQueriesOnQueue(QueryBatch batch, Date now, std::chrono::steady_clock::time_point queued);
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
    // The held batches go to the held-queries file, unless it holds them
    // all: those not in it yet as a part added to it once due (`now`: at
    // once), or the file written whole. Why they are not on disk, or empty.
    std::string keepHeldOnDisk(bool now = false);
    void scheduleAppend(std::chrono::steady_clock::time_point at);
    // The file is no longer known to hold the held batches: it is written whole next.
    void forgetHeldFile();
    // Says what a file's addition cut short left out.
    void noteTorn(const HeldQueriesFile::Reader& reader);
    // Whether a take-over of the held-queries file ends here: the stop's
    // deadline for locks passed, or a stop without one began.
    bool takeOverCut() const;
    // Adds to the held batches, counting the rows their bound leaves out.
    void holdToo(HeldQueryBatches batches);
    // In the caller's transaction: the held batches, what they owe, and the ids of their part.
    void writeHeldPart(SqliteDatabase& db);
    // The ledger's record of this run: the queries held in memory alone (and
    // the write about to take them, when `where` says one); written when it changes.
    void keepLedger(HeldQueriesLedger::Where where = HeldQueriesLedger::Where::none, const std::string& writeId = {});
    // Says what the ledger moved aside from its name, if anything.
    void noteLedgerKeptAside(const std::string& keptAside);
    // A write of the held batches to stats.db begins: its marker, in the ledger first.
    void markHeldWrite();
    // At the start, before the held-queries file (`reader`) is taken over:
    // says what the run before lost in memory, by its ledger's record, and
    // writes this run's.
    void settleLedger(const HeldQueriesFile::Reader& reader);
    // Whether stats.db records the id as a part added; none when it cannot be read.
    std::optional<bool> partRecorded(const std::string& id);
    // Says and removes what earlier runs' counts still owe, once that is due
    // (owedToSettle_) and nothing of theirs waits outside stats.db.
    void settleOwed();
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
    std::chrono::steady_clock::time_point heldFileWritten_{};
    // Held batches not in the file yet: their lines, queries and when the
    // oldest was handed over; and the file as this run left it (where its
    // fileEnd line starts, its parts, its size when written whole, what was
    // added to it since).
    std::vector<std::string> pendingLines_;
    int64_t pendingQueries_ = 0;
    HeldQueriesFile::Owed pendingOwed_{};
    std::string failedAppendId_;  // of an addition that is not in the file
    std::optional<std::chrono::steady_clock::time_point> pendingSince_;
    bool appendScheduled_ = false;
    uint64_t heldFileEnd_ = 0;
    size_t heldFileParts_ = 0;
    uint64_t heldFileBytes_ = 0;
    uint64_t appendedBytes_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int64_t> logRowsLeftOut_{0};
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
    // This run's key in the ledger of what the query log owes.
    const std::string runId_;
    bool owedToSettle_ = false;
    bool mergedEarlierParts_ = false;  // parts of the file that earlier runs left joined the held batches
    // This run's queries among the held batches, and how many of them the
    // held-queries file holds; the ledger of the rest (used once a start
    // settled it), its last record written, and the id the write of the held
    // batches under way records in stats.db.
    int64_t ownHeld_ = 0, ownInFile_ = 0;
    HeldQueriesLedger ledger_;
    bool ledgerInUse_ = false;
    bool ledgerFailing_ = false;  // said in the log
    std::optional<HeldQueriesLedger::Record> ledgerWritten_;
    std::string heldWriteMarker_;
};

}  // namespace ferrow::shared
