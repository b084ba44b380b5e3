#pragma once

#include <array>
#include <string>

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

    // The entries' names, in attachment order.
    static constexpr std::array<const char*, 20> names = {
        "appState",          "blocklistManager",     "blocklistUpdateService", "blocklistVersionModel",
        "uninstallService",  "notificationManager",  "adminUnlockManager",     "deepLinkRouter",
        "accountService",    "webSocketManager",     "daemonClient",           "parentalLockManager",
        "developerModeManager", "expertModeManager", "languageManager",        "accessController",
        "onboardingManager", "wifiDetector",         "extensionManager",       "appUpdateDelegate"};

    // The names of the null entries, comma-separated; empty when every service is there.
    std::string missingEntries() const {
        std::string missing;
        const auto entries = inOrder();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i]) continue;
            if (!missing.empty()) missing += ", ";
            missing += names[i];
        }
        return missing;
    }
};

}  // namespace ferrow::app
