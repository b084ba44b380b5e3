#include "dnsproxy/QueryCounter.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ctime>
#include <limits>

#include "platform/ThreadPriority.h"
#include "shared/LocalCalendar.h"

namespace ferrow::dnsproxy {

namespace {

int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a futex word");

// Sleeps while `word` still holds `seen`, for `timeout` at most.
void futexWait(std::atomic<uint32_t>& word, uint32_t seen, std::chrono::nanoseconds timeout) {
    if (timeout.count() <= 0) return;
    const timespec limit{static_cast<time_t>(timeout.count() / 1000000000), static_cast<long>(timeout.count() % 1000000000)};
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, &limit, nullptr, 0);
}

void futexWake(std::atomic<uint32_t>& word) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// A tally of one writer: a load and a store, no locked instruction.
void bump(std::atomic<uint64_t>& tally) {
    tally.store(tally.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

std::atomic<uint64_t> nextCounterId{1};

// Records the query-log thread handles between two looks whether its CPU is wanted.
constexpr size_t yieldEvery = 64;

// How often the flushing thread looks whether the counts it handed over still wait.
constexpr std::chrono::milliseconds countsCheckInterval{25};

}  // namespace

// The tallies of a lane as the flush last took them.
struct QueryCounter::Tally {
    // Queries by kind: without a name, with a record, with a name and no record.
    std::array<uint64_t, kinds> plain{}, logged{}, unlogged{};
    std::array<uint64_t, filter::CategoryBits::numbered> categories{};
    uint64_t total() const {
        uint64_t sum = 0;
        for (size_t kind = 0; kind < kinds; ++kind) sum += plain[kind] + logged[kind] + unlogged[kind];
        return sum;
    }
};

// One recording thread's: its tallies, written by it alone and read by the
// flush, and its records. The thread appends to buffers[active] while
// `writing` is set; the flush switches `active` and then waits for `writing`
// to clear, after which the other buffer is the flush's alone (the thread
// sets `writing` before it reads `active`, and the flush switches `active`
// before it reads `writing`, each in one total order).
struct alignas(64) QueryCounter::Lane {
    explicit Lane(uint64_t counter) : counter(counter) {}

    const uint64_t counter;
    // Each query adds to one of these: its count, and whether it owes a row.
    std::array<std::atomic<uint64_t>, kinds> plain{};     // without a name
    std::array<std::atomic<uint64_t>, kinds> logged{};    // with a record, added with it
    std::array<std::atomic<uint64_t>, kinds> unlogged{};  // with a name and no room for its record
    std::array<std::atomic<uint64_t>, filter::CategoryBits::numbered> categories{};
    // Keys past the numbered ones (never met in practice): the thread and the flush.
    std::mutex othersLock;
    std::map<std::string, int64_t> others;

    alignas(64) std::atomic<uint32_t> writing{0};
    std::atomic<uint32_t> active{0};
    std::array<Buffer, 2> buffers;
    std::atomic<bool> ownerGone{false};    // its thread has ended
    std::atomic<bool> counterGone{false};  // its counter has

    Tally seen;  // the flush's
};

// A thread's lanes, one per counter it records for; at its end they are
// left to the flush.
struct QueryCounter::ThreadLanes {
    std::vector<std::shared_ptr<Lane>> lanes;
    ~ThreadLanes() {
        for (const auto& lane : lanes) lane->ownerGone.store(true, std::memory_order_release);
    }
};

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
      id_(nextCounterId.fetch_add(1)),
      laneRecordLimit_(maxPendingRecords_),
      // A flush asked for at once after the start is not held back.
      lastFlush_(steadyNanoseconds() - std::chrono::nanoseconds(minFlushInterval).count()),
      logQueue_(std::make_unique<platform::SerialQueue>("tolvane.querylog")) {
    // The query log waits while queries are answered.
    logQueue_->runInBackground();
    flusher_ = std::thread([this] { run(); });
}

QueryCounter::~QueryCounter() {
    stop();
    logQueue_.reset();
    std::lock_guard lock(lanesLock_);
    for (const auto& lane : lanes_) lane->counterGone.store(true, std::memory_order_release);
}

QueryCounter::Lane& QueryCounter::laneOfThisThread() {
    thread_local ThreadLanes mine;
    for (const auto& lane : mine.lanes) {
        if (lane->counter == id_) return *lane;
    }
    // This thread's first query for this counter.
    std::erase_if(mine.lanes, [](const auto& lane) { return lane->counterGone.load(std::memory_order_acquire); });
    auto lane = std::make_shared<Lane>(id_);
    {
        std::lock_guard lock(lanesLock_);
        lanes_.push_back(lane);
        laneRecordLimit_.store(std::max<size_t>(1, maxPendingRecords_ / lanes_.size()), std::memory_order_relaxed);
    }
    mine.lanes.push_back(lane);
    return *lane;
}

void QueryCounter::record(Kind kind, const std::string* domain, const filter::CategoryBits* categories) {
    Lane& lane = laneOfThisThread();
    const auto k = static_cast<size_t>(kind);
    // The categories tallied and, in the same walk, packed for a record.
    PackedRecord packed;
    if (categories) {
        categories->forEachNumber(
            [&](size_t number) {
                bump(lane.categories[number]);
                if (packed.categoryCount < packed.categories.size()) {
                    packed.categories[packed.categoryCount] = static_cast<uint8_t>(number);
                } else {
                    packed.keysInText = true;
                }
                ++packed.categoryCount;
            },
            [&](const std::string& key) {
                std::lock_guard lock(lane.othersLock);
                lane.others[key] += 1;
                packed.keysInText = true;
            });
    }
    if (!domain) {
        bump(lane.plain[k]);
        return;
    }
    lane.writing.store(1, std::memory_order_seq_cst);
    Buffer& buffer = lane.buffers[lane.active.load(std::memory_order_seq_cst)];
    const size_t pending = buffer.records.size();
    if (pending >= laneRecordLimit()) {
        bump(lane.unlogged[k]);
        lane.writing.store(0, std::memory_order_release);
        requestFlush();
        return;
    }
    // After `active` was read: a flush that read the next number before it
    // switched this lane finds every record below that number.
    packed.number = nextNumber_.fetch_add(1);
    packed.kind = kind;
    packed.textOffset = static_cast<uint32_t>(buffer.text.size());
    packed.domainLength = static_cast<uint16_t>(std::min<size_t>(domain->size(), UINT16_MAX));
    buffer.text.append(*domain, 0, packed.domainLength);
    // More categories than fit, or keys past the numbered ones: all as text.
    if (packed.keysInText) {
        packed.categoryCount = 0;
        categories->forEachKey([&](const std::string& key) {
            if (packed.categoryCount == UINT8_MAX) return;
            ++packed.categoryCount;
            const auto length = static_cast<uint16_t>(std::min<size_t>(key.size(), UINT16_MAX));
            buffer.text.push_back(static_cast<char>(length >> 8));
            buffer.text.push_back(static_cast<char>(length & 0xFF));
            buffer.text.append(key, 0, length);
        });
    }
    buffer.records.push_back(packed);
    // Counted as it is added: the flush that takes the record takes its
    // count, and the row it owes, in the same look.
    bump(lane.logged[k]);
    lane.writing.store(0, std::memory_order_release);
    if (pending + 1 >= static_cast<size_t>(bufferSize_) || pending + 1 >= logBufferCapacity) requestFlush();
}

void QueryCounter::recordBlocked(const std::string& domain, const std::vector<std::string>& categories) {
    filter::CategoryBits bits;
    for (const auto& key : categories) bits.insert(key);
    recordBlockedCategories(domain, bits);
}

void QueryCounter::recordBlockedCategories(const std::string& domain, const filter::CategoryBits& categories) {
    record(Kind::blocked, &domain, &categories);
    blockedFlushIfIsolated();
}

void QueryCounter::blockedFlushIfIsolated() {
    if (flushRequested_.load(std::memory_order_relaxed)) return;  // one comes anyway
    const int64_t now = steadyNanoseconds();
    int64_t last = lastBlockedFlush_.load(std::memory_order_relaxed);
    const int64_t debounce = std::chrono::nanoseconds(blockedFlushDebounceInterval).count();
    if ((last < 0 || now - last >= debounce) && lastBlockedFlush_.compare_exchange_strong(last, now)) requestFlush();
}

void QueryCounter::recordAllowed(const std::string* domain, bool fromCache) {
    record(fromCache ? Kind::cacheHit : Kind::allowed, domain, nullptr);
}

void QueryCounter::recordFailed(const std::string* domain) { record(Kind::failed, domain, nullptr); }

void QueryCounter::requestFlush() {
    if (flushRequested_.load(std::memory_order_relaxed) || flushRequested_.exchange(true)) return;
    wake_.fetch_add(1, std::memory_order_release);
    futexWake(wake_);
}

uint64_t QueryCounter::recordCount() const {
    std::lock_guard lock(lanesLock_);
    uint64_t total = retiredQueries_;
    for (const auto& lane : lanes_) {
        for (size_t kind = 0; kind < kinds; ++kind) {
            total += lane->plain[kind].load(std::memory_order_relaxed) +
                     lane->logged[kind].load(std::memory_order_relaxed) +
                     lane->unlogged[kind].load(std::memory_order_relaxed);
        }
    }
    return total;
}

void QueryCounter::run() {
    ::pthread_setname_np(::pthread_self(), "querycounter");
    const int64_t period = std::chrono::nanoseconds(period_).count();
    const int64_t spacing = std::chrono::nanoseconds(minFlushInterval).count();
    while (!stopping_.load()) {
        const uint32_t seen = wake_.load(std::memory_order_acquire);
        if (stopping_.load()) break;
        const int64_t last = lastFlush_.load();
        // Under load no sooner than minFlushInterval after the last one: the
        // records wait in the lanes, so one transaction carries them all.
        const int64_t due = flushRequested_.load() ? last + std::min(spacing, period) : last + period;
        const int64_t now = steadyNanoseconds();
        if (now >= due) {
            const bool asked = flushRequested_.load();
            std::lock_guard lock(flushLock_);
            flushLocked(false, asked);
            continue;
        }
        int64_t until = due;
        // Counts the database's thread has not got to (the machine is busy):
        // once they have waited countsMaxWait they go at ordinary priority.
        if (stats_.hastenCounts(countsMaxWait)) {
            until = std::min(until, now + std::chrono::nanoseconds(countsCheckInterval).count());
        }
        futexWait(wake_, seen, std::chrono::nanoseconds(until - now));
    }
}

void QueryCounter::flushLocked(bool whole, bool asked) {
    flushRequested_.store(false);
    lastFlush_.store(steadyNanoseconds());
    // Every record numbered below the cut is in the buffers taken now; what
    // came later is counted now and logged with the next flush, so that rows
    // go out in their order.
    const uint64_t cut = nextNumber_.load();
    std::vector<std::shared_ptr<Lane>> lanes;
    {
        std::lock_guard lock(lanesLock_);
        lanes = lanes_;
    }
    std::array<uint64_t, kinds> byKind{};
    std::map<std::string, int64_t> categories;
    int64_t unlogged = 0;
    // Rows and blocked names' counts the records taken (or to be taken) owe.
    int64_t rowsOwed = 0, namesOwed = 0;
    std::vector<Buffer> taken;
    std::vector<Lane*> retired;
    auto take = [&](Buffer& buffer) {
        if (buffer.records.empty()) return;
        Buffer spare = spareBuffer();
        std::swap(spare, buffer);
        taken.push_back(std::move(spare));
    };
    for (const auto& lanePointer : lanes) {
        Lane& lane = *lanePointer;
        const bool gone = lane.ownerGone.load(std::memory_order_acquire);
        // Its thread goes on in the other buffer; this one is the flush's
        // once the thread is not in the middle of an append to it.
        const uint32_t old = lane.active.load(std::memory_order_relaxed);
        lane.active.store(old ^ 1, std::memory_order_seq_cst);
        while (lane.writing.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
        take(lane.buffers[old]);
        // What the tallies grew by: what was not read now is next time.
        for (size_t kind = 0; kind < kinds; ++kind) {
            const uint64_t plain = lane.plain[kind].load(std::memory_order_relaxed);
            const uint64_t logged = lane.logged[kind].load(std::memory_order_relaxed);
            const uint64_t unloggedNow = lane.unlogged[kind].load(std::memory_order_relaxed);
            // A query with a name owes its row until the row is written or said to be left out.
            const auto named = static_cast<int64_t>((logged - lane.seen.logged[kind]) +
                                                    (unloggedNow - lane.seen.unlogged[kind]));
            byKind[kind] += (plain - lane.seen.plain[kind]) + static_cast<uint64_t>(named);
            unlogged += static_cast<int64_t>(unloggedNow - lane.seen.unlogged[kind]);
            rowsOwed += named;
            if (kind == static_cast<size_t>(Kind::blocked)) namesOwed += named;
            lane.seen.plain[kind] = plain;
            lane.seen.logged[kind] = logged;
            lane.seen.unlogged[kind] = unloggedNow;
        }
        for (size_t number = 0; number < filter::CategoryBits::numbered; ++number) {
            const uint64_t value = lane.categories[number].load(std::memory_order_relaxed);
            if (value == lane.seen.categories[number]) continue;
            categories[filter::CategoryBits::keyOf(number)] += static_cast<int64_t>(value - lane.seen.categories[number]);
            lane.seen.categories[number] = value;
        }
        {
            std::lock_guard lock(lane.othersLock);
            for (const auto& [key, count] : lane.others) categories[key] += count;
            lane.others.clear();
        }
        if (gone) retired.push_back(&lane);
    }
    if (!retired.empty()) {
        std::lock_guard lock(lanesLock_);
        for (Lane* lane : retired) retiredQueries_ += lane->seen.total();
        std::erase_if(lanes_, [&](const auto& lane) {
            return std::find(retired.begin(), retired.end(), lane.get()) != retired.end();
        });
        laneRecordLimit_.store(std::max<size_t>(1, maxPendingRecords_ / std::max<size_t>(1, lanes_.size())),
                               std::memory_order_relaxed);
    }

    // The records go to the query log, in the background, while its backlog
    // is within bounds; past it they stay counted, without a row or a name.
    size_t records = 0;
    for (const auto& buffer : taken) records += buffer.records.size();
    trimSpares(records);
    if (!taken.empty() && logBacklog_.load() + records > maxPendingRecords_) {
        unlogged += static_cast<int64_t>(records);
        for (auto& buffer : taken) returnBuffer(std::move(buffer));
        taken.clear();
        records = 0;
    }
    // Rows left out and said now are paid for with these counts (their names
    // stay owed: the next start says them).
    rowsOwed -= noteUnlogged(unlogged + heldRowsLeftOut(), false);

    // The counts first, on their own, ahead of the query log, with what it owes for them.
    DNSStatsWriter::Counts counts;
    counts.blocked = static_cast<int64_t>(byKind[static_cast<size_t>(Kind::blocked)]);
    counts.allowed = static_cast<int64_t>(byKind[static_cast<size_t>(Kind::allowed)] +
                                          byKind[static_cast<size_t>(Kind::cacheHit)]);
    counts.failed = static_cast<int64_t>(byKind[static_cast<size_t>(Kind::failed)]);
    counts.total = counts.blocked + counts.allowed + counts.failed;
    counts.rowsOwed = rowsOwed;
    counts.namesOwed = namesOwed;
    const size_t categoryCount = categories.size();
    if (counts.total > 0 || !categories.empty() || rowsOwed != 0 || namesOwed != 0) {
        stats_.recordCounts(counts, std::move(categories), std::chrono::system_clock::now());
    }
    // Also with no records while blocked names wait for their interval, or
    // rows put off for their order.
    if (!taken.empty() || whole || namesHeld_.load() > 0 || deferred_.load() > 0) {
        logBacklog_ += records;
        logQueue_->async([this, taken = std::move(taken), cut, whole, records]() mutable {
            logOnQueue(std::move(taken), cut, whole);
            logBacklog_ -= records;
        });
    }
    if (counts.total > 0 && logger_.isEnabled(platform::LogLevel::debug)) {
        logger_.debug("Flushed %lld queries, %ld categories and %ld log entries to database (%s)",
                      static_cast<long long>(counts.total), static_cast<long>(categoryCount),
                      static_cast<long>(records), asked ? "asked for" : "on the timer");
    }
}

int64_t QueryCounter::heldRowsLeftOut() {
    const int64_t total = stats_.logRowsLeftOut();
    const int64_t added = total - heldRowsLeftOutSeen_;
    heldRowsLeftOutSeen_ = total;
    return added;
}

int64_t QueryCounter::noteUnlogged(int64_t unlogged, bool final) {
    if (unlogged > 0) {
        unloggedUnsaid_ += unlogged;
        unloggedTotal_ += static_cast<uint64_t>(unlogged);
    }
    if (unloggedUnsaid_ == 0) return 0;
    const auto now = std::chrono::steady_clock::now();
    if (final) {
        // Its own kind of line: it may come within the interval of the last one.
        logger_.warning("Statistics database was behind until the stop: %lld more queries counted without a log "
                        "entry",
                        static_cast<long long>(unloggedUnsaid_));
    } else if (!unloggedSaid_ || now - *unloggedSaid_ >= unloggedLineInterval) {
        logger_.warning("Statistics database is behind: %lld queries counted without a log entry",
                        static_cast<long long>(unloggedUnsaid_));
    } else {
        return 0;
    }
    const int64_t said = unloggedUnsaid_;
    unloggedUnsaid_ = 0;
    // Taken after the line, so that the next one is never within a rate limiter's interval of it.
    unloggedSaid_ = std::chrono::steady_clock::now();
    return said;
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

void QueryCounter::trimSpares(size_t records) {
    std::vector<Buffer> dropped;  // freed after the lock
    {
        std::unique_lock lock(sparesLock_, std::try_to_lock);
        if (!lock.owns_lock()) return;
        const size_t largest = std::max<size_t>(spareSmall, records * spareFill);
        for (auto& spare : spares_) {
            if (spare.records.capacity() > largest) dropped.push_back(std::move(spare));
        }
        std::erase_if(spares_, [](const Buffer& spare) { return spare.records.capacity() == 0; });
    }
}

void QueryCounter::returnBuffer(Buffer buffer) {
    // Under a steady load the buffers go round full, without growing again;
    // a buffer grown by a burst goes once it comes back nearly empty.
    const size_t carried = buffer.records.size();
    buffer.records.clear();
    buffer.text.clear();
    if (buffer.records.capacity() > spareSmall && carried * spareFill < buffer.records.capacity()) return;
    std::unique_lock lock(sparesLock_, std::try_to_lock);
    if (lock.owns_lock() && spares_.size() < spareBuffers) spares_.push_back(std::move(buffer));
}

QueryCounter::Record QueryCounter::unpack(const PackedRecord& packed, const std::string& text) {
    Record record{packed.number, packed.kind, text.substr(packed.textOffset, packed.domainLength), {}};
    if (packed.keysInText) {
        size_t at = packed.textOffset + packed.domainLength;
        for (uint8_t i = 0; i < packed.categoryCount; ++i) {
            const size_t length = (size_t(uint8_t(text[at])) << 8) | uint8_t(text[at + 1]);
            record.categories.emplace_back(text, at + 2, length);
            at += 2 + length;
        }
    } else {
        for (uint8_t i = 0; i < packed.categoryCount; ++i) {
            record.categories.push_back(filter::CategoryBits::keyOf(packed.categories[i]));
        }
        std::sort(record.categories.begin(), record.categories.end());
    }
    return record;
}

void QueryCounter::logOnQueue(std::vector<Buffer> taken, uint64_t cut, bool whole) {
    // The blocked names first: with the first batch while few of them come
    // in, else when their interval is over.
    for (const auto& buffer : taken) {
        for (size_t i = 0; i < buffer.records.size(); ++i) {
            if (i % yieldEvery == 0) platform::ThreadPriority::yieldWhenDue();
            const PackedRecord& packed = buffer.records[i];
            if (packed.kind != Kind::blocked) continue;
            const Record record = unpack(packed, buffer.text);
            blockedDomains_.record(record.domain, record.categories);
        }
    }
    const auto now = std::chrono::steady_clock::now();
    const size_t heldNames = blockedDomains_.held();
    if (heldNames > 0 && (whole || heldNames <= blockedDomainCapacity || heldNames >= maxHeldBlockedDomains ||
                          now - blockedDomainsWritten_ >= blockedDomainsInterval)) {
        stats_.recordNames(blockedDomains_.drain());
        blockedDomainsWritten_ = now;
    }
    namesHeld_.store(blockedDomains_.held());

    // The rows: each buffer is in order, and so are the records put off;
    // merged a chunk at a time, so that a long backlog stays packed until
    // its turn.
    std::vector<Record> earlier = std::move(later_);
    later_.clear();
    std::sort(earlier.begin(), earlier.end(), [](const Record& a, const Record& b) { return a.number < b.number; });
    size_t nextEarlier = 0;
    std::vector<size_t> heads(taken.size(), 0);
    std::vector<Record> chunk;
    for (;;) {
        chunk.clear();
        while (chunk.size() < logChunkSize) {
            if (chunk.size() % yieldEvery == 0) platform::ThreadPriority::yieldWhenDue();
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
        if (chunk.size() < logChunkSize) break;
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
        if (entries.size() % yieldEvery == 0) platform::ThreadPriority::yieldWhenDue();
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
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i % yieldEvery == 0) platform::ThreadPriority::yieldWhenDue();
        ring_.append(timestamp, entries[i].status, entries[i].domain, entries[i].category);
    }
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
    {
        std::lock_guard lock(flushLock_);
        flushLocked(true);
    }
    // Every record numbered before the cut is logged now. Those this flush
    // put off for their order came while it ran: a record numbered between
    // them may still be in a recording thread's buffer, so they wait for
    // the next flush (or the stop).
    logQueue_->sync([] {});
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
    stopping_.store(true);
    wake_.fetch_add(1, std::memory_order_release);
    futexWake(wake_);
    if (flusher_.joinable()) flusher_.join();
    flush();
    // No flush comes after this one: what it put off goes too.
    logQueue_->sync([this] {
        if (!later_.empty()) logOnQueue({}, std::numeric_limits<uint64_t>::max(), false);
    });
    stats_.drain();
    std::lock_guard lock(flushLock_);
    // What the stop says is paid for as the flushes' was.
    DNSStatsWriter::Counts paid;
    paid.rowsOwed = -noteUnlogged(heldRowsLeftOut(), true);
    if (paid.rowsOwed != 0) {
        stats_.recordCounts(paid, {}, std::chrono::system_clock::now());
        stats_.drain();
    }
}

}  // namespace ferrow::dnsproxy
