#pragma once

#include <chrono>
#include <functional>

#include "app/core/foundation/Scheduler.h"
#include "app/core/foundation/Task.h"
#include "platform/Logger.h"

namespace ferrow::app {

class AppProxyManager;
class BlocklistManager;
class ExtensionHealthChecker;
class InstallerProbe;
class Preferences;
class StartupCheckManager;

// The pass at the end of every launch: waits while a package manager runs
// (at most 10 minutes), then opens the set-up window when set-up was never
// completed, or checks the extensions' health and lets the start-up check
// manager find a missing step; with everything in place and filtering on it
// makes sure the content filter runs. Main thread; never blocks it.
class StartupChecks {
public:
    static constexpr std::chrono::milliseconds installerCheckInterval{1000};
    static constexpr std::chrono::milliseconds installerClosedPause{500};
    static constexpr std::chrono::minutes installerWaitLimit{10};

    struct Services {
        InstallerProbe& installer;
        ExtensionHealthChecker& health;
        BlocklistManager& blocklist;
        AppProxyManager& appProxy;
        Preferences& preferences;
        Scheduler& scheduler;
        // Makes a new start-up check manager, keeps it as the delegate's, and returns it.
        std::function<StartupCheckManager&()> replaceStartupCheckManager;
        std::function<void()> showStartupWindow;
    };

    StartupChecks(Services services, platform::Logger logger);

    Task<void> run();
    Task<void> waitForInstallerToClose();

private:
    Task<bool> installerRunning();

    Services services_;
    platform::Logger logger_;
};

}  // namespace ferrow::app
