/*
 * Builds the developer mode manager at construction and, in a separate step, the factory from
 * which QML gets the developer pages' models. The makers capture raw pointers to the mode, the
 * lock and the features, and a reference to the application's services, so all of these must
 * outlive the factory and the models it makes. Teardown runs the other way: factory first, then
 * the mode.
 */
#include "app/ui/developer/DeveloperWiring.h"

#include <iostream>
#include <optional>
#include <utility>

#include "app/core/developer/DeveloperScreenModel.h"
#include "app/core/developer/DeveloperToolsModel.h"
#include "app/core/developer/StoredDeveloperModeManager.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/protection/DaemonBlocklistUpdateService.h"
#include "app/core/shell/AppDelegate.h"
#include "app/ui/developer/DeveloperModels.h"
#include "app/ui/shell/AppServices.h"
#include "shared/SharedConfig.h"

namespace ferrow::app {

DeveloperWiring::DeveloperWiring(const AppServices& services, ParentalLockManager& lock,
                                 std::function<DaemonBlocklistUpdateService*()> updates)
    : services_(services), lock_(lock) {
    StoredDeveloperModeManager::Hooks developerHooks;
    // The hooks keep the getter, not a service, and ask it at each call, because the service is
    // made after this object. Until then the getter gives null, which counts as not running.
    developerHooks.updateServiceRunning = [updates] {
        DaemonBlocklistUpdateService* service = updates();
        return service && service->isRunning();
    };
    developerHooks.rescheduleUpdateTimer = [updates] { updates()->scheduleCheckTimer(); };
    developerHooks.clearIconOverride = [&services] {
        // The delegate is looked up at each call too; without one there is nothing to clear.
        if (AppDelegate* delegate = services.delegate()) delegate->setMenuBarIconOverride(std::nullopt);
    };
    // Held by its concrete type until followLock() has been called, then moved into the member,
    // which knows only the base class.
    auto developerMode = std::make_unique<StoredDeveloperModeManager>(*services.preferences, services.scheduler->clock(),
                                                                      std::move(developerHooks), std::cout);
    developerMode->followLock(lock);
    developerMode_ = std::move(developerMode);
}

DeveloperWiring::~DeveloperWiring() {
    // The makers hold the raw mode pointer, so they go before the mode does.
    releaseModels();
    developerMode_.reset();
}

void DeveloperWiring::makeModels(Features features) {
    const AppServices& services = services_;
    developerModels_ = std::make_unique<DeveloperModels>(nullptr);
    DeveloperModels::setShared(developerModels_.get());
    ParentalLockManager* lock = &lock_;
    DeveloperModeManager* mode = developerMode_.get();
    // Runs once for each page that asks, not here: the daemon, the shared configuration and the
    // scheduler are dereferenced only then and must be set by that time. `features` is copied into
    // the maker, so the caller's struct may go, but not the objects it points to.
    developerModels_->setMakers({[&services, features, lock, mode](QObject* owner) -> QObject* {
                                     return new DeveloperScreenModel(
                                         DeveloperScreenModel::Services{
                                             *services.daemon, *services.sharedConfig, *services.scheduler,
                                             services.supportDir, mode, features.versions, features.updates, lock,
                                             [&services] { return services.delegate(); }},
                                         owner);
                                 },
                                 [&services, features, lock](QObject* owner) -> QObject* {
                                     DeveloperToolsModel::Services tools(*services.preferences);
                                     tools.localizer = services.localizer;
                                     tools.account = features.account;
                                     tools.session = features.session;
                                     tools.access = features.access;
                                     tools.onboarding = features.onboarding;
                                     tools.wifi = features.wifi;
                                     tools.dnsProxy = services.dnsProxy;
                                     tools.appProxy = services.appProxy;
                                     tools.lock = lock;
                                     return new DeveloperToolsModel(std::move(tools), owner);
                                 }});
}

void DeveloperWiring::releaseModels() {
    // Makes a second call harmless, as when the destructor runs after an explicit release. Models
    // already made belong to their owners and are not deleted here.
    if (!developerModels_) return;
    DeveloperModels::setShared(nullptr);
    developerModels_.reset();
}

}  // namespace ferrow::app
