/*
 * Walks the quit rules from strongest to weakest and returns at the first match, so the order of
 * the checks is the policy itself.
 */
#include "app/core/shell/QuitPolicy.h"

namespace ferrow::app {

QuitPolicy::Decision QuitPolicy::decide(const Inputs& inputs) {
    const bool alwaysOn = isAlwaysOnEnabled(inputs.alwaysOnEnabled);
    auto allowedWithRelease = [&](const char* line) { return Decision{Reply::terminateNow, alwaysOn, false, false, line}; };
    if (inputs.performingUpdate) return allowedWithRelease("App update in progress - allowing quit for the update");
    if (inputs.upgrading) return allowedWithRelease("PKG upgrade in progress - allowing quit");
    if (inputs.uninstalling) return allowedWithRelease("Uninstall in progress - allowing quit");
    // Stands above the parental lock and always-on mode, so neither holds up a logout; the
    // always-on agent is not released here.
    if (inputs.sessionEnding) {
        return Decision{Reply::terminateNow, false, false, false, "System shutdown/logout detected - allowing quit"};
    }
    if (inputs.parentalControlEnabled && inputs.parentalControlLocked) {
        return Decision{Reply::cancel, false, false, false, "Quit blocked: parental controls are locked"};
    }
    // Reached only when no update, uninstall or session end applies, so always-on cannot block
    // those.
    if (alwaysOn) {
        return Decision{Reply::cancel, false, true, false, "Always-on mode active - closing windows instead of quitting"};
    }
    if (isQuitProtectionEnabled(inputs.quitProtectionEnabled)) {
        return Decision{Reply::terminateLater, false, false, true, "Quit protection active - showing confirmation dialog"};
    }
    return Decision{};
}

}  // namespace ferrow::app
