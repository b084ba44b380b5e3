#pragma once

#include <QString>
#include <optional>

namespace ferrow::app {

// The settings page's sub-pages. On the page's navigation stack each is
// held by its name ("trustedNetworks", "exceptions").
enum class SettingsSubDestination { trustedNetworks, exceptions };

inline QString settingsSubDestinationName(SettingsSubDestination destination) {
    return destination == SettingsSubDestination::trustedNetworks ? QStringLiteral("trustedNetworks")
                                                                  : QStringLiteral("exceptions");
}

inline std::optional<SettingsSubDestination> settingsSubDestination(const QString& name) {
    if (name == QLatin1String("trustedNetworks")) return SettingsSubDestination::trustedNetworks;
    if (name == QLatin1String("exceptions")) return SettingsSubDestination::exceptions;
    return std::nullopt;
}

}  // namespace ferrow::app
