/*
 * Builds four of the shell's objects from the shared AppServices and ties them to the running
 * application. Each factory passes ownership to its caller, but the callbacks and connections it
 * sets up hold plain pointers or references to the app state, the blocklist, the language manager
 * or the services, so these must outlive whatever can still call them. The callbacks read their
 * values when called, so a later change of language, tier or protection is seen without building
 * anything again.
 */
#include "app/ui/shell/ShellWiring.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "app/core/foundation/AppLanguage.h"
#include "app/core/foundation/LanguageManager.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/insights/TodayStatsProvider.h"
#include "app/core/lifecycle/SetupWizardModel.h"
#include "app/core/protection/BlocklistManager.h"
#include "app/core/shell/ActivityCoordinator.h"
#include "app/core/shell/AppDelegate.h"
#include "app/core/shell/AppState.h"
#include "app/core/shell/MenuBarFlashController.h"
#include "app/core/shell/ShellModel.h"
#include "app/core/shell/StartupCheckManager.h"
#include "app/ui/shell/AppServices.h"
#include "app/ui/shell/TrayStatusItemHost.h"

namespace ferrow::app {

std::unique_ptr<TrayStatusItemHost> ShellWiring::makeStatusItem(const AppServices& services) {
    if (!TrayStatusItemHost::isAvailable()) {
        services.logger.info("No system tray on this desktop: the status item is absent");
        // makeFlash() accepts this null as its tray and then makes no connection.
        return nullptr;
    }
    auto host = std::make_unique<TrayStatusItemHost>();
    services.logger.info("Status item shown in the system tray");
    return host;
}

std::unique_ptr<ActivityCoordinator> ShellWiring::makeActivityCoordinator(const AppServices& services,
                                                                          TodayStatsProvider& todayStats) {
    // The present activation is passed in because applicationStateChanged reports only later
    // changes.
    auto activity = std::make_unique<ActivityCoordinator>(
        *services.scheduler, QGuiApplication::applicationState() == Qt::ApplicationActive,
        services.logger.withCategory("ActivityCoordinator"));
    ActivityCoordinator* coordinator = activity.get();
    // A plain pointer, which stays valid when the unique_ptr is returned, since moving that does
    // not move the object.
    todayStats.setActivityCoordinator(coordinator);
    // The coordinator is the connection's context, so Qt drops the connection when it is
    // destroyed. States other than active, such as inactive or hidden, all count as not active.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, coordinator,
                     [coordinator](Qt::ApplicationState state) { coordinator->setAppActive(state == Qt::ApplicationActive); });
    return activity;
}

std::unique_ptr<StartupCheckManager> ShellWiring::makeStartupCheckManager(const AppServices& services,
                                                                          AppState& appState) {
    // The trailing members start empty; the callbacks are set by name below, before the manager is
    // made from this struct.
    StartupCheckManager::Services managerServices{*services.extensions, *services.dnsProxy, *services.appProxy,
                                                  *services.preferences, *services.scheduler, {}, {}, {}};
    managerServices.enableDNSProtection = [&appState] { return appState.enableDNSProtection(); };
    // The page of the set-up window's help link, in the language shown.
    LanguageManager* languages = services.languages;
    // Captures the copied pointer, not the `services` reference, and asks for the language at each
    // call.
    managerServices.helpPage = [languages] {
        return SetupWizardModel::helpAddress(ShellModel::defaultWebsiteBase(),
                                             AppLanguage::webLocale(languages->effectiveLanguage()));
    };
    managerServices.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return std::make_unique<StartupCheckManager>(managerServices, services.logger.withCategory("StartupCheckManager"));
}

std::unique_ptr<MenuBarFlashController> ShellWiring::makeFlash(const AppServices& services, AppState& appState,
                                                               BlocklistManager& blocklist, TrayStatusItemHost* tray) {
    MenuBarFlashController::Inputs flashInputs{*services.scheduler, services.notificationCenter, {}, {}, {}};
    // The delegate is looked up at each call, as it or its coordinator may be null; either case
    // counts as not in the background. `services` is captured by reference, so that very object
    // has to last as long as this callback.
    flashInputs.isBackgroundTier = [&services] {
        AppDelegate* delegate = services.delegate();
        ActivityCoordinator* activity = delegate ? delegate->activity() : nullptr;
        return activity && activity->currentTier() == ActivityTier::background;
    };
    flashInputs.isProxyActive = [&appState] { return appState.proxyStatus().kind() == ProxyStatus::Kind::active; };
    flashInputs.isFilteringEnabled = [&blocklist] { return blocklist.filteringEnabled(); };
    auto flash =
        std::make_unique<MenuBarFlashController>(flashInputs, platform::Logger("quenmark.tolvanemac", "MenuBarFlash"));
    // Qt ends this connection when either side is destroyed, so the two may go in any order.
    if (tray) {
        QObject::connect(flash.get(), &MenuBarFlashController::isFlashingChanged, tray,
                         &TrayStatusItemHost::setFlashing);
    }
    return flash;
}

}  // namespace ferrow::app
