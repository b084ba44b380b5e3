/*
 * Runs a repeating timer whose tick sets the database's size limit and then rolls up the
 * application statistics.
 */
#include "daemon/StatsRollupService.h"

namespace ferrow::daemon {

StatsRollupService::StatsRollupService(shared::StatsDatabase& database, const DaemonLog& log,
                                       std::chrono::milliseconds interval, std::function<int64_t()> sizeLimitMB)
    : database_(database), log_(log), interval_(interval), sizeLimitMB_(std::move(sizeLimitMB)) {}

StatsRollupService::~StatsRollupService() { stop(); }

void StatsRollupService::start() {
    timer_.scheduleRepeating(interval_, interval_, [this] {
        // The limit is read anew each time, so a changed setting applies from the next tick.
        // Without a reader the database keeps its own limit.
        if (sizeLimitMB_) database_.setMaxDatabaseSizeMB(sizeLimitMB_());
        database_.rollupAppStats();
    });
    // Whole seconds only: 1500 ms is logged as 1s.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(interval_).count();
    log_.info("StatsRollupService: Started (every " + std::to_string(seconds) + "s)");
}

void StatsRollupService::stop() { timer_.cancel(); }

}  // namespace ferrow::daemon
