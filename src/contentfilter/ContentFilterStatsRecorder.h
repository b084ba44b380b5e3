#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "platform/Logger.h"
#include "platform/SerialQueue.h"
#include "platform/SteadyTimer.h"

namespace ferrow::shared {
class StatsDatabase;
}

namespace ferrow::contentfilter {

// Counts decided flows per application and per (application, domain) pair in
// memory and adds them every five seconds to stats.db: app_stats_raw under the
// ten-second bucket and app_domain_stats under the local day of the flush.
// Each table gets one BEGIN IMMEDIATE transaction; a batch whose transaction
// fails (another process holding stats.db past the busy timeout) is rolled
// back and kept in memory, under its own bucket and day, and written with the
// next flush that succeeds. What is kept is bounded: past maxHeldAppRows new
// buckets join the newest one kept (every count stays), past
// maxHeldDomainEntries new pairs are left out (said once). stop() writes what
// was counted since the last tick and what is kept.
class ContentFilterStatsRecorder {
public:
    struct Counts {
        int64_t total = 0;
        int64_t blocked = 0;
        bool operator==(const Counts&) const = default;
    };
    using AppKey = std::string;
    using AppDomainKey = std::pair<std::string, std::string>;  // (application key, domain)
    using AppCounts = std::map<AppKey, Counts>;
    using AppDomainCounts = std::map<AppDomainKey, Counts>;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr const char* unsignedKey = "_unsigned";
    static constexpr size_t maxDomainEntries = 10000;
    static constexpr size_t maxHeldAppRows = 65536;
    static constexpr size_t maxHeldDomainEntries = 65536;
    static constexpr const char* queueLabel = "quenmark.Tolvane2.contentfilter.stats";

    // logger: subsystem "quenmark.Tolvane2.contentfilter", category "StatsRecorder".
    ContentFilterStatsRecorder(std::shared_ptr<shared::StatsDatabase> database, platform::Logger logger,
                               std::chrono::milliseconds flushInterval = std::chrono::seconds(5),
                               Clock clock = std::chrono::system_clock::now);
    // Runs stop().
    ~ContentFilterStatsRecorder();
    ContentFilterStatsRecorder(const ContentFilterStatsRecorder&) = delete;
    ContentFilterStatsRecorder& operator=(const ContentFilterStatsRecorder&) = delete;

    static AppKey appKey(const std::string& signingId) { return signingId.empty() ? unsignedKey : signingId; }

    // Any thread; one lock and at most two map updates. Domains are counted
    // lower-cased (ASCII) without a trailing dot.
    void record(const std::string& signingId, const std::optional<std::string>& domain, bool blocked);
    // Hands the counts to the writer queue and empties the maps.
    void flush();
    void startFlushTimer();
    // Cancels the timer, writes what is counted and waits for the writes. Idempotent.
    void stop();
    // Waits until the batches handed over so far are written (or kept).
    void drain();

    AppCounts appCounts() const;
    AppDomainCounts appDomainCounts() const;
    // The flows counted but not written yet (kept from failed writes); waits for the writes queued so far.
    int64_t heldFlows();

private:
    // Rows waiting for stats.db: by (ten-second bucket, application) and by (local day, application, domain).
    using HeldApps = std::map<std::pair<int64_t, AppKey>, Counts>;
    using HeldDomains = std::map<std::tuple<int64_t, AppKey, std::string>, Counts>;
    struct Batch {
        AppCounts apps;
        AppDomainCounts domains;
        int64_t bucket = 0;
        int64_t day = 0;
    };
    // Empties the maps into a batch under the bucket and day of now.
    Batch takeBatch();
    // Adds the batch to what is kept, then writes everything kept; on the queue.
    void write(Batch batch, bool final = false);
    void hold(Batch batch);
    bool writeApps(const HeldApps& apps);
    bool writeDomains(const HeldDomains& domains);
    bool transaction(const std::function<bool()>& body);

    std::shared_ptr<shared::StatsDatabase> database_;
    platform::Logger logger_;
    std::chrono::milliseconds flushInterval_;
    Clock clock_;

    mutable std::mutex lock_;  // the two maps
    AppCounts appCounts_;
    AppDomainCounts appDomainCounts_;

    // On the queue.
    HeldApps heldApps_;
    HeldDomains heldDomains_;
    bool holding_ = false;         // said that writes fail
    bool domainsOverBound_ = false;  // said that pairs are left out

    std::mutex stopLock_;
    bool stopped_ = false;

    platform::SerialQueue queue_;  // timer ticks and writes
    platform::SteadyTimer timer_;
};

}  // namespace ferrow::contentfilter
