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
#include <vector>

#include "dnsproxy/BlockedDomainLRUCache.h"
#include "dnsproxy/DNSStatsWriter.h"
#include "dnsproxy/QueryLogRingWriter.h"
#include "filter/CategoryBits.h"
#include "platform/Logger.h"
#include "platform/SerialQueue.h"
#include "platform/SteadyTimer.h"

namespace ferrow::dnsproxy {

// Tallies every finished query on the query path and hands the tallies over
// in batches: counts, blocked domains and categories to stats.db, log
// entries to the ring and stats.db, then queryLogsUpdated. A flush runs
// every flushInterval, when bufferSize queries are pending, when 50 log
// entries are pending, for an isolated blocked query, and on stop; the ones
// asked for by the query path come at most every minFlushInterval, so that
// under load one database transaction carries many queries.
//
// The query path only appends a numbered record to one of several buffers
// (picked by thread). The flush, on a queue of its own that runs as an
// ordinary thread, tallies the records and hands the counts, names and
// categories to stats.db as urgent work (StatsDatabase runs it ahead of the
// query log and at ordinary priority), so that the counts stay within a
// flush or so of the queries on a machine that other work keeps busy. The
// records then go to the query log on a background queue, which puts them
// back in their order. Blocked names go with each flush while they number at
// most blockedDomainCapacity; more of them (a flood of distinct names) wait
// up to blockedDomainsInterval (or until maxHeldBlockedDomains, a flush() or
// the stop), so that a name blocked again and again meanwhile costs one
// write. While maxPendingRecords wait for the query log (the query path's
// records not yet flushed, or the flushed ones the log has not taken), a
// query is only counted (its totals and categories stay exact; it gets no
// log entry), so memory stays bounded.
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

    struct Options {
        int64_t bufferSize = 100;       // logBufferSize
        double flushInterval = 5.0;     // logFlushInterval, capped at 2 s
        size_t maxPendingRecords = 65536;      // records waiting for a flush
        size_t maxUnconfirmedRecords = 65536;  // records in the database's queue
    };

    QueryCounter(DNSStatsWriter& stats, QueryLogRingWriter& ring, std::function<void()> postQueryLogsUpdated,
                 Options options, platform::Logger logger);
    // Runs stop().
    ~QueryCounter();
    QueryCounter(const QueryCounter&) = delete;
    QueryCounter& operator=(const QueryCounter&) = delete;

    void recordBlocked(const std::string& domain, const std::vector<std::string>& categories);
    // The same with the categories as bits: their keys are copied into the record, in key order.
    void recordBlockedCategories(const std::string& domain, const filter::CategoryBits& categories);
    void recordAllowed(const std::string* domain, bool fromCache);
    void recordFailed(const std::string* domain);

    // Flushes now and waits for it, including the database work it queued.
    void flush();
    // Lets this counter's query-log thread and the database's catch up
    // while their work has waited longer than maxLag. Any thread.
    void keepUp(std::chrono::steady_clock::duration maxLag);
    // This counter's query-log thread and the database's leave the
    // background for good: a stop waits for them. Any thread.
    void hurry();
    // Stops the timer and flushes what is pending, waiting for stats.db's
    // locks until `locksDeadline` at the latest when one is given; later
    // records are still counted and go out with the next flush() call.
    // Idempotent.
    void stop(std::optional<std::chrono::steady_clock::time_point> locksDeadline = std::nullopt);

    std::chrono::milliseconds flushPeriod() const { return period_; }
    // Queries recorded with a record so far (not those only counted under a flood).
    uint64_t recordCount() const { return nextNumber_.load(std::memory_order_relaxed); }

private:
    enum class Kind : uint8_t { blocked, allowed, cacheHit, failed };
    // A record as the query path writes it: its texts (the domain, then
    // each category key after a 2-byte length) sit in the stripe's text
    // buffer, so that appending allocates nothing once the buffers have grown.
    struct PackedRecord {
        uint64_t number = 0;
        size_t textOffset = 0;
        uint16_t domainLength = 0;
        uint16_t categoryCount = 0;
        Kind kind = Kind::allowed;
        bool hasDomain = false;
    };
    struct Record {
        uint64_t number = 0;
        Kind kind = Kind::allowed;
        bool hasDomain = false;
        std::string domain;
        std::vector<std::string> categories;
    };
    static constexpr size_t stripeCount = 16;
    // Queries counted without a record while the backlog is full.
    struct Overflow {
        std::array<int64_t, 4> byKind{};
        std::map<std::string, int64_t> categories;
        int64_t total() const { return byKind[0] + byKind[1] + byKind[2] + byKind[3]; }
    };
    struct alignas(64) Stripe {
        std::mutex lock;
        std::vector<PackedRecord> records;
        std::string text;
        Overflow overflow;
    };

    struct Buffer {
        std::vector<PackedRecord> records;
        std::string text;
    };
    // Records handed to the database at once; a longer backlog goes in
    // several batches. At most maxUnconfirmedRecords wait in its queue.
    static constexpr size_t flushChunkSize = 16384;
    static constexpr size_t spareBufferRecords = 16384;

    // forEachKey(fn) calls fn with each category key; count is their number.
    template <typename ForEachKey>
    void append(Kind kind, const std::string* domain, size_t count, const ForEachKey& forEachKey);
    template <typename ForEachKey>
    void countOnly(Kind kind, const ForEachKey& forEachKey);
    void blockedFlushIfIsolated();
    void requestFlush();
    // whole: the blocked names too, whenever they were last written.
    void flushOnQueue(bool whole = false);
    // On the query-log queue: the records taken below `cut` in their order.
    void logOnQueue(std::vector<Buffer> taken, uint64_t cut);
    void writeLog(std::vector<Record>& records);
    Buffer spareBuffer();
    void returnBuffer(Buffer buffer);
    static Record unpack(const PackedRecord& packed, const std::string& text);

    DNSStatsWriter& stats_;
    QueryLogRingWriter& ring_;
    std::function<void()> postQueryLogsUpdated_;
    platform::Logger logger_;
    int64_t bufferSize_;
    std::chrono::milliseconds period_;
    size_t maxPendingRecords_;
    size_t maxUnconfirmedRecords_;

    // The next record number, and the first one not yet flushed.
    alignas(64) std::atomic<uint64_t> nextNumber_{0};
    alignas(64) std::atomic<uint64_t> flushedNumber_{0};
    std::atomic<int64_t> lastBlockedFlush_{-1};  // steady clock, ns; -1: none yet
    std::atomic<int64_t> lastFlushStart_{INT64_MIN / 2};  // steady clock, ns
    std::array<Stripe, stripeCount> stripes_;

    // Touched only on the queue.
    BlockedDomainLRUCache blockedDomains_{blockedDomainCapacity};
    std::chrono::steady_clock::time_point blockedDomainsWritten_{};
    std::map<std::string, int64_t> categoryBlockCounts_;
    Overflow overflow_;  // taken from the stripes, not yet written
    // Touched only on the query-log queue.
    std::vector<Record> later_;  // numbered after the last flush's cut
    size_t unconfirmed_ = 0;     // entries handed to the database since it was last drained
    // Emptied stripe buffers, given back with their capacity.
    std::mutex sparesLock_;
    std::vector<Buffer> spares_;
    std::atomic<size_t> logBacklog_{0};  // records handed to the query log, not yet written
    std::atomic<size_t> deferred_{0};    // later_'s size

    std::atomic<bool> flushRequested_{false};
    std::mutex stopLock_;
    bool stopped_ = false;
    std::unique_ptr<platform::SerialQueue> queue_;
    std::unique_ptr<platform::SerialQueue> logQueue_;
    std::unique_ptr<platform::SteadyTimer> timer_;
};

}  // namespace ferrow::dnsproxy
