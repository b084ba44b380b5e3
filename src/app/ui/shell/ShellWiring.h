#pragma once

#include <memory>

namespace ferrow::app {

struct AppServices;
class ActivityCoordinator;
class AppState;
class BlocklistManager;
class MenuBarFlashController;
class StartupCheckManager;
class TodayStatsProvider;
class TrayStatusItemHost;

// The shell's parts over the features: the status item, the delegate's
// activity coordinator and start-up check, and the icon's blinking.
class ShellWiring {
public:
    // The status item in the system tray; none where the desktop has no tray.
    static std::unique_ptr<TrayStatusItemHost> makeStatusItem(const AppServices& services);
    // Follows the application's activation; today's figures refresh by its tier.
    static std::unique_ptr<ActivityCoordinator> makeActivityCoordinator(const AppServices& services,
                                                                        TodayStatsProvider& todayStats);
    static std::unique_ptr<StartupCheckManager> makeStartupCheckManager(const AppServices& services,
                                                                        AppState& appState);
    // The icon blinks while names are blocked.
    static std::unique_ptr<MenuBarFlashController> makeFlash(const AppServices& services, AppState& appState,
                                                             BlocklistManager& blocklist, TrayStatusItemHost* tray);
};

}  // namespace ferrow::app
