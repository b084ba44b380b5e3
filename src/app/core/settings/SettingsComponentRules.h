#pragma once

#include <QString>
#include <optional>

#include "app/core/daemon/ComponentStatus.h"
#include "app/core/system/ExtensionStatus.h"
#include "app/core/system/ProxyStatus.h"

namespace ferrow::app {

// How the settings page's "Components" lines read the component states.
struct SettingsComponentRules {
    // unknown and notInstalled: notInstalled; pendingApproval: pending;
    // installed, running and error as named.
    static ComponentStatus componentStatus(const ExtensionStatus& status);
    // "1.2 (45)"; empty when either is absent (the status says the rest).
    static QString extensionVersionText(const std::optional<QString>& version, const std::optional<QString>& build);
    // Activated and enabled: running while its proxy is connected, else
    // installed ("Standby"); otherwise its extension status mapped.
    static ComponentStatus contentFilterStatus(bool activatedAndEnabled, bool connected, const ExtensionStatus& status);
    // The key a "Components" line shows: "running", "installed", "pending",
    // "error", and for a component not installed "missing" once set-up has
    // completed (a failure, like a stopped one: red, "Not Installed") or
    // "notInstalled" before (the set-up installs it: grey).
    static QString lineKey(ComponentStatus status, bool setupCompleted);
    // A missing or failed component, or a daemon not running, always needs
    // repair; a stopped extension only while protection is meant to be on.
    static bool needsRepair(const ExtensionStatus& extension, const ProxyStatus& proxy, ComponentStatus contentFilter,
                            ComponentStatus daemon);
};

}  // namespace ferrow::app
