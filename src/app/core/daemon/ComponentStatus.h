#pragma once

#include <QString>

namespace ferrow::app {

// The state of the privileged daemon as the application shows it.
enum class ComponentStatus { running, installed, pending, notInstalled, error };

// The English display name, the key of its translations.
inline QString displayName(ComponentStatus status) {
    switch (status) {
        case ComponentStatus::running: return QStringLiteral("Running");
        case ComponentStatus::installed: return QStringLiteral("Standby");
        case ComponentStatus::pending: return QStringLiteral("Pending");
        case ComponentStatus::notInstalled: return QStringLiteral("Not Installed");
        case ComponentStatus::error: return QStringLiteral("Error");
    }
    return {};
}

}  // namespace ferrow::app
