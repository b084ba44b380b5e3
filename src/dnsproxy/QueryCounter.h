#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dnsproxy/BlockedDomainLRUCache.h"
#include "dnsproxy/DNSStatsWriter.h"
#include "dnsproxy/QueryLogRingWriter.h"
#include "platform/Logger.h"
#include "platform/SerialQueue.h"
#include "platform/SteadyTimer.h"

namespace ferrow::dnsproxy {

// Tallies every finished query on the query path and hands the tallies over
// in batches on its own queue: counts, blocked domains and categories to
// stats.db, log entries to the ring and stats.db, then queryLogsUpdated.
// A flush runs every flushInterval, when bufferSize queries are pending, when
// the 50-entry log buffer is full, for an isolated blocked query, and on stop.
class QueryCounter {
public:
    static constexpr size_t logBufferCapacity = 50;
    static constexpr size_t blockedDomainCapacity = 500;
    static constexpr std::chrono::milliseconds blockedFlushDebounceInterval{500};
    static constexpr double maxFlushInterval = 2.0;

    struct Options {
        int64_t bufferSize = 100;       // logBufferSize
        double flushInterval = 5.0;     // logFlushInterval, capped at 2 s
    };

    QueryCounter(DNSStatsWriter& stats, QueryLogRingWriter& ring, std::function<void()> postQueryLogsUpdated,
                 Options options, platform::Logger logger);
    // Runs stop().
    ~QueryCounter();
    QueryCounter(const QueryCounter&) = delete;
    QueryCounter& operator=(const QueryCounter&) = delete;

    void recordBlocked(const std::string& domain, const std::vector<std::string>& categories);
    void recordAllowed(const std::string* domain, bool fromCache);
    void recordFailed(const std::string* domain);

    // Flushes now and waits for it, including the database work it queued.
    void flush();
    // Stops the timer and flushes what is pending; later records are still
    // counted and go out with the next flush() call. Idempotent.
    void stop();

    std::chrono::milliseconds flushPeriod() const { return period_; }

private:
    void addLogEntry(const std::string& domain, shared::QueryStatus status, std::optional<std::string> category);
    void requestFlush();
    void flushOnQueue();
    void flushIfThresholdReached();

    DNSStatsWriter& stats_;
    QueryLogRingWriter& ring_;
    std::function<void()> postQueryLogsUpdated_;
    platform::Logger logger_;
    int64_t bufferSize_;
    std::chrono::milliseconds period_;

    std::atomic<int64_t> pendingTotal_{0}, pendingBlocked_{0}, pendingAllowed_{0}, pendingFailed_{0};

    std::mutex domainLock_;
    BlockedDomainLRUCache blockedDomains_{blockedDomainCapacity};

    std::mutex categoryLock_;
    std::map<std::string, int64_t> categoryBlockCounts_;

    std::mutex queryLogLock_;
    std::vector<shared::StatsDatabase::QueryLogEntry> queryLogBuffer_;
    std::vector<std::vector<shared::StatsDatabase::QueryLogEntry>> fullBuffers_;  // oldest first

    std::mutex blockedFlushLock_;
    std::chrono::steady_clock::time_point lastBlockedFlushTime_{};
    bool blockedFlushedOnce_ = false;

    std::atomic<bool> flushRequested_{false};
    std::mutex stopLock_;
    bool stopped_ = false;
    std::unique_ptr<platform::SerialQueue> queue_;
    std::unique_ptr<platform::SteadyTimer> timer_;
};

}  // namespace ferrow::dnsproxy
