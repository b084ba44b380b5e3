/*
 * Holds the process's one pending sub-page request and notifies only on a change.
 */
#include "app/core/settings/SettingsNavigation.h"

namespace ferrow::app {

SettingsNavigation& SettingsNavigation::shared() {
    // Made on first use and kept until exit, so references and connections to it stay valid even
    // during shutdown.
    static SettingsNavigation* navigation = new SettingsNavigation;  // never released
    return *navigation;
}

void SettingsNavigation::setPendingSettingsDestination(std::optional<SettingsSubDestination> destination) {
    if (pending_ == destination) return;
    pending_ = destination;
    emit pendingSettingsDestinationChanged();
}

QString SettingsNavigation::pendingName() const {
    return pending_ ? settingsSubDestinationName(*pending_) : QString();
}

void SettingsNavigation::setPendingName(const QString& name) { setPendingSettingsDestination(settingsSubDestination(name)); }

}  // namespace ferrow::app
