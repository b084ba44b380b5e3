#include "dnsproxy/QueryCounter.h"

#include <algorithm>
#include <cstdint>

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
    timer_->scheduleRepeating(period_, period_, [this] { flushOnQueue(); });
}

QueryCounter::~QueryCounter() {
    stop();
    timer_.reset();
    queue_.reset();
}

namespace {

// The stripe of the calling thread: threads are dealt out in turn.
size_t threadStripe(size_t count) {
    static std::atomic<size_t> nextThread{0};
    thread_local const size_t stripe = nextThread.fetch_add(1, std::memory_order_relaxed);
    return stripe % count;
}

int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void QueryCounter::append(Kind kind, const std::string* domain, const std::vector<std::string>* categories) {
    uint64_t number;
    {
        auto& stripe = stripes_[threadStripe(stripeCount)];
        std::lock_guard lock(stripe.lock);
        PackedRecord record;
        record.kind = kind;
        record.textOffset = stripe.text.size();
        if (domain) {
            record.hasDomain = true;
            record.domainLength = static_cast<uint16_t>(std::min<size_t>(domain->size(), UINT16_MAX));
            stripe.text.append(*domain, 0, record.domainLength);
        }
        if (categories) {
            record.categoryCount = static_cast<uint16_t>(std::min<size_t>(categories->size(), UINT16_MAX));
            for (size_t i = 0; i < record.categoryCount; ++i) {
                const auto& key = (*categories)[i];
                auto length = static_cast<uint16_t>(std::min<size_t>(key.size(), UINT16_MAX));
                stripe.text.push_back(static_cast<char>(length >> 8));
                stripe.text.push_back(static_cast<char>(length & 0xFF));
                stripe.text.append(key, 0, length);
            }
        }
        // Numbered under the stripe's lock: every stripe stays in order, and a
        // flush that read nextNumber_ first finds every record below it.
        number = nextNumber_.fetch_add(1, std::memory_order_relaxed);
        record.number = number;
        stripe.records.push_back(record);
    }
    uint64_t flushed = flushedNumber_.load(std::memory_order_relaxed);
    uint64_t pending = number + 1 > flushed ? number + 1 - flushed : 0;
    if (pending >= static_cast<uint64_t>(bufferSize_) || pending >= logBufferCapacity) requestFlush();
}

void QueryCounter::recordBlocked(const std::string& domain, const std::vector<std::string>& categories) {
    append(Kind::blocked, &domain, &categories);
    const int64_t now = steadyNanoseconds();
    int64_t last = lastBlockedFlush_.load(std::memory_order_relaxed);
    const int64_t debounce = std::chrono::nanoseconds(blockedFlushDebounceInterval).count();
    if ((last < 0 || now - last >= debounce) && lastBlockedFlush_.compare_exchange_strong(last, now)) requestFlush();
}

void QueryCounter::recordAllowed(const std::string* domain, bool fromCache) {
    append(fromCache ? Kind::cacheHit : Kind::allowed, domain, nullptr);
}

void QueryCounter::recordFailed(const std::string* domain) { append(Kind::failed, domain, nullptr); }

void QueryCounter::requestFlush() {
    if (flushRequested_.load(std::memory_order_relaxed)) return;
    if (flushRequested_.exchange(true)) return;  // one queued flush takes everything
    queue_->async([this] { flushOnQueue(); });
}

void QueryCounter::flushOnQueue() {
    flushRequested_.store(false);
    // Everything numbered below the cut is in the stripes by now; what came
    // later waits for the next flush, so that records go out in their order.
    const uint64_t cut = nextNumber_.load();
    drained_.clear();
    std::vector<Record> later;
    for (auto& record : later_) (record.number < cut ? drained_ : later).push_back(std::move(record));
    later_ = std::move(later);
    for (auto& stripe : stripes_) {
        {
            std::lock_guard lock(stripe.lock);
            stripe.records.swap(spareRecords_);
            stripe.text.swap(spareText_);
        }
        for (const auto& packed : spareRecords_) {
            Record record{packed.number, packed.kind, packed.hasDomain, {}, {}};
            size_t at = packed.textOffset;
            record.domain.assign(spareText_, at, packed.domainLength);
            at += packed.domainLength;
            for (uint16_t i = 0; i < packed.categoryCount; ++i) {
                size_t length = (size_t(uint8_t(spareText_[at])) << 8) | uint8_t(spareText_[at + 1]);
                record.categories.emplace_back(spareText_, at + 2, length);
                at += 2 + length;
            }
            (record.number < cut ? drained_ : later_).push_back(std::move(record));
        }
        spareRecords_.clear();
        spareText_.clear();
    }
    flushedNumber_.store(cut, std::memory_order_relaxed);
    std::sort(drained_.begin(), drained_.end(), [](const Record& a, const Record& b) { return a.number < b.number; });

    DNSStatsWriter::Counts counts;
    std::vector<shared::StatsDatabase::QueryLogEntry> entries;
    entries.reserve(drained_.size());
    for (auto& record : drained_) {
        ++counts.total;
        shared::QueryStatus status = shared::QueryStatus::allowed;
        std::optional<std::string> category;
        switch (record.kind) {
            case Kind::blocked:
                ++counts.blocked;
                status = shared::QueryStatus::blocked;
                blockedDomains_.record(record.domain, record.categories);
                for (const auto& key : record.categories) categoryBlockCounts_[key] += 1;
                if (!record.categories.empty()) category = record.categories.front();
                break;
            case Kind::allowed: ++counts.allowed; break;
            case Kind::cacheHit:
                ++counts.allowed;
                status = shared::QueryStatus::cacheHit;
                break;
            case Kind::failed:
                ++counts.failed;
                status = shared::QueryStatus::failed;
                break;
        }
        if (record.hasDomain) entries.push_back({std::move(record.domain), status, std::move(category)});
    }
    drained_.clear();
    std::map<std::string, shared::StatsDatabase::BlockedDomain> domains = blockedDomains_.drain();
    std::map<std::string, int64_t> categories;
    for (auto& [key, count] : categoryBlockCounts_) {
        if (count > 0) categories.emplace(key, count);
        count = 0;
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
