#pragma once

#include <array>

namespace ferrow::app {

class AccessController;
class AccountService;
class AdminUnlockManager;
class AppState;
class AppUpdateDelegate;
class BlocklistManager;
class BlocklistUpdateService;
class BlocklistVersionModel;
class DaemonClient;
class DeepLinkRouter;
class DeveloperModeManager;
class ExpertModeManager;
class ExtensionManager;
class LanguageManager;
class NotificationManager;
class OnboardingManager;
class ParentalLockManager;
class UninstallService;
class WebSocketManager;
class WiFiDetector;

// The twenty shared services that every root view (popover, startup window,
// main window) receives, in the order they are attached. The same instances
// go to every root; none is owned here. An entry whose service is not built
// yet is null.
struct AppEnvironment {
    AppState* appState = nullptr;
    BlocklistManager* blocklistManager = nullptr;
    BlocklistUpdateService* blocklistUpdateService = nullptr;
    BlocklistVersionModel* blocklistVersionModel = nullptr;
    UninstallService* uninstallService = nullptr;
    NotificationManager* notificationManager = nullptr;
    AdminUnlockManager* adminUnlockManager = nullptr;
    DeepLinkRouter* deepLinkRouter = nullptr;
    AccountService* accountService = nullptr;
    WebSocketManager* webSocketManager = nullptr;
    DaemonClient* daemonClient = nullptr;
    ParentalLockManager* parentalLockManager = nullptr;
    DeveloperModeManager* developerModeManager = nullptr;
    ExpertModeManager* expertModeManager = nullptr;
    LanguageManager* languageManager = nullptr;
    AccessController* accessController = nullptr;
    OnboardingManager* onboardingManager = nullptr;
    WiFiDetector* wifiDetector = nullptr;
    ExtensionManager* extensionManager = nullptr;
    AppUpdateDelegate* appUpdateDelegate = nullptr;

    // The twenty entries in attachment order.
    std::array<const void*, 20> inOrder() const {
        return {appState,          blocklistManager,     blocklistUpdateService, blocklistVersionModel,
                uninstallService,  notificationManager,  adminUnlockManager,     deepLinkRouter,
                accountService,    webSocketManager,     daemonClient,           parentalLockManager,
                developerModeManager, expertModeManager, languageManager,        accessController,
                onboardingManager, wifiDetector,         extensionManager,       appUpdateDelegate};
    }
};

}  // namespace ferrow::app
