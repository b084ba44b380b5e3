/*
 * Assembles the settings page's model from the shared services, the features passed in and the
 * objects made here: the login item service, the exceptions and, with Wi-Fi, the trusted networks.
 * Actions that concern the whole application look up the delegate each time they run, so the page
 * can be built before there is one. The constructor ends by handing the page to the windows'
 * shell.
 */
#include "app/ui/settings/SettingsWiring.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <optional>
#include <vector>

#include "app/core/daemon/DaemonClient.h"
#include "app/core/developer/DeveloperModeManager.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/lifecycle/AppUpdater.h"
#include "app/core/networks/TrustedNetworkCalls.h"
#include "app/core/networks/TrustedNetworkSummary.h"
#include "app/core/networks/TrustedNetworksModel.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/protection/BlocklistUpdateService.h"
#include "app/core/protection/ExceptionsModel.h"
#include "app/core/settings/SettingsScreenModel.h"
#include "app/core/shell/AppDelegate.h"
#include "app/core/shell/AppState.h"
#include "app/core/shell/ShellModel.h"
#include "app/linux/LoginItemService.h"
#include "app/ui/shell/AppServices.h"
#include "app/ui/shell/QuickAppWindows.h"

namespace ferrow::app {

SettingsWiring::SettingsWiring(const AppServices& services, Features features, std::weak_ptr<void> alive) {
    LoginItemService::Options login;
    login.configDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    login.executable = QCoreApplication::applicationFilePath();
    loginItems_ = std::make_unique<LoginItemService>(login, services.logger.withCategory("LoginItemService"));
    // Wi-Fi is optional: without it the page gets a null trusted networks model. The lock is
    // dereferenced here and for the exceptions, so it must be set even though its default is null.
    if (features.wifi) {
        trustedNetworks_ = std::make_unique<TrustedNetworksModel>(TrustedNetworkCalls::over(*services.daemon),
                                                                  *features.wifi, *features.lock, *services.scheduler);
    }
    exceptions_ = std::make_unique<ExceptionsModel>(services.supportDir, ExceptionsModel::Calls::over(*services.daemon),
                                                    *features.lock, services.localizer);

    SettingsScreenModel::Services screen{*services.preferences, *services.scheduler};
    screen.lock = features.lock;
    screen.languages = services.languages;
    screen.localizer = services.localizer;
    screen.account = features.account;
    screen.appState = features.appState;
    screen.extensions = services.extensions;
    screen.dnsProxy = services.dnsProxy;
    screen.appProxy = services.appProxy;
    screen.blocklistUpdates = features.blocklistUpdates;
    screen.trustedNetworksModel = trustedNetworks_.get();
    screen.exceptionsModel = exceptions_.get();
    // A plain pointer is enough for the lambda, because the page that holds it is destroyed before
    // the service.
    LoginItemService* loginItems = loginItems_.get();
    screen.setLaunchAtLogin = [loginItems](bool enabled, FailureReason& error) {
        return loginItems->setRegistered(enabled, error);
    };
    screen.setAlwaysOnMode = [](bool enabled, FailureReason& error) {
        AppDelegate* delegate = AppDelegate::shared();
        // Without a delegate this returns true and leaves error untouched; otherwise the
        // delegate's answer counts.
        return !delegate || delegate->setAlwaysOnMode(enabled, error);
    };
    screen.checkForUpdates = [] {
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->checkForUpdates();
    };
    screen.automaticUpdateChecks = [] {
        AppDelegate* delegate = AppDelegate::shared();
        // False unless there are both a delegate and an updater.
        return delegate && delegate->updater() && delegate->updater()->automaticallyChecksForUpdates();
    };
    DeveloperModeManager* developerMode = features.developerMode;
    screen.registerDeveloperTap = [developerMode] { return developerMode && developerMode->registerTap(); };
    screen.openRepairWindow = [] {
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->openRepairWindow();
    };
    DaemonClient* daemon = services.daemon;
    ParentalLockManager* lock = features.lock;
    screen.countTrustedNetworks = [daemon, lock, alive](std::function<void(std::optional<TrustedNetworkSummary>)> done) {
        daemon->getTrustedNetworks([lock, alive, done](DaemonResult<std::vector<TrustedNetworkInfo>> result) {
            // The answer can arrive after the wiring's owner has gone. Expiry is checked before
            // lock or done is touched, and done is then never called.
            if (alive.expired()) return;
            // A failed request gives an empty optional, which the page can tell from a summary of
            // no networks.
            if (!result.ok()) return done(std::nullopt);
            // The lock is asked when the answer arrives, so the summary reflects its state then
            // and not when the count was requested.
            done(TrustedNetworkSummary::of(result.value(), lock && lock->isLockActive()));
        });
    };
    settingsScreen_ = std::make_unique<SettingsScreenModel>(screen, services.logger.withCategory("SettingsScreen"));
    // The windows function itself must be set, since calling an empty std::function throws. It may
    // return null, or windows without a shell; the page is then made but handed to nobody.
    QuickAppWindows* windows = services.windows();
    if (ShellModel* shell = windows ? windows->shell() : nullptr) shell->setSettingsScreen(settingsScreen_.get());
}

SettingsWiring::~SettingsWiring() {
    // The page holds pointers to the other three, so it goes first.
    settingsScreen_.reset();
    exceptions_.reset();
    trustedNetworks_.reset();
    loginItems_.reset();
}

}  // namespace ferrow::app
