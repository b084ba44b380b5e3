#pragma once

#include "dnsproxy/QueryCounter.h"
#include "dnsproxy/QueryRecorder.h"
#include "platform/AllocatorTrimmer.h"
#include "shared/DNSIPMapWriter.h"

namespace ferrow::dnsproxy {

// The proxy's recorder: outcomes go to the query counter, the addresses of
// answers to the DNS-to-IP map.
class ProxyQueryRecorder : public QueryRecorder {
public:
    ProxyQueryRecorder(QueryCounter& counter, shared::DNSIPMapWriter& map) : counter_(counter), map_(map) {}

    void recordBlocked(const std::string& domain, const std::vector<std::string>& categories) override {
        counter_.recordBlocked(domain, categories);
    }
    void recordBlockedCategories(const std::string& domain, const filter::CategoryBits& categories) override {
        counter_.recordBlockedCategories(domain, categories);
    }
    void recordAllowed(const std::string& domain, bool fromCache) override {
        counter_.recordAllowed(domain.empty() ? nullptr : &domain, fromCache);
    }
    void recordFailed(const std::string& domain) override { counter_.recordFailed(domain.empty() ? nullptr : &domain); }
    void recordAddresses(const std::string& domain, const std::vector<std::string>& addresses,
                         const std::vector<uint32_t>& ttls) override;

    // The recording threads leave the background for good: a stop waits for them.
    void hurry();
    // Flushes the counter and the map and stops both; stats.db's locks are
    // waited for until `locksDeadline` at the latest.
    void stop(std::optional<std::chrono::steady_clock::time_point> locksDeadline = std::nullopt);
    // How long after the signal to stop the stop waits for stats.db's locks
    // at most (what it holds is in the held-queries file by then, and stays
    // there when the wait fails): the service manager ends a stop after 10 s
    // (TimeoutStopSec), and the rest of the stop comes after this wait.
    static constexpr std::chrono::seconds stopWait{4};
    // Recording runs in the background and may lag; work that has waited
    // longer than this catches up (see keepUp).
    static constexpr std::chrono::seconds maxLag{10};
    // Lets the recording threads whose work has waited longer than maxLag
    // catch up, and sends those that have back to the background; once a
    // burst of at least trimAfterQueries queries is over (a second with
    // fewer than quietQueries), gives the allocator's free memory back to
    // the system, and again each quiet second of the trimSecondsAfterBurst
    // after it, as recording catches up. One thread, every second or so.
    void keepUp();
    static constexpr uint64_t trimAfterQueries = 16384;
    static constexpr uint64_t quietQueries = 1000;
    static constexpr int trimSecondsAfterBurst = 60;

private:
    QueryCounter& counter_;
    shared::DNSIPMapWriter& map_;
    platform::AllocatorTrimmer trimmer_{trimAfterQueries, quietQueries, trimSecondsAfterBurst};
};

}  // namespace ferrow::dnsproxy
