/*
 * Holds a launch back while an installer runs, then decides whether the set-up window opens. run()
 * first passes through waitForInstallerToClose(), then reads the completed set-up flag, and only
 * after that asks for a health report. An unhealthy report is not the last word, because the step
 * at which a new start-up check manager arrives decides. Callback-style services are awaited, so
 * each stage starts once the previous one has answered.
 */
#include "app/core/shell/StartupChecks.h"

#include "app/core/foundation/Callback.h"
#include "app/core/foundation/Delay.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/protection/BlocklistManager.h"
#include "app/core/shell/AppState.h"
#include "app/core/shell/StartupCheckManager.h"
#include "app/core/system/AppProxyManager.h"
#include "app/core/system/ExtensionHealthChecker.h"
#include "app/core/system/InstallerProbe.h"

namespace ferrow::app {

StartupChecks::StartupChecks(Services services, platform::Logger logger)
    : services_(std::move(services)), logger_(std::move(logger)) {}

Task<bool> StartupChecks::installerRunning() {
    co_return co_await Callback<bool>([this](auto done) { services_.installer.isInstallerRunning(done); });
}

Task<void> StartupChecks::waitForInstallerToClose() {
    // This first probe spares an ordinary launch the 500 ms pause below, which follows only after
    // an installer was seen running.
    if (!co_await installerRunning()) {
        logger_.info("Installer not running, proceeding immediately");
        co_return;
    }
    logger_.info("Installer is running - waiting for user to close it before showing onboarding");
    const Clock::TimePoint started = services_.scheduler.clock().now();
    // Each round probes before it looks at the limit, so an installer found closed at 600 seconds
    // still counts as closed; one found running then ends the wait.
    for (;;) {
        if (!co_await installerRunning()) {
            logger_.info("Installer closed, proceeding with startup checks");
            co_await Delay(services_.scheduler, installerClosedPause);
            co_return;
        }
        if (services_.scheduler.clock().now() - started >= installerWaitLimit) {
            logger_.error("Installer still running after 10 minutes - proceeding with startup checks");
            co_return;
        }
        co_await Delay(services_.scheduler, installerCheckInterval);
    }
}

Task<void> StartupChecks::run() {
    logger_.info("Running startup checks...");
    co_await waitForInstallerToClose();
    if (!AppState::hasCompletedSetup(services_.preferences)) {
        logger_.info("Onboarding not complete - showing mandatory setup wizard");
        services_.showStartupWindow();
        co_return;
    }
    logger_.info("Onboarding complete - performing extension health check...");
    ExtensionHealthReport report = co_await Callback<ExtensionHealthReport>(
        [this](auto done) { services_.health.checkHealth({}, done); });
    if (report.isHealthy()) {
        logger_.info("Extension health check passed - startup complete");
    } else {
        logger_.error("Extension health check failed - needs attention");
        // The reference is used across the await, so this manager must stay alive until
        // determineCurrentStep() has finished.
        StartupCheckManager& manager = services_.replaceStartupCheckManager();
        co_await manager.determineCurrentStep();
        logger_.info("Startup check complete: step=%s", StartupCheckManager::name(manager.currentStep()));
        if (manager.currentStep() != StartupCheckManager::OnboardingStep::complete) {
            logger_.info("Extension needs attention - showing setup window");
            services_.showStartupWindow();
            co_return;
        }
        logger_.info("Extension is healthy - startup complete");
    }
    // Reached only with completed set-up and either a healthy report or a manager standing at
    // complete.
    if (services_.blocklist.filteringEnabled()) {
        logger_.info("Filtering enabled - ensuring transparent proxy connection is started");
        co_await Callback<>([this](auto done) { services_.appProxy.ensureConnected(done); });
    }
}

}  // namespace ferrow::app
