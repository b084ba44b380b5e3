#pragma once

#include <filesystem>
#include <functional>
#include <utility>

#include "app/linux/HelperRunner.h"
#include "platform/Logger.h"

namespace ferrow::shared {
class DebugLogService;
class SharedConfig;
}

namespace ferrow::app {

struct AppArguments;
class AdminOperations;
class AppDelegate;
class AppNotificationCenter;
class AppProxyManager;
class DaemonClient;
class DeepLinkRouter;
class DNSProxyManager;
class ExtensionManager;
class LanguageManager;
class Localizer;
class NEManagerOrchestrator;
class NotificationManager;
class Preferences;
class QuickAppWindows;
class SystemNotifications;
class TimerScheduler;

// The services the features' wiring builds on, made once by FerrowApp in the
// order they are needed: a pointer is set once its service exists, and every
// service outlives the features' models. The delegate and the windows come
// last, so they are looked up when used (null before and after).
struct AppServices {
    // The package's install folder: only its copy updates itself.
    static constexpr const char* packageFolder = "/usr/lib/ferrow";

    AppServices(const AppArguments& arguments, platform::Logger logger)
        : arguments(arguments), logger(std::move(logger)) {}

    const AppArguments& arguments;
    platform::Logger logger;
    // The folder of the install (the helper, the daemon), the daemon's support and run folders.
    std::filesystem::path installFolder;
    std::filesystem::path supportDir;
    std::filesystem::path runDir;
    // ferrow-helper of the install folder; as root already, without pkexec.
    HelperRunner::Options helper;

    TimerScheduler* scheduler = nullptr;
    Preferences* preferences = nullptr;
    Localizer* localizer = nullptr;
    LanguageManager* languages = nullptr;
    DeepLinkRouter* router = nullptr;
    NotificationManager* notifications = nullptr;
    shared::SharedConfig* sharedConfig = nullptr;
    AppNotificationCenter* notificationCenter = nullptr;
    shared::DebugLogService* debugLog = nullptr;
    DaemonClient* daemon = nullptr;
    DNSProxyManager* dnsProxy = nullptr;
    AppProxyManager* appProxy = nullptr;
    ExtensionManager* extensions = nullptr;
    NEManagerOrchestrator* orchestrator = nullptr;
    SystemNotifications* systemNotifications = nullptr;
    AdminOperations* adminOperations = nullptr;

    std::function<AppDelegate*()> delegate;
    std::function<QuickAppWindows*()> windows;
};

}  // namespace ferrow::app
