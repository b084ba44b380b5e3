/*
 * Turns a status into its text for the log: the bare case name, with the quoted message added for
 * an error and a marker for a running status still in its start.
 */
#include "app/core/system/ExtensionStatus.h"

namespace ferrow::app {

QString ExtensionStatus::logText() const {
    switch (kind_) {
        case Kind::error: return QStringLiteral("error(\"%1\")").arg(errorText_);
        case Kind::unknown: return QStringLiteral("unknown");
        case Kind::notInstalled: return QStringLiteral("notInstalled");
        case Kind::pendingApproval: return QStringLiteral("pendingApproval");
        case Kind::installed: return QStringLiteral("installed");
        case Kind::running: return isStarting() ? QStringLiteral("running(starting)") : QStringLiteral("running");
    }
    return {};
}

}  // namespace ferrow::app
