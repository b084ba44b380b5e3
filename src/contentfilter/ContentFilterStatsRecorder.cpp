/*
 * Counts flows per application and per application and domain, and writes the sums to the stats
 * database in batches. record() adds to maps in memory under a lock; a flush swaps them out and
 * hands them to a serial queue, where they join the rows still held from failed writes. Held rows
 * are cleared only once their transaction has succeeded, so a failed write is retried at the next
 * flush. Only the queue touches the held rows. stop() does a last write and waits for it.
 */
#include "contentfilter/ContentFilterStatsRecorder.h"

#include <vector>

#include "filter/BlocklistFilter.h"
#include "shared/AppStatsWriter.h"
#include "shared/LocalCalendar.h"
#include "shared/StatsDatabase.h"

namespace ferrow::contentfilter {

namespace {

using B = shared::SQLiteBinding;

// The statements of the shared writer.
const std::string& appRawUpsert = shared::AppStatsWriter::connectionsUpsert;
const std::string& appDomainUpsert = shared::AppStatsWriter::domainConnectionsUpsert;

// Blocked flows are part of the total, not beside it.
void add(ContentFilterStatsRecorder::Counts& c, bool blocked) {
    c.total += 1;
    if (blocked) c.blocked += 1;
}

}  // namespace

ContentFilterStatsRecorder::ContentFilterStatsRecorder(std::shared_ptr<shared::StatsDatabase> database,
                                                       platform::Logger logger,
                                                       std::chrono::milliseconds flushInterval, Clock clock)
    : database_(std::move(database)),
      logger_(std::move(logger)),
      flushInterval_(flushInterval),
      clock_(std::move(clock)),
      queue_(queueLabel),
      timer_(queue_) {}

ContentFilterStatsRecorder::~ContentFilterStatsRecorder() { stop(); }

void ContentFilterStatsRecorder::record(const std::string& signingId, const std::optional<std::string>& domain,
                                        bool blocked) {
    AppKey key = appKey(signingId);
    // One row per name however it was spelled: lower-cased, no trailing dot.
    std::optional<std::string> name;
    if (domain) name = filter::BlocklistFilter::normalizedName(*domain);
    std::lock_guard lock(lock_);
    // Once the map is full, no domain is counted until a flush empties it, not even one already in
    // it. The application's count below goes on regardless.
    if (name && appDomainCounts_.size() < maxDomainEntries) {
        add(appDomainCounts_[AppDomainKey(key, std::move(*name))], blocked);
    }
    // The key is moved only here, after the domain entry has taken its copy.
    add(appCounts_[std::move(key)], blocked);
}

ContentFilterStatsRecorder::AppCounts ContentFilterStatsRecorder::appCounts() const {
    std::lock_guard lock(lock_);
    return appCounts_;
}

ContentFilterStatsRecorder::AppDomainCounts ContentFilterStatsRecorder::appDomainCounts() const {
    std::lock_guard lock(lock_);
    return appDomainCounts_;
}

void ContentFilterStatsRecorder::startFlushTimer() {
    timer_.scheduleRepeating(flushInterval_, flushInterval_, [this] { flush(); });
}

ContentFilterStatsRecorder::Batch ContentFilterStatsRecorder::takeBatch() {
    Batch batch;
    {
        std::lock_guard lock(lock_);
        // Swapping with empty maps keeps the lock short, and each flow ends up in exactly one
        // batch.
        batch.apps.swap(appCounts_);
        batch.domains.swap(appDomainCounts_);
    }
    const auto now = clock_();
    // Rounds down to ten seconds: 1700000007 becomes 1700000000. The time is that of the flush, so
    // all flows of a batch share one bucket and one day.
    batch.bucket = shared::unixSeconds(now) / 10 * 10;
    batch.day = shared::unixSeconds(shared::startOfDay(now));
    return batch;
}

void ContentFilterStatsRecorder::flush() {
    Batch batch = takeBatch();
    const size_t apps = batch.apps.size();
    const size_t domains = batch.domains.size();
    // An empty batch is queued too, because write() also retries the rows held from earlier
    // failures. The sizes were read above, before the move emptied the batch.
    queue_.async([this, batch = std::move(batch)]() mutable { write(std::move(batch)); });
    if (apps == 0 && domains == 0) return;
    logger_.debug("Flushed per-app stats: %ld apps, %ld domain entries", static_cast<long>(apps),
                  static_cast<long>(domains));
}

void ContentFilterStatsRecorder::drain() { queue_.sync([] {}); }

int64_t ContentFilterStatsRecorder::heldFlows() {
    int64_t flows = 0;
    queue_.sync([&] {
        // Adds up the application rows only; the domain rows count the same flows a second time.
        for (const auto& [key, c] : heldApps_) flows += c.total;
    });
    return flows;
}

void ContentFilterStatsRecorder::stop() {
    {
        std::lock_guard lock(stopLock_);
        // Makes a second call do nothing, such as the destructor's after an explicit stop().
        if (stopped_) return;
        stopped_ = true;
    }
    timer_.cancel();
    // Runs after the writes already queued, and waits, so the last counts are handled before the
    // members go away.
    queue_.sync([this, batch = takeBatch()]() mutable { write(std::move(batch), true); });
}

// Runs the body as all or nothing. BEGIN IMMEDIATE takes the write lock at the start, so a busy
// database shows before any row is written. A failed COMMIT is rolled back like a failed body,
// which leaves the connection ready for the next BEGIN.
bool ContentFilterStatsRecorder::transaction(const std::function<bool()>& body) {
    if (!database_->execute("BEGIN IMMEDIATE")) return false;
    bool ok = body() && database_->execute("COMMIT");
    if (!ok) database_->execute("ROLLBACK");
    return ok;
}

bool ContentFilterStatsRecorder::writeApps(const HeldApps& apps) {
    return transaction([&] {
        for (const auto& [key, c] : apps) {
            // The counts are bound twice because the statement takes them in two places. One
            // failing row undoes the whole set, so the retry cannot count the earlier rows again.
            if (!database_->execute(appRawUpsert, {B::int64(key.first), B::text(key.second), B::int64(c.total),
                                                   B::int64(c.blocked), B::int64(c.total), B::int64(c.blocked)})) {
                return false;
            }
        }
        return true;
    });
}

bool ContentFilterStatsRecorder::writeDomains(const HeldDomains& domains) {
    return transaction([&] {
        for (const auto& [key, c] : domains) {
            const auto& [day, app, domain] = key;
            if (!database_->execute(appDomainUpsert,
                                    {B::int64(day), B::text(app), B::text(domain), B::int64(c.total),
                                     B::int64(c.blocked), B::int64(c.total), B::int64(c.blocked)})) {
                return false;
            }
        }
        return true;
    });
}

// Merges a batch into the rows waiting for the database: equal keys are summed, so several failed
// flushes within one day share a single row per application and domain.
void ContentFilterStatsRecorder::hold(Batch batch) {
    for (const auto& [app, c] : batch.apps) {
        // The bucket leads the key, so the map's last entry has the newest one. With the map full
        // and ending at bucket 1700000010, counts for 1700000020 go to 1700000010; this can still
        // add a row for an application that has none there.
        std::pair<int64_t, AppKey> key(batch.bucket, app);
        // Past the bound a new bucket joins the newest one kept: the counts stay, their time is coarser.
        if (heldApps_.size() >= maxHeldAppRows && !heldApps_.count(key)) key.first = heldApps_.rbegin()->first.first;
        auto& sum = heldApps_[key];
        sum.total += c.total;
        sum.blocked += c.blocked;
    }
    for (auto& [pair, c] : batch.domains) {
        // A flow recorded with an empty domain counts for its application only.
        if (pair.second.empty()) continue;
        std::tuple<int64_t, AppKey, std::string> key(batch.day, pair.first, pair.second);
        auto found = heldDomains_.find(key);
        if (found == heldDomains_.end()) {
            // Only new entries are turned away at the bound; those already held go on adding up.
            // The error is logged once, until a full write resets the flag.
            if (heldDomains_.size() >= maxHeldDomainEntries) {
                if (!domainsOverBound_) {
                    logger_.error("More than %ld per-app domain entries wait for stats.db: further ones are left out, "
                                  "the per-app counts kept",
                                  static_cast<long>(maxHeldDomainEntries));
                }
                domainsOverBound_ = true;
                continue;
            }
            found = heldDomains_.emplace(std::move(key), Counts{}).first;
        }
        found->second.total += c.total;
        found->second.blocked += c.blocked;
    }
}

// Runs on the queue. `final` marks the write of stop(), after which no flush follows to retry.
void ContentFilterStatsRecorder::write(Batch batch, bool final) {
    // Without a writable database the counts are dropped.
    if (!database_->isOpen() || database_->isReadOnly()) {
        heldApps_.clear();
        heldDomains_.clear();
        return;
    }
    hold(std::move(batch));
    if (heldApps_.empty() && heldDomains_.empty()) return;
    // When the first write fails the second waits for the next flush: one wait for the locks per flush.
    bool ok = heldApps_.empty() || writeApps(heldApps_);
    // Each map is cleared after its own transaction, so when only the domains fail, the
    // application rows are not written twice.
    if (ok) heldApps_.clear();
    if (ok && !heldDomains_.empty() && writeDomains(heldDomains_)) heldDomains_.clear();
    const bool written = heldApps_.empty() && heldDomains_.empty();
    if (written) {
        if (holding_) logger_.info("Per-app stats written again, with those kept meanwhile");
        holding_ = domainsOverBound_ = false;
        return;
    }
    // Reports what is lost, even if a warning was already logged for this failure.
    if (final) {
        logger_.error("Per-app stats could not be written before the stop: %ld app rows, %ld domain entries",
                      static_cast<long>(heldApps_.size()), static_cast<long>(heldDomains_.size()));
        return;
    }
    // Warns once per run of failures; holding_ stays set until everything is written.
    if (!holding_) {
        logger_.warning("Per-app stats write failed, retrying at the next flush: %ld apps, %ld domain entries",
                        static_cast<long>(heldApps_.size()), static_cast<long>(heldDomains_.size()));
    }
    holding_ = true;
}

}  // namespace ferrow::contentfilter
