#include "dnsproxy/QueryCounter.h"

#include <algorithm>
#include <cstdint>
#include <limits>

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
      maxPendingRecords_(std::max<size_t>(1, options.maxPendingRecords)),
      maxUnconfirmedRecords_(std::max<size_t>(1, options.maxUnconfirmedRecords)),
      queue_(std::make_unique<platform::SerialQueue>("tolvane.querycounter")),
      logQueue_(std::make_unique<platform::SerialQueue>("tolvane.querylog")),
      timer_(std::make_unique<platform::SteadyTimer>(*queue_)) {
    // The counts are tallied as an ordinary thread, so that they keep up
    // on a busy machine; the query log waits while queries are answered.
    logQueue_->runInBackground();
    timer_->scheduleRepeating(period_, period_, [this] { flushOnQueue(); });
}

QueryCounter::~QueryCounter() {
    stop();
    timer_.reset();
    queue_.reset();
    logQueue_.reset();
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

namespace {

// No categories.
struct NoKeys {
    template <typename Fn>
    void operator()(const Fn&) const {}
};

}  // namespace

template <typename ForEachKey>
void QueryCounter::countOnly(Kind kind, const ForEachKey& forEachKey) {
    auto& stripe = stripes_[threadStripe(stripeCount)];
    std::lock_guard lock(stripe.lock);
    stripe.overflow.byKind[static_cast<size_t>(kind)] += 1;
    forEachKey([&](const std::string& key) { stripe.overflow.categories[key] += 1; });
}

template <typename ForEachKey>
void QueryCounter::append(Kind kind, const std::string* domain, size_t count, const ForEachKey& forEachKey) {
    // The flushed mark first: the next number read after it is never below it.
    const uint64_t flushedBefore = flushedNumber_.load(std::memory_order_acquire);
    if (nextNumber_.load(std::memory_order_relaxed) - flushedBefore >= maxPendingRecords_) {
        countOnly(kind, forEachKey);
        return;
    }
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
        record.categoryCount = static_cast<uint16_t>(std::min<size_t>(count, UINT16_MAX));
        size_t packed = 0;
        forEachKey([&](const std::string& key) {
            if (packed++ >= record.categoryCount) return;
            auto length = static_cast<uint16_t>(std::min<size_t>(key.size(), UINT16_MAX));
            stripe.text.push_back(static_cast<char>(length >> 8));
            stripe.text.push_back(static_cast<char>(length & 0xFF));
            stripe.text.append(key, 0, length);
        });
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
    append(Kind::blocked, &domain, categories.size(), [&](const auto& fn) {
        for (const auto& key : categories) fn(key);
    });
    blockedFlushIfIsolated();
}

void QueryCounter::recordBlockedCategories(const std::string& domain, const filter::CategoryBits& categories) {
    append(Kind::blocked, &domain, categories.size(), [&](const auto& fn) { categories.forEachKey(fn); });
    blockedFlushIfIsolated();
}

void QueryCounter::blockedFlushIfIsolated() {
    const int64_t now = steadyNanoseconds();
    int64_t last = lastBlockedFlush_.load(std::memory_order_relaxed);
    const int64_t debounce = std::chrono::nanoseconds(blockedFlushDebounceInterval).count();
    if ((last < 0 || now - last >= debounce) && lastBlockedFlush_.compare_exchange_strong(last, now)) requestFlush();
}

void QueryCounter::recordAllowed(const std::string* domain, bool fromCache) {
    append(fromCache ? Kind::cacheHit : Kind::allowed, domain, 0, NoKeys{});
}

void QueryCounter::recordFailed(const std::string* domain) { append(Kind::failed, domain, 0, NoKeys{}); }

void QueryCounter::requestFlush() {
    if (flushRequested_.load(std::memory_order_relaxed)) return;
    if (flushRequested_.exchange(true)) return;  // one queued flush takes everything
    // Under load no sooner than minFlushInterval after the last one: the
    // records wait in the stripes, so one transaction carries them all.
    const int64_t due = lastFlushStart_.load(std::memory_order_relaxed) +
                        std::chrono::nanoseconds(minFlushInterval).count();
    const int64_t now = steadyNanoseconds();
    if (due > now) {
        queue_->asyncAfter(std::chrono::nanoseconds(due - now), [this] { flushOnQueue(); });
    } else {
        queue_->async([this] { flushOnQueue(); });
    }
}

QueryCounter::Record QueryCounter::unpack(const PackedRecord& packed, const std::string& text) {
    Record record{packed.number, packed.kind, packed.hasDomain, {}, {}};
    size_t at = packed.textOffset;
    record.domain.assign(text, at, packed.domainLength);
    at += packed.domainLength;
    for (uint16_t i = 0; i < packed.categoryCount; ++i) {
        size_t length = (size_t(uint8_t(text[at])) << 8) | uint8_t(text[at + 1]);
        record.categories.emplace_back(text, at + 2, length);
        at += 2 + length;
    }
    return record;
}

void QueryCounter::flushOnQueue(bool whole) {
    flushRequested_.store(false);
    lastFlushStart_.store(steadyNanoseconds(), std::memory_order_relaxed);
    // Everything numbered below the cut is in the stripes by now; what came
    // later is counted now and logged with the next flush, so that rows go
    // out in their order.
    const uint64_t cut = nextNumber_.load();
    std::vector<Buffer> taken;
    for (auto& stripe : stripes_) {
        Buffer buffer = spareBuffer();
        Overflow overflow;
        {
            std::lock_guard lock(stripe.lock);
            stripe.records.swap(buffer.records);
            stripe.text.swap(buffer.text);
            if (stripe.overflow.total() > 0) std::swap(overflow, stripe.overflow);
        }
        for (size_t kind = 0; kind < overflow.byKind.size(); ++kind) overflow_.byKind[kind] += overflow.byKind[kind];
        for (const auto& [key, count] : overflow.categories) overflow_.categories[key] += count;
        if (buffer.records.empty()) {
            returnBuffer(std::move(buffer));
        } else {
            taken.push_back(std::move(buffer));
        }
    }
    flushedNumber_.store(cut, std::memory_order_release);

    // The counts first, on their own: cheap to tally, and written ahead of
    // the query log, which may wait for the CPU.
    DNSStatsWriter::Counts counts;
    // Queries that were only counted go out with them.
    counts.blocked = overflow_.byKind[static_cast<size_t>(Kind::blocked)];
    counts.allowed = overflow_.byKind[static_cast<size_t>(Kind::allowed)] +
                     overflow_.byKind[static_cast<size_t>(Kind::cacheHit)];
    counts.failed = overflow_.byKind[static_cast<size_t>(Kind::failed)];
    counts.total = overflow_.total();
    int64_t unlogged = overflow_.total();
    for (const auto& [key, count] : overflow_.categories) categoryBlockCounts_[key] += count;
    overflow_ = {};
    size_t records = 0;
    for (const auto& buffer : taken) {
        records += buffer.records.size();
        for (const auto& packed : buffer.records) {
            ++counts.total;
            switch (packed.kind) {
                case Kind::blocked: {
                    ++counts.blocked;
                    const Record record = unpack(packed, buffer.text);
                    blockedDomains_.record(record.domain, record.categories);
                    for (const auto& key : record.categories) categoryBlockCounts_[key] += 1;
                    break;
                }
                case Kind::allowed:
                case Kind::cacheHit: ++counts.allowed; break;
                case Kind::failed: ++counts.failed; break;
            }
        }
    }
    std::map<std::string, shared::StatsDatabase::BlockedDomain> domains;
    const auto steadyNow = std::chrono::steady_clock::now();
    const size_t heldNames = blockedDomains_.held();
    if (whole || heldNames <= blockedDomainCapacity || heldNames >= maxHeldBlockedDomains ||
        steadyNow - blockedDomainsWritten_ >= blockedDomainsInterval) {
        domains = blockedDomains_.drain();
        blockedDomainsWritten_ = steadyNow;
    }
    std::map<std::string, int64_t> categories;
    for (auto& [key, count] : categoryBlockCounts_) {
        if (count > 0) categories.emplace(key, count);
        count = 0;
    }
    const size_t domainCount = domains.size(), categoryCount = categories.size();
    if (counts.total > 0 || !domains.empty() || !categories.empty()) {
        stats_.recordCounts(counts, std::move(domains), std::move(categories), std::chrono::system_clock::now());
    }

    // The records to the query log, in the background, while its backlog
    // is within bounds; past it they stay counted, without a row.
    size_t logged = 0;
    // Also with nothing taken while the query log holds records it put off
    // for their order: they go now.
    if (!taken.empty() || deferred_.load() > 0) {
        if (!taken.empty() && logBacklog_.load() + records > maxPendingRecords_) {
            unlogged += static_cast<int64_t>(records);
            for (auto& buffer : taken) returnBuffer(std::move(buffer));
            taken.clear();
        } else {
            logged = records;
            logBacklog_ += records;
            logQueue_->async([this, taken = std::move(taken), cut, records]() mutable {
                logOnQueue(std::move(taken), cut);
                logBacklog_ -= records;
            });
        }
    }
    if (unlogged > 0) {
        logger_.warning("Statistics database is behind: %lld queries counted without a log entry",
                        static_cast<long long>(unlogged));
    }
    if (counts.total > 0 && logger_.isEnabled(platform::LogLevel::debug)) {
        logger_.debug("Flushed %lld queries, %ld blocked domains, %ld categories, and %ld log entries to database",
                      static_cast<long long>(counts.total), static_cast<long>(domainCount),
                      static_cast<long>(categoryCount), static_cast<long>(logged));
    }
}

// The spares are shared with the query-log thread, which runs in the
// background and may be kept off the CPU while it holds their lock: the
// flush never waits for it, it makes a new buffer or lets one go instead.
QueryCounter::Buffer QueryCounter::spareBuffer() {
    std::unique_lock lock(sparesLock_, std::try_to_lock);
    if (!lock.owns_lock() || spares_.empty()) return {};
    Buffer buffer = std::move(spares_.back());
    spares_.pop_back();
    return buffer;
}

void QueryCounter::returnBuffer(Buffer buffer) {
    buffer.records.clear();
    buffer.text.clear();
    // A buffer grown by a burst goes; the stripes grow again when they need to.
    if (buffer.records.capacity() > spareBufferRecords) return;
    std::unique_lock lock(sparesLock_, std::try_to_lock);
    if (lock.owns_lock() && spares_.size() < 2 * stripeCount) spares_.push_back(std::move(buffer));
}

void QueryCounter::logOnQueue(std::vector<Buffer> taken, uint64_t cut) {
    // Each buffer is in order: merge them, a chunk at a time, so that a long
    // backlog stays packed until its turn.
    std::vector<Record> earlier = std::move(later_);
    later_.clear();
    std::sort(earlier.begin(), earlier.end(), [](const Record& a, const Record& b) { return a.number < b.number; });
    size_t nextEarlier = 0;
    std::vector<size_t> heads(taken.size(), 0);
    std::vector<Record> chunk;
    for (;;) {
        chunk.clear();
        while (chunk.size() < flushChunkSize) {
            size_t best = taken.size();
            uint64_t bestNumber = cut;
            for (size_t i = 0; i < taken.size(); ++i) {
                if (heads[i] < taken[i].records.size() && taken[i].records[heads[i]].number < bestNumber) {
                    best = i;
                    bestNumber = taken[i].records[heads[i]].number;
                }
            }
            if (nextEarlier < earlier.size() && earlier[nextEarlier].number < bestNumber) {
                chunk.push_back(std::move(earlier[nextEarlier++]));
            } else if (best < taken.size()) {
                chunk.push_back(unpack(taken[best].records[heads[best]++], taken[best].text));
            } else {
                break;
            }
        }
        if (chunk.empty()) break;
        writeLog(chunk);
        if (chunk.size() < flushChunkSize) break;
    }
    // What lies past the cut waits for the next one, put-off records too.
    for (; nextEarlier < earlier.size(); ++nextEarlier) later_.push_back(std::move(earlier[nextEarlier]));
    for (size_t i = 0; i < taken.size(); ++i) {
        for (size_t r = heads[i]; r < taken[i].records.size(); ++r) later_.push_back(unpack(taken[i].records[r], taken[i].text));
        returnBuffer(std::move(taken[i]));
    }
    deferred_.store(later_.size());
}

void QueryCounter::writeLog(std::vector<Record>& records) {
    std::vector<shared::StatsDatabase::QueryLogEntry> entries;
    entries.reserve(records.size());
    for (auto& record : records) {
        if (!record.hasDomain) continue;
        shared::QueryStatus status = shared::QueryStatus::allowed;
        std::optional<std::string> category;
        switch (record.kind) {
            case Kind::blocked:
                status = shared::QueryStatus::blocked;
                if (!record.categories.empty()) category = record.categories.front();
                break;
            case Kind::allowed: break;
            case Kind::cacheHit: status = shared::QueryStatus::cacheHit; break;
            case Kind::failed: status = shared::QueryStatus::failed; break;
        }
        entries.push_back({std::move(record.domain), status, std::move(category)});
    }
    if (entries.empty()) return;
    const int64_t timestamp = shared::unixSeconds(std::chrono::system_clock::now());
    for (const auto& entry : entries) ring_.append(timestamp, entry.status, entry.domain, entry.category);
    // A bounded amount in the database's queue: past it, wait for the
    // database, and a backlog waits here, packed.
    if (unconfirmed_ + entries.size() > maxUnconfirmedRecords_) {
        stats_.drain();
        unconfirmed_ = 0;
    }
    unconfirmed_ += entries.size();
    stats_.recordLog(std::move(entries));
    if (postQueryLogsUpdated_) postQueryLogsUpdated_();
}

void QueryCounter::keepUp(std::chrono::steady_clock::duration maxLag) {
    logQueue_->keepUp(maxLag);
    stats_.keepUp(maxLag);
}

void QueryCounter::flush() {
    queue_->sync([this] { flushOnQueue(true); });
    // The records this one put off for their order (numbered past its cut)
    // go too: nothing is left to wait for.
    logQueue_->sync([this] {
        if (!later_.empty()) logOnQueue({}, std::numeric_limits<uint64_t>::max());
    });
    stats_.drain();
}

void QueryCounter::hurry() {
    logQueue_->hurry();
    stats_.hurry();
}

void QueryCounter::stop(std::optional<std::chrono::steady_clock::time_point> locksDeadline) {
    {
        std::lock_guard lock(stopLock_);
        if (stopped_) return;
        stopped_ = true;
    }
    if (locksDeadline) stats_.waitForLocksUntil(*locksDeadline);
    timer_->cancel();
    flush();
}

}  // namespace ferrow::dnsproxy
