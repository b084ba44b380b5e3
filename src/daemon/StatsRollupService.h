#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "daemon/DaemonLog.h"
#include "platform/SerialQueue.h"
#include "platform/SteadyTimer.h"
#include "shared/StatsDatabase.h"

namespace ferrow::daemon {

// Folds the per-application statistics every minute for the daemon's life.
// Each roll-up is one immediate transaction of the database; one that fails
// is rolled back whole and its rows are folded at the next tick. Each tick
// also applies the size limit read then (maxDatabaseSizeMB), off the DNS
// proxy's query path.
class StatsRollupService {
public:
    static constexpr const char* queueLabel = "quenmark.Tolvane.StatsRollup";
    static constexpr std::chrono::seconds defaultInterval{60};

    // sizeLimitMB, when given, is read at each tick.
    StatsRollupService(shared::StatsDatabase& database, const DaemonLog& log,
                       std::chrono::milliseconds interval = defaultInterval,
                       std::function<int64_t()> sizeLimitMB = {});
    ~StatsRollupService();
    StatsRollupService(const StatsRollupService&) = delete;
    StatsRollupService& operator=(const StatsRollupService&) = delete;

    // The first roll-up comes one interval after the start.
    void start();
    void stop();

private:
    shared::StatsDatabase& database_;
    const DaemonLog& log_;
    std::chrono::milliseconds interval_;
    std::function<int64_t()> sizeLimitMB_;
    platform::SerialQueue queue_{queueLabel};
    platform::SteadyTimer timer_{queue_};
};

}  // namespace ferrow::daemon
