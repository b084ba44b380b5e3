#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dnsproxy/BlockedDomainLRUCache.h"
#include "dnsproxy/DNSStatsWriter.h"
#include "dnsproxy/QueryLogRingWriter.h"
#include "filter/CategoryBits.h"
#include "platform/LogRateLimiter.h"
#include "platform/Logger.h"
#include "platform/SerialQueue.h"

namespace ferrow::dnsproxy {

// Tallies every finished query on the query path and hands the tallies over
// in batches: counts and categories to stats.db, blocked names and log
// entries to the ring and stats.db, then queryLogsUpdated. A flush runs
// every flushInterval, when bufferSize queries with a name are pending on an
// answering thread, when 50 are, for an isolated blocked query, and on stop;
// the ones asked for by the query path come at most every minFlushInterval,
// so that under load one database transaction carries many queries.
//
// The query path never waits for anyone: each thread that records has a
// lane of its own, where it adds to its tallies (a load and a store each,
// no lock) and appends a record of the query (its number in the order of the
// query log, its name, kind and categories) to one of the lane's two buffers. The flush, on a thread of
// its own that runs as an ordinary thread and does little, switches each
// lane to its other buffer, takes the tallies' growth since the last flush
// and hands the counts and categories to stats.db as urgent work (run ahead
// of the query log, in the background like it, and at ordinary priority
// once it has waited countsMaxWait: on a machine that other work keeps busy
// the counts stay within a flush or so of the queries, and they never run
// for long ahead of an answer). The records go to the query-log thread, in
// the background: it tallies the blocked names and writes the rows in their
// order (those numbered past the flush's start wait for the next one), at
// most logChunkSize to a transaction. Blocked names go with each such batch while
// they number at most blockedDomainCapacity; more of them (a flood of
// distinct names) wait up to blockedDomainsInterval (or until
// maxHeldBlockedDomains, a flush() or the stop), so that a name blocked
// again and again meanwhile costs one write. While maxPendingRecords wait
// for the query log (shared out among the lanes, and those the log has not
// taken yet), a query is only counted (its totals and categories stay exact;
// it gets no log entry and no name), so memory stays bounded. Such queries
// are counted exactly and said in one line at most every unloggedLineInterval
// while they occur (the first at once), the rest by the stop; so are the
// rows that waited for the database past the bound of what waits
// (DNSStatsWriter::logRowsLeftOut). The counts of each flush say how many
// log entries and blocked names they owe (a row and a name's count for each
// query with a name, less the rows said to be left out with them), so that
// what a kill leaves owed, rows not yet said included, is said at the next
// start (shared::QueryBatchWriter).
class QueryCounter {
public:
    static constexpr size_t logBufferCapacity = 50;
    static constexpr size_t blockedDomainCapacity = 500;
    static constexpr std::chrono::milliseconds blockedFlushDebounceInterval{500};
    static constexpr double maxFlushInterval = 2.0;
    // Flushes asked for by thresholds come no closer together than this.
    static constexpr std::chrono::milliseconds minFlushInterval{250};
    static constexpr std::chrono::seconds blockedDomainsInterval{10};
    static constexpr size_t maxHeldBlockedDomains = 100000;
    // Counts that the database has not written this long after they were
    // handed over are written at ordinary priority.
    static constexpr std::chrono::milliseconds countsMaxWait{100};
    // Query-log rows of one transaction at most: a write of the counts
    // waits for no more than that.
    static constexpr size_t logChunkSize = 1024;
    // Lines saying queries were counted without a log entry come no closer
    // together than a logger's rate limiter lets a line of one kind through,
    // so that none is held back and their numbers add up to every such query.
    static constexpr std::chrono::seconds unloggedLineInterval = platform::LogRateLimiter::defaultInterval;

    struct Options {
        int64_t bufferSize = 100;       // logBufferSize
        double flushInterval = 5.0;     // logFlushInterval, capped at 2 s
        size_t maxPendingRecords = 65536;      // records waiting for the query log
        size_t maxUnconfirmedRecords = 65536;  // records in the database's queue
    };

    QueryCounter(DNSStatsWriter& stats, QueryLogRingWriter& ring, std::function<void()> postQueryLogsUpdated,
                 Options options, platform::Logger logger);
    // Runs stop().
    ~QueryCounter();
    QueryCounter(const QueryCounter&) = delete;
    QueryCounter& operator=(const QueryCounter&) = delete;

    void recordBlocked(const std::string& domain, const std::vector<std::string>& categories);
    void recordBlockedCategories(const std::string& domain, const filter::CategoryBits& categories);
    // Without a name a query is counted, and gets no log entry.
    void recordAllowed(const std::string* domain, bool fromCache);
    void recordFailed(const std::string* domain);

    // Flushes now and waits for it, including the database work it queued:
    // every query recorded before the call is counted and logged (those
    // recorded while it runs may wait for the next flush, in their order).
    void flush();
    // Lets this counter's query-log thread and the database's catch up
    // while their work has waited longer than maxLag. Any thread.
    void keepUp(std::chrono::steady_clock::duration maxLag);
    // This counter's query-log thread and the database's leave the
    // background for good: a stop waits for them. Any thread.
    void hurry();
    // Stops the flushing thread and flushes what is pending, waiting for
    // stats.db's locks until `locksDeadline` at the latest when one is
    // given; later records are still counted and go out with the next
    // flush() call. Idempotent.
    void stop(std::optional<std::chrono::steady_clock::time_point> locksDeadline = std::nullopt);

    std::chrono::milliseconds flushPeriod() const { return period_; }
    // Queries counted so far.
    uint64_t recordCount() const;
    // Queries counted without a log entry (no ring entry, no query_log row),
    // and rows the database's waiting batches left out, so far.
    uint64_t unloggedCount() const { return unloggedTotal_.load(); }

private:
    enum class Kind : uint8_t { blocked, allowed, cacheHit, failed };
    static constexpr size_t kinds = 4;
    // A record as the query path writes it: its name sits in the buffer's
    // text, and so do its category keys when they do not fit as numbers
    // (filter::CategoryBits), each after a 2-byte length, so that appending
    // allocates nothing once the buffers have grown, and a buffer grows by
    // copying bytes.
    struct PackedRecord {
        uint64_t number = 0;  // the order of the query log
        uint32_t textOffset = 0;
        uint16_t domainLength = 0;
        Kind kind = Kind::allowed;
        uint8_t categoryCount = 0;
        bool keysInText = false;
        std::array<uint8_t, 3> categories{};  // numbers, unless keysInText
    };
    // A record unpacked: its category keys in key order.
    struct Record {
        uint64_t number = 0;
        Kind kind = Kind::allowed;
        std::string domain;
        std::vector<std::string> categories;
    };
    struct Buffer {
        std::vector<PackedRecord> records;
        std::string text;
    };
    struct Lane;
    struct ThreadLanes;
    struct Tally;

    // Emptied buffers are used again while they were at least a spareFill-th
    // full (or hold spareSmall records at most): a burst's large ones go
    // once their load, or a flush's, is small again.
    static constexpr size_t spareFill = 4;
    static constexpr size_t spareSmall = 1024;
    static constexpr size_t spareBuffers = 32;

    Lane& laneOfThisThread();
    // Counts the query; adds a record of it when it has a name and the lane has room.
    void record(Kind kind, const std::string* domain, const filter::CategoryBits* categories);
    void blockedFlushIfIsolated();
    void requestFlush();
    void run();
    // With flushLock_ held. whole: the blocked names too, whenever they were last written;
    // asked: not the period's.
    void flushLocked(bool whole, bool asked = true);
    // With flushLock_ held: queries left out of the log since the last line,
    // said when due; how many the line said.
    int64_t noteUnlogged(int64_t unlogged, bool final);
    // Under flushLock_: the rows the database's waiting batches left out since the last look.
    int64_t heldRowsLeftOut();
    // On the query-log queue: the blocked names of the records taken, and
    // the rows of those numbered below `cut`, in their order.
    void logOnQueue(std::vector<Buffer> taken, uint64_t cut, bool whole);
    void writeLog(std::vector<Record>& records);
    static Record unpack(const PackedRecord& packed, const std::string& text);
    Buffer spareBuffer();
    void returnBuffer(Buffer buffer);
    // Lets the spares larger than a flush of `records` needs go.
    void trimSpares(size_t records);
    size_t laneRecordLimit() const { return laneRecordLimit_.load(std::memory_order_relaxed); }

    DNSStatsWriter& stats_;
    QueryLogRingWriter& ring_;
    std::function<void()> postQueryLogsUpdated_;
    platform::Logger logger_;
    int64_t bufferSize_;
    std::chrono::milliseconds period_;
    size_t maxPendingRecords_;
    size_t maxUnconfirmedRecords_;
    // Tells this counter's lanes from those of counters before it.
    const uint64_t id_;

    // Every thread's lane; taken by a thread at its first record and by the flush.
    mutable std::mutex lanesLock_;
    std::vector<std::shared_ptr<Lane>> lanes_;
    std::atomic<size_t> laneRecordLimit_;
    // Tallies of lanes whose thread has ended, and of the queries they counted.
    uint64_t retiredQueries_ = 0;

    // The next record's number, in the order of the query log.
    alignas(64) std::atomic<uint64_t> nextNumber_{0};
    alignas(64) std::atomic<bool> flushRequested_{false};
    std::atomic<int64_t> lastBlockedFlush_{-1};  // steady clock, ns; -1: none yet
    // Bumped to wake the flushing thread (a futex).
    alignas(64) std::atomic<uint32_t> wake_{0};
    std::atomic<bool> stopping_{false};

    // The flush: one at a time.
    std::mutex flushLock_;
    std::atomic<int64_t> lastFlush_;  // steady clock, ns
    // Under flushLock_: left out of the log and not said yet, and when it was last said.
    int64_t unloggedUnsaid_ = 0;
    std::optional<std::chrono::steady_clock::time_point> unloggedSaid_;
    std::atomic<uint64_t> unloggedTotal_{0};
    int64_t heldRowsLeftOutSeen_ = 0;

    // Touched only on the query-log queue.
    std::vector<Record> later_;  // numbered past the last flush's cut
    BlockedDomainLRUCache blockedDomains_{blockedDomainCapacity};
    std::chrono::steady_clock::time_point blockedDomainsWritten_{};
    size_t unconfirmed_ = 0;  // entries handed to the database since it was last drained
    // Emptied buffers, given back with their capacity.
    std::mutex sparesLock_;
    std::vector<Buffer> spares_;
    std::atomic<size_t> logBacklog_{0};  // records handed to the query log, not yet written
    std::atomic<size_t> namesHeld_{0};   // blocked names the query log holds for their interval
    std::atomic<size_t> deferred_{0};    // later_'s size

    std::mutex stopLock_;
    bool stopped_ = false;
    std::unique_ptr<platform::SerialQueue> logQueue_;
    std::thread flusher_;
};

}  // namespace ferrow::dnsproxy
