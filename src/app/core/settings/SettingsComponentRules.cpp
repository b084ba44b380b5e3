/*
 * Maps the states of extension, content filter and daemon to the settings page's component lines
 * and decides whether a repair is needed. The functions keep no state; the component statuses made
 * by the first ones are the form in which needsRepair takes the content filter and the daemon,
 * while it reads the extension and proxy directly.
 */
#include "app/core/settings/SettingsComponentRules.h"

#include "app/core/protection/ProtectionState.h"

namespace ferrow::app {

ComponentStatus SettingsComponentRules::componentStatus(const ExtensionStatus& status) {
    switch (status.kind()) {
        case ExtensionStatus::Kind::unknown:
        case ExtensionStatus::Kind::notInstalled: return ComponentStatus::notInstalled;
        case ExtensionStatus::Kind::pendingApproval: return ComponentStatus::pending;
        case ExtensionStatus::Kind::installed: return ComponentStatus::installed;
        case ExtensionStatus::Kind::running: return ComponentStatus::running;
        case ExtensionStatus::Kind::error: return ComponentStatus::error;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new kind is left out.
    return ComponentStatus::notInstalled;
}

QString SettingsComponentRules::lineKey(ComponentStatus status, bool setupCompleted) {
    switch (status) {
        case ComponentStatus::running: return QStringLiteral("running");
        case ComponentStatus::installed: return QStringLiteral("installed");
        case ComponentStatus::pending: return QStringLiteral("pending");
        // Not installed is a failure as the protection state counts it: once the set-up has completed.
        case ComponentStatus::notInstalled:
            return ProtectionState::isAwaitingSetup(ExtensionStatus::Kind::notInstalled, true, setupCompleted)
                       ? QStringLiteral("notInstalled")
                       : QStringLiteral("missing");
        case ComponentStatus::error: return QStringLiteral("error");
    }
    return {};
}

QString SettingsComponentRules::extensionVersionText(const std::optional<QString>& version,
                                                     const std::optional<QString>& build) {
    // The line's status says whether it is installed: no second "Not Installed" beside it.
    if (!version || !build) return {};
    // Both parts are substituted in one pass, so a "%2" inside the version would stay literal.
    // "1.2" and "45" give "1.2 (45)".
    return QStringLiteral("%1 (%2)").arg(*version, *build);
}

// An activated and enabled filter takes precedence over the extension status: without a connection
// it counts as installed even if that status is an error.
ComponentStatus SettingsComponentRules::contentFilterStatus(bool activatedAndEnabled, bool connected,
                                                            const ExtensionStatus& status) {
    if (activatedAndEnabled) return connected ? ComponentStatus::running : ComponentStatus::installed;
    return componentStatus(status);
}

bool SettingsComponentRules::needsRepair(const ExtensionStatus& extension, const ProxyStatus& proxy,
                                         ComponentStatus contentFilter, ComponentStatus daemon) {
    // While the proxy is paused or disabled, being installed but not running is expected of the
    // extension and the filter, so it calls for no repair.
    const bool protectionOff = proxy.kind() == ProxyStatus::Kind::paused || proxy.kind() == ProxyStatus::Kind::disabled;
    switch (extension.kind()) {
        case ExtensionStatus::Kind::unknown:
        case ExtensionStatus::Kind::notInstalled:
        case ExtensionStatus::Kind::pendingApproval:
        case ExtensionStatus::Kind::error: return true;
        case ExtensionStatus::Kind::installed:
            if (!protectionOff) return true;
            // Leaving the switch means only that the extension is fine; the filter and the daemon
            // are still to be checked.
            break;
        case ExtensionStatus::Kind::running: break;
    }
    switch (contentFilter) {
        case ComponentStatus::pending:
        case ComponentStatus::notInstalled:
        case ComponentStatus::error: return true;
        case ComponentStatus::installed:
            if (!protectionOff) return true;
            break;
        case ComponentStatus::running: break;
    }
    // The daemon gets no allowance for a pause. With the proxy paused and both others installed, a
    // running daemon gives false and an installed one true.
    return daemon != ComponentStatus::running;
}

}  // namespace ferrow::app
