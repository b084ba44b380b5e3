/*
 * Builds the blocklist manager, its update service, the installed versions and the category
 * controller, then the home tiles and the blocklists screen, which are given those earlier
 * objects. Calls to the daemon, the authorised helper and the orchestrator go in as lambdas.
 * makeModels() is a second stage, run once there is an application state: it adds the status bar
 * and publishes the models to QML. releaseModels() undoes that stage alone; the destructor runs it
 * first, then frees the rest in reverse order of creation.
 */
#include "app/ui/protection/ProtectionWiring.h"

#include <QStringList>
#include <optional>
#include <utility>

#include "app/core/account/AccountService.h"
#include "app/core/daemon/DaemonClient.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/insights/TodayStatsProvider.h"
#include "app/core/notifications/NotificationManager.h"
#include "app/core/notifications/SystemNotifications.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/protection/BlocklistsNavigation.h"
#include "app/core/protection/BlocklistsScreenModel.h"
#include "app/core/protection/CategoryApplyController.h"
#include "app/core/protection/DaemonBlocklistManager.h"
#include "app/core/protection/DaemonBlocklistUpdateService.h"
#include "app/core/protection/HomeTilesModel.h"
#include "app/core/protection/InstalledBlocklistVersionModel.h"
#include "app/core/protection/ProtectionStatusBarModel.h"
#include "app/core/shell/AppDelegate.h"
#include "app/core/shell/AppState.h"
#include "app/core/system/NEManagerOrchestrator.h"
#include "app/linux/AdminOperations.h"
#include "app/ui/protection/ProtectionModels.h"
#include "app/ui/shell/AppServices.h"
#include "shared/SharedConfig.h"

namespace ferrow::app {

// The lock and the detector belong to the caller and are handed on to several models here, so both
// must outlive this object.
ProtectionWiring::ProtectionWiring(const AppServices& services, ParentalLockManager& lock, WiFiDetector* wifi)
    : services_(services), lock_(lock), wifi_(wifi) {
    const platform::Logger& logger = services.logger;
    // These pointers are dereferenced at once, so the wiring can be made only after the services
    // exist.
    AdminOperations& admin = *services.adminOperations;
    NEManagerOrchestrator& orchestrator = *services.orchestrator;
    DaemonClient& daemon = *services.daemon;
    auto blocklistServices = DaemonBlocklistManager::daemonServices(daemon);
    // One flag chooses between the helper's two operations, and done is moved into the one that
    // runs, so only that one can answer.
    blocklistServices.setFilteringWithAuth = [&admin](bool enabled, std::function<void(std::optional<AdminError>)> done) {
        if (enabled) {
            admin.enableFilteringWithAuth(std::move(done));
        } else {
            admin.disableFilteringWithAuth(std::move(done));
        }
    };
    // This takes no callback: the blocklist manager starts the change and gets no result from it.
    blocklistServices.followFilteringState = [&orchestrator](bool enabled) {
        if (enabled) {
            orchestrator.enableManagersInBackground();
        } else {
            orchestrator.disableManagersInBackground();
        }
    };
    blocklist_ = std::make_unique<DaemonBlocklistManager>(blocklistServices, *services.sharedConfig, services.supportDir,
                                                          *services.notifications, *services.localizer,
                                                          services.systemNotifications,
                                                          logger.withCategory("BlocklistManager"));
    blocklistUpdates_ = std::make_unique<DaemonBlocklistUpdateService>(
        DaemonBlocklistUpdateService::Services{
            [&daemon](bool force, std::function<void(DaemonAck)> done) {
                daemon.triggerBlocklistUpdate(force, std::move(done));
            },
            *services.sharedConfig, *services.preferences, *services.scheduler, *services.notifications,
            services.systemNotifications, wifi},
        services.supportDir, logger.withCategory("BlocklistUpdateService"));
    blocklistVersion_ = std::make_unique<InstalledBlocklistVersionModel>(*services.sharedConfig, services.supportDir);
    CategoryApplyController::Services applyServices;
    // The controller supplies category keys only, so the daemon call's two optional arguments stay
    // empty.
    applyServices.setEnabledCategories = [&daemon](const QStringList& keys, std::function<void(DaemonAck)> done) {
        daemon.setEnabledCategories(keys, std::nullopt, std::nullopt, std::move(done));
    };
    // The same keys can go through the authorised helper, which answers with an optional
    // AdminError instead of a DaemonAck, hence a second callback.
    applyServices.updateCategoriesWithAuth = [&admin](const QStringList& keys,
                                                      std::function<void(std::optional<AdminError>)> done) {
        admin.updateCategoriesWithAuth(keys, std::nullopt, std::move(done));
    };
    // The home tiles and the blocklists screen share this controller and the navigation below, so
    // both pages act through the same objects.
    categoryApply_ = std::make_unique<CategoryApplyController>(applyServices, services.systemNotifications,
                                                               logger.withCategory("CategoryApply"));
    blocklistsNavigation_ = std::make_unique<BlocklistsNavigation>();
    homeTiles_ = std::make_unique<HomeTilesModel>(
        HomeTilesModel::Services{*services.sharedConfig, *services.preferences, *categoryApply_,
                                 blocklistVersion_.get(), &lock, services.notifications, services.localizer,
                                 blocklist_.get(), blocklistUpdates_.get(), wifi, blocklistsNavigation_.get(),
                                 services.systemNotifications},
        logger.withCategory("HomeTiles"));
    blocklistsScreen_ = std::make_unique<BlocklistsScreenModel>(
        BlocklistsScreenModel::Services{*services.sharedConfig, *services.preferences, *categoryApply_,
                                        *blocklistVersion_, blocklist_.get(), &lock, services.notifications,
                                        blocklistsNavigation_.get(), blocklistUpdates_.get(), services.localizer,
                                        services.systemNotifications},
        logger.withCategory("BlocklistsScreen"));
}

ProtectionWiring::~ProtectionWiring() {
    // The status bar and the published set point at objects freed below, so they go first. The
    // call has no effect if they were already released.
    releaseModels();
    blocklistsScreen_.reset();
    homeTiles_.reset();
    blocklistsNavigation_.reset();
    categoryApply_.reset();
    blocklistVersion_.reset();
    blocklistUpdates_.reset();
    blocklist_.reset();
}

BlocklistManager* ProtectionWiring::manager() const { return blocklist_.get(); }

// Call this before QML first asks for the ProtectionModels singleton: create() looks at the shared
// instance at that moment, and without one the pages get an empty set.
void ProtectionWiring::makeModels(AppState& appState, AccountService* account, TodayStatsProvider* todayStats,
                                  std::function<QObject*(QObject* owner)> unlockPad) {
    ProtectionStatusBarModel::Sources barSources;
    barSources.blocklist = blocklist_.get();
    barSources.lock = &lock_;
    barSources.wifi = wifi_;
    barSources.updates = blocklistUpdates_.get();
    barSources.localizer = services_.localizer;
    barSources.scheduler = services_.scheduler;
    // Repair, as Settings' "Repair Setup" does.
    barSources.repair = [] {
        // The delegate is looked up when the action runs, not now; without one, nothing happens.
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->openRepairWindow();
    };
    // The set-up, as a start before it has completed opens it.
    barSources.setUp = [] {
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->showStartupWindow();
    };
    statusBar_ = std::make_unique<ProtectionStatusBarModel>(barSources);
    statusBar_->bindAppState(appState);
    if (account) statusBar_->bindAccount(*account);
    // The tiles have existed since the constructor, but only here is there an application state to
    // bind them to.
    homeTiles_->bindAppState(appState);

    // The set is filled before it is shared below: its properties are CONSTANT, so no change
    // signal would tell a page of a later value.
    protectionModels_ = std::make_unique<ProtectionModels>(nullptr);
    // The set stores plain pointers and frees none of these objects, so each must stay alive until
    // releaseModels().
    protectionModels_->homeTiles = homeTiles_.get();
    protectionModels_->todayStats = todayStats;
    protectionModels_->blocklistsScreen = blocklistsScreen_.get();
    protectionModels_->statusBar = statusBar_.get();
    protectionModels_->blocklistManager = blocklist_.get();
    protectionModels_->parentalLockManager = &lock_;
    protectionModels_->notificationManager = services_.notifications;
    // Runs again for each pad a page asks for; if it is empty, unlockPad() returns null.
    protectionModels_->makeUnlockPad = std::move(unlockPad);
    ProtectionModels::setShared(protectionModels_.get());
}

void ProtectionWiring::releaseModels() {
    if (protectionModels_) {
        // Withdrawn before it is deleted, so create() stops handing it out. The check also means
        // that a call without a set of our own leaves an instance shared by other code in place.
        ProtectionModels::setShared(nullptr);
        protectionModels_.reset();
    }
    // After the set, which points at the status bar.
    statusBar_.reset();
}

}  // namespace ferrow::app
