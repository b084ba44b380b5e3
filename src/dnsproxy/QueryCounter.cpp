#include "dnsproxy/QueryCounter.h"

#include <algorithm>

#include "shared/LocalCalendar.h"

namespace ferrow::dnsproxy {

QueryCounter::QueryCounter(DNSStatsWriter& stats, QueryLogRingWriter& ring, std::function<void()> postQueryLogsUpdated,
                           Options options, platform::Logger logger)
    : stats_(stats),
      ring_(ring),
      postQueryLogsUpdated_(std::move(postQueryLogsUpdated)),
      logger_(std::move(logger)),
      bufferSize_(std::max<int64_t>(1, options.bufferSize)),
      period_(std::chrono::milliseconds(int64_t(
          1000 * std::clamp(options.flushInterval > 0 ? options.flushInterval : maxFlushInterval, 0.01,
                            maxFlushInterval)))),
      queue_(std::make_unique<platform::SerialQueue>("tolvane.querycounter")),
      timer_(std::make_unique<platform::SteadyTimer>(*queue_)) {
    queryLogBuffer_.reserve(logBufferCapacity);
    timer_->scheduleRepeating(period_, period_, [this] { flushOnQueue(); });
}

QueryCounter::~QueryCounter() {
    stop();
    timer_.reset();
    queue_.reset();
}

void QueryCounter::recordBlocked(const std::string& domain, const std::vector<std::string>& categories) {
    pendingTotal_.fetch_add(1, std::memory_order_relaxed);
    pendingBlocked_.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard lock(domainLock_);
        blockedDomains_.record(domain, categories);
    }
    if (!categories.empty()) {
        std::lock_guard lock(categoryLock_);
        for (const auto& key : categories) categoryBlockCounts_[key] += 1;
    }
    addLogEntry(domain, shared::QueryStatus::blocked,
                categories.empty() ? std::nullopt : std::optional<std::string>(categories.front()));
    {
        auto now = std::chrono::steady_clock::now();
        std::unique_lock lock(blockedFlushLock_);
        if (!blockedFlushedOnce_ || now - lastBlockedFlushTime_ >= blockedFlushDebounceInterval) {
            blockedFlushedOnce_ = true;
            lastBlockedFlushTime_ = now;
            lock.unlock();
            requestFlush();
            return;
        }
    }
    flushIfThresholdReached();
}

void QueryCounter::recordAllowed(const std::string* domain, bool fromCache) {
    pendingTotal_.fetch_add(1, std::memory_order_relaxed);
    pendingAllowed_.fetch_add(1, std::memory_order_relaxed);
    if (domain) addLogEntry(*domain, fromCache ? shared::QueryStatus::cacheHit : shared::QueryStatus::allowed, {});
    flushIfThresholdReached();
}

void QueryCounter::recordFailed(const std::string* domain) {
    pendingTotal_.fetch_add(1, std::memory_order_relaxed);
    pendingFailed_.fetch_add(1, std::memory_order_relaxed);
    if (domain) addLogEntry(*domain, shared::QueryStatus::failed, {});
    flushIfThresholdReached();
}

void QueryCounter::addLogEntry(const std::string& domain, shared::QueryStatus status,
                               std::optional<std::string> category) {
    bool full = false;
    {
        std::lock_guard lock(queryLogLock_);
        queryLogBuffer_.push_back({domain, status, std::move(category)});
        if (queryLogBuffer_.size() >= logBufferCapacity) {
            fullBuffers_.push_back(std::move(queryLogBuffer_));
            queryLogBuffer_ = {};
            queryLogBuffer_.reserve(logBufferCapacity);
            full = true;
        }
    }
    if (full) requestFlush();
}

void QueryCounter::flushIfThresholdReached() {
    if (pendingTotal_.load(std::memory_order_relaxed) >= bufferSize_) requestFlush();
}

void QueryCounter::requestFlush() {
    if (flushRequested_.exchange(true)) return;  // one queued flush takes everything
    queue_->async([this] { flushOnQueue(); });
}

void QueryCounter::flushOnQueue() {
    flushRequested_.store(false);
    DNSStatsWriter::Counts counts{pendingTotal_.exchange(0), pendingBlocked_.exchange(0), pendingAllowed_.exchange(0),
                                  pendingFailed_.exchange(0)};
    std::map<std::string, shared::StatsDatabase::BlockedDomain> domains;
    {
        std::lock_guard lock(domainLock_);
        domains = blockedDomains_.drain();
    }
    std::map<std::string, int64_t> categories;
    {
        std::lock_guard lock(categoryLock_);
        for (auto& [key, count] : categoryBlockCounts_) {
            if (count > 0) categories.emplace(key, count);
            count = 0;
        }
    }
    std::vector<shared::StatsDatabase::QueryLogEntry> entries;
    {
        std::lock_guard lock(queryLogLock_);
        for (auto& batch : fullBuffers_) {
            entries.insert(entries.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        }
        fullBuffers_.clear();
        entries.insert(entries.end(), std::make_move_iterator(queryLogBuffer_.begin()),
                       std::make_move_iterator(queryLogBuffer_.end()));
        queryLogBuffer_.clear();
    }
    if (counts.total == 0 && domains.empty() && categories.empty() && entries.empty()) return;

    const auto now = std::chrono::system_clock::now();
    stats_.recordQueryCounts(counts);
    if (!domains.empty()) stats_.recordBlockedDomains(domains);
    if (!categories.empty()) stats_.recordCategoryBlocks(categories, now);
    if (!entries.empty()) {
        const int64_t timestamp = shared::unixSeconds(now);
        for (const auto& entry : entries) ring_.append(timestamp, entry.status, entry.domain, entry.category);
        stats_.insertQueryLogEntries(entries);
        if (postQueryLogsUpdated_) postQueryLogsUpdated_();
    }
    if (logger_.isEnabled(platform::LogLevel::debug)) {
        logger_.debug("Flushed %lld queries, %ld blocked domains, %ld categories, and %ld log entries to database",
                      static_cast<long long>(counts.total), static_cast<long>(domains.size()),
                      static_cast<long>(categories.size()), static_cast<long>(entries.size()));
    }
}

void QueryCounter::flush() {
    queue_->sync([this] { flushOnQueue(); });
    stats_.drain();
}

void QueryCounter::stop() {
    {
        std::lock_guard lock(stopLock_);
        if (stopped_) return;
        stopped_ = true;
    }
    timer_->cancel();
    flush();
}

}  // namespace ferrow::dnsproxy
