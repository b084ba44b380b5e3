/*
 * Sets up the statistics pages in two stages, because opening the database may be slow. The
 * constructor builds the parts that need no open database and sends the opening, together with the
 * membership check, to a worker. Its result goes to makeModels, which gives InsightModels the
 * functions that create each page's model on request. The worker and the reader of today's figures
 * share one opening function guarded by a mutex, so whichever comes second gets the database the
 * first one opened. The destructor releases users before the objects they point to.
 */
#include "app/ui/insights/InsightsWiring.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "app/core/foundation/BackgroundWork.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/insights/AppDetailModelFactory.h"
#include "app/core/insights/AppDiscoveryService.h"
#include "app/core/insights/DaemonAppRuleService.h"
#include "app/core/insights/QueryLogsViewModel.h"
#include "app/core/insights/StatisticsAccess.h"
#include "app/core/insights/StatsViewModel.h"
#include "app/core/insights/TodayStatsProvider.h"
#include "app/core/shell/AppDelegate.h"
#include "app/core/shell/ToastModel.h"
#include "app/ui/insights/InsightModels.h"
#include "app/ui/shell/AppServices.h"
#include "shared/StatsDatabase.h"

namespace ferrow::app {

InsightsWiring::InsightsWiring(const AppServices& services, ParentalLockManager& lock, std::weak_ptr<void> alive)
    : services_(services), lock_(lock) {
    // The statistics database, one instance for every reader, opened on a
    // worker: by the first read of today's figures or right below,
    // whichever comes first (opening can wait seconds for a writer's lock).
    struct StatsSource {
        // Held during the whole opening, so a second caller waits for the first one's database
        // instead of opening another.
        std::mutex mutex;
        std::shared_ptr<shared::StatsDatabase> database;
    };
    // Owned by the copies of openStats, so it stays valid on the worker even if this object is
    // destroyed in the meantime.
    auto stats = std::make_shared<StatsSource>();
    const platform::Logger statsLogger = services.logger.withCategory("StatsDatabase");
    std::function<std::shared_ptr<shared::StatsDatabase>()> openStats = [stats, supportDir = services.supportDir,
                                                                          statsLogger] {
        std::lock_guard guard(stats->mutex);
        // If the constructor throws, the pointer stays null and the next caller tries to open
        // again.
        if (!stats->database) {
            // A reader: the writers own the file; the application never changes one it cannot read.
            stats->database = std::make_shared<shared::StatsDatabase>(
                supportDir, statsLogger, std::chrono::system_clock::now, shared::StatsDatabase::defaultQueryLogRowLimit,
                shared::StatsDatabase::Role::reader);
        }
        return stats->database;
    };
    // The provider gets its own copy of openStats and opens nothing here; the cost falls on the
    // first read, unless the worker below has already paid it.
    todayStats_ = std::make_unique<TodayStatsProvider>([openStats] { return openStats()->getTodayStats(); },
                                                       *services.scheduler);
    // The statistics, logs and application pages: their models once the database is open.
    insightModels_ = std::make_unique<InsightModels>(nullptr);
    // The shared pointer is a plain one that owns nothing, so the destructor has to clear it
    // before the models go.
    InsightModels::setShared(insightModels_.get());
    AppDiscoveryService::Options discoveryOptions;
    discoveryOptions.supportDir = services.supportDir;
    appDiscovery_ = std::make_unique<AppDiscoveryService>(discoveryOptions, services.logger.withCategory("AppDiscovery"));
    appRules_ = std::make_unique<DaemonAppRuleService>(*services.daemon);
    // Whether this user may read them at all, looked at once: group membership comes with a login.
    using Opened = std::pair<std::shared_ptr<shared::StatsDatabase>, std::optional<StatisticsAccess::Denied>>;
    // Started last, since the completion uses insightModels_, appDiscovery_ and appRules_, which
    // must exist by then. The work function holds only copies and never touches this object; the
    // completion does, which is why it depends on `alive`.
    BackgroundWork::run<Opened>(
        BackgroundWork::threadPool(), std::move(alive),
        [openStats, supportDir = services.supportDir] {
            return Opened(openStats(), StatisticsAccess::check(supportDir));
        },
        [this](Opened opened) {
            // A denial does not end the setup: the needed group is passed on first, and the models
            // are made either way.
            if (opened.second && insightModels_) {
                services_.logger.info("Statistics and the query log are closed to %s: not a member of group %s",
                                      opened.second->user.c_str(), opened.second->group.c_str());
                insightModels_->setMembershipNeeded(QString::fromStdString(opened.second->group),
                                                    QString::fromStdString(opened.second->user));
            }
            makeModels(std::move(opened.first));
        });
}

InsightsWiring::~InsightsWiring() {
    // Cleared first, so that nobody can fetch the models through the shared pointer while they are
    // being destroyed.
    InsightModels::setShared(nullptr);
    insightModels_.reset();
    // The factory was given plain pointers to appRules_ and appDiscovery_, so it goes before both.
    appDetailFactory_.reset();
    appRules_.reset();
    appDiscovery_.reset();
    todayStats_.reset();
}

void InsightsWiring::makeModels(std::shared_ptr<shared::StatsDatabase> database) {
    if (!insightModels_) return;
    const AppServices& services = services_;
    AppDetailModel::Dependencies detail;
    detail.database = database;
    detail.discovery = appDiscovery_.get();
    detail.rules = appRules_.get();
    detail.parentalLock = &lock_;
    detail.logger = services.logger.withCategory("AppDetailModel");
    // Kept as a member because the makers below take only a plain pointer to it.
    appDetailFactory_ = std::make_unique<AppDetailModelFactory>(std::move(detail));

    InsightModels::Makers makers;
    makers.appDetailFactory = appDetailFactory_.get();
    AppDiscoveryService* discovery = appDiscovery_.get();
    // Runs once for each model requested, possibly long after this method has returned. The
    // database is captured as a shared pointer and stays open as long as a maker or model holds
    // it; `services` is a reference to the application's own object, which must outlive the
    // makers.
    makers.statsViewModel = [&services, database, discovery](QObject* owner) -> QObject* {
        StatsViewModel::Dependencies deps;
        deps.database = database;
        deps.scheduler = services.scheduler;
        // Asked for at creation time, as the delegate may not exist when the makers are set;
        // without one the model gets a null activity.
        AppDelegate* delegate = services.delegate();
        deps.activity = delegate ? delegate->activity() : nullptr;
        deps.discovery = discovery;
        deps.logger = services.logger.withCategory("StatsViewModel");
        return new StatsViewModel(std::move(deps), owner);
    };
    makers.queryLogsViewModel = [&services, database](QObject* owner) -> QObject* {
        QueryLogsViewModel::Dependencies deps;
        deps.supportDir = services.supportDir;
        deps.database = database;
        deps.notifications = services.notificationCenter;
        deps.scheduler = services.scheduler;
        AppDelegate* delegate = services.delegate();
        deps.activity = delegate ? delegate->activity() : nullptr;
        deps.preferences = services.preferences;
        deps.logger = services.logger.withCategory("QueryLogsViewModel");
        return new QueryLogsViewModel(std::move(deps), owner);
    };
    makers.toast = [&services](QObject* owner) -> QObject* { return new ToastModel(*services.scheduler, owner); };
    insightModels_->setMakers(std::move(makers));
    services.logger.info("Statistics and query log pages ready");
}

}  // namespace ferrow::app
