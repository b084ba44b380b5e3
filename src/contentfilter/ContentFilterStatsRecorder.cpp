#include "contentfilter/ContentFilterStatsRecorder.h"

#include <vector>

#include "filter/BlocklistFilter.h"
#include "shared/LocalCalendar.h"
#include "shared/StatsDatabase.h"

namespace ferrow::contentfilter {

namespace {

using B = shared::SQLiteBinding;

const std::string appRawUpsert =
    "    INSERT INTO app_stats_raw (timestamp, signing_id, connections, blocked)\n"
    "    VALUES (?, ?, ?, ?)\n"
    "    ON CONFLICT(timestamp, signing_id) DO UPDATE SET\n"
    "    connections = connections + ?,\n"
    "    blocked = blocked + ?";
const std::string appDomainUpsert =
    "    INSERT INTO app_domain_stats (date, signing_id, domain, connections, blocked)\n"
    "    VALUES (?, ?, ?, ?, ?)\n"
    "    ON CONFLICT(date, signing_id, domain) DO UPDATE SET\n"
    "    connections = connections + ?,\n"
    "    blocked = blocked + ?";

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
    if (name && appDomainCounts_.size() < maxDomainEntries) {
        add(appDomainCounts_[AppDomainKey(key, std::move(*name))], blocked);
    }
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

void ContentFilterStatsRecorder::flush() {
    Batch batch;
    {
        std::lock_guard lock(lock_);
        batch.apps.swap(appCounts_);
        batch.domains.swap(appDomainCounts_);
    }
    const size_t apps = batch.apps.size();
    const size_t domains = batch.domains.size();
    queue_.async([this, batch = std::move(batch)]() mutable {
        // Batches that failed last time get their second and last try first.
        std::vector<Batch> retries;
        {
            std::lock_guard lock(retryLock_);
            if (retryApps_) retries.push_back(std::move(*retryApps_));
            if (retryDomains_) retries.push_back(std::move(*retryDomains_));
            retryApps_.reset();
            retryDomains_.reset();
        }
        for (auto& r : retries) write(std::move(r));
        if (!batch.apps.empty() || !batch.domains.empty()) write(std::move(batch));
    });
    if (apps == 0 && domains == 0) return;
    logger_.debug("Flushed per-app stats: %ld apps, %ld domain entries", static_cast<long>(apps),
                  static_cast<long>(domains));
}

void ContentFilterStatsRecorder::drain() { queue_.sync([] {}); }

void ContentFilterStatsRecorder::stop() {
    {
        std::lock_guard lock(stopLock_);
        if (stopped_) return;
        stopped_ = true;
    }
    timer_.cancel();
    flush();
    // No tick follows: a batch re-queued by this last write gets its second try now.
    flush();
    drain();
}

bool ContentFilterStatsRecorder::transaction(const std::function<bool()>& body) {
    if (!database_->execute("BEGIN IMMEDIATE")) return false;
    bool ok = body() && database_->execute("COMMIT");
    if (!ok) database_->execute("ROLLBACK");
    return ok;
}

bool ContentFilterStatsRecorder::writeApps(const AppCounts& apps) {
    const int64_t bucket = shared::unixSeconds(clock_()) / 10 * 10;
    return transaction([&] {
        for (const auto& [key, c] : apps) {
            if (!database_->execute(appRawUpsert, {B::int64(bucket), B::text(key), B::int64(c.total),
                                                   B::int64(c.blocked), B::int64(c.total), B::int64(c.blocked)})) {
                return false;
            }
        }
        return true;
    });
}

bool ContentFilterStatsRecorder::writeDomains(const AppDomainCounts& domains) {
    const int64_t day = shared::unixSeconds(shared::startOfDay(clock_()));
    return transaction([&] {
        for (const auto& [key, c] : domains) {
            // A flow recorded with an empty domain counts for its application only.
            if (key.second.empty()) continue;
            if (!database_->execute(appDomainUpsert,
                                    {B::int64(day), B::text(key.first), B::text(key.second), B::int64(c.total),
                                     B::int64(c.blocked), B::int64(c.total), B::int64(c.blocked)})) {
                return false;
            }
        }
        return true;
    });
}

void ContentFilterStatsRecorder::write(Batch batch) {
    // Without a writable database the counts are dropped.
    if (!database_->isOpen() || database_->isReadOnly()) return;
    if (!batch.apps.empty() && !writeApps(batch.apps)) {
        Batch failed;
        failed.apps = std::move(batch.apps);
        failed.retried = batch.retried;
        requeue(std::move(failed));
    }
    if (!batch.domains.empty() && !writeDomains(batch.domains)) {
        Batch failed;
        failed.domains = std::move(batch.domains);
        failed.retried = batch.retried;
        requeue(std::move(failed));
    }
}

void ContentFilterStatsRecorder::requeue(Batch failed) {
    const size_t apps = failed.apps.size();
    const size_t domains = failed.domains.size();
    if (failed.retried) {
        logger_.error("Dropped per-app stats after a second failed write: %ld apps, %ld domain entries",
                      static_cast<long>(apps), static_cast<long>(domains));
        return;
    }
    logger_.warning("Per-app stats write failed, retrying at the next flush: %ld apps, %ld domain entries",
                    static_cast<long>(apps), static_cast<long>(domains));
    failed.retried = true;
    std::lock_guard lock(retryLock_);
    auto& slot = apps > 0 ? retryApps_ : retryDomains_;
    slot = std::move(failed);
}

}  // namespace ferrow::contentfilter
