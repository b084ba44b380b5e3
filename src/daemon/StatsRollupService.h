#pragma once

#include <chrono>

#include "daemon/DaemonLog.h"
#include "platform/SerialQueue.h"
#include "platform/SteadyTimer.h"
#include "shared/StatsDatabase.h"

namespace ferrow::daemon {

// Folds the per-application statistics every minute for the daemon's life.
// Each roll-up is one immediate transaction of the database; one that fails
// is rolled back whole and its rows are folded at the next tick.
class StatsRollupService {
public:
    static constexpr const char* queueLabel = "quenmark.Tolvane.StatsRollup";
    static constexpr std::chrono::seconds defaultInterval{60};

    StatsRollupService(shared::StatsDatabase& database, const DaemonLog& log,
                       std::chrono::milliseconds interval = defaultInterval);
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
    platform::SerialQueue queue_{queueLabel};
    platform::SteadyTimer timer_{queue_};
};

}  // namespace ferrow::daemon
