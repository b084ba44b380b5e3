#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "app/core/foundation/FailureReason.h"

namespace ferrow::app {

struct AppServices;
class AccessController;
class AccountService;
class AppUpdateDelegate;
class AppUpdater;
class OnboardingManager;
class ParentalLockManager;
class QuickAppWindows;
class SecretStore;
class UninstallService;
class UpgradeServer;

// The application's own life: the uninstall, the upgrade server of a newer
// copy, the update feed's delegate and updater, the first-run tour, and the
// keep-alive unit.
class LifecycleWiring {
public:
    // What the uninstall drives; `lock` is looked up when used (made later).
    struct Features {
        SecretStore* secrets = nullptr;
        AccountService* account = nullptr;
        AccessController* access = nullptr;
        std::function<ParentalLockManager*()> lock;
    };

    LifecycleWiring(const AppServices& services, const QString& runtimeDirectory, Features features);
    ~LifecycleWiring();
    LifecycleWiring(const LifecycleWiring&) = delete;
    LifecycleWiring& operator=(const LifecycleWiring&) = delete;

    // The update feed's updater; its update window shows in `windows`.
    std::unique_ptr<AppUpdater> makeUpdater(AppUpdateDelegate& delegate, QuickAppWindows& windows) const;
    // Registers (true) or removes (false) the keep-alive unit; false with the reason in `error`.
    bool setAlwaysOnMode(bool enabled, FailureReason& error) const;

    UninstallService* uninstall() const { return uninstall_.get(); }
    UpgradeServer& upgradeServer() const { return *upgradeServer_; }
    AppUpdateDelegate* updateDelegate() const { return updateDelegate_.get(); }
    OnboardingManager* onboarding() const { return onboarding_.get(); }

private:
    std::unique_ptr<UninstallService> makeUninstallService(Features features);

    const AppServices& services_;
    QString runtimeDirectory_;
    std::unique_ptr<UninstallService> uninstall_;
    std::unique_ptr<UpgradeServer> upgradeServer_;
    std::unique_ptr<AppUpdateDelegate> updateDelegate_;
    std::unique_ptr<OnboardingManager> onboarding_;
};

}  // namespace ferrow::app
