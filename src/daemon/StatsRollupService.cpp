#include "daemon/StatsRollupService.h"

namespace ferrow::daemon {

StatsRollupService::StatsRollupService(shared::StatsDatabase& database, const DaemonLog& log,
                                       std::chrono::milliseconds interval)
    : database_(database), log_(log), interval_(interval) {}

StatsRollupService::~StatsRollupService() { stop(); }

void StatsRollupService::start() {
    timer_.scheduleRepeating(interval_, interval_, [this] { database_.rollupAppStats(); });
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(interval_).count();
    log_.info("StatsRollupService: Started (every " + std::to_string(seconds) + "s)");
}

void StatsRollupService::stop() { timer_.cancel(); }

}  // namespace ferrow::daemon
