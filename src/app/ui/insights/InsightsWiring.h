#pragma once

#include <filesystem>
#include <memory>

namespace ferrow::shared {
class StatsDatabase;
}

namespace ferrow::app {

struct AppServices;
class AppDetailModelFactory;
class AppDiscoveryService;
class DaemonAppRuleService;
class InsightModels;
class ParentalLockManager;
class TodayStatsProvider;

// The statistics database (one instance for every reader), today's figures,
// and the statistics, logs and application pages' models once the database
// is open.
class InsightsWiring {
public:
    // The database opens on a worker; its models are made when it is open,
    // if `alive` still is.
    InsightsWiring(const AppServices& services, ParentalLockManager& lock, std::weak_ptr<void> alive);
    ~InsightsWiring();
    InsightsWiring(const InsightsWiring&) = delete;
    InsightsWiring& operator=(const InsightsWiring&) = delete;

    TodayStatsProvider* todayStats() const { return todayStats_.get(); }

private:
    void makeModels(std::shared_ptr<shared::StatsDatabase> database);

    const AppServices& services_;
    ParentalLockManager& lock_;
    std::unique_ptr<TodayStatsProvider> todayStats_;
    std::unique_ptr<InsightModels> insightModels_;
    std::unique_ptr<AppDiscoveryService> appDiscovery_;
    std::unique_ptr<DaemonAppRuleService> appRules_;
    std::unique_ptr<AppDetailModelFactory> appDetailFactory_;
};

}  // namespace ferrow::app
