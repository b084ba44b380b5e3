/*
 * Gives each location permission status two texts, a display form and a case name, and parses the
 * display form back by comparing it with every status in one table.
 */
#include "app/core/networks/LocationAuthStatus.h"

#include <array>

namespace ferrow::app {

namespace {
// A new status must be listed here as well, or its display text will not parse.
constexpr std::array<LocationAuthStatus, 5> allStatuses = {
    LocationAuthStatus::notDetermined, LocationAuthStatus::restricted, LocationAuthStatus::denied,
    LocationAuthStatus::authorizedAlways, LocationAuthStatus::authorizedWhenInUse};
}

QString rawValue(LocationAuthStatus status) {
    switch (status) {
        case LocationAuthStatus::restricted: return QStringLiteral("Restricted");
        case LocationAuthStatus::denied: return QStringLiteral("Denied");
        case LocationAuthStatus::authorizedAlways: return QStringLiteral("Authorized");
        case LocationAuthStatus::authorizedWhenInUse: return QStringLiteral("Authorized When In Use");
        // Leaves the switch for the final return, so a value outside the enumerators also reads as
        // "Not Determined".
        case LocationAuthStatus::notDetermined: break;
    }
    return QStringLiteral("Not Determined");
}

QString caseName(LocationAuthStatus status) {
    switch (status) {
        case LocationAuthStatus::restricted: return QStringLiteral("restricted");
        case LocationAuthStatus::denied: return QStringLiteral("denied");
        case LocationAuthStatus::authorizedAlways: return QStringLiteral("authorizedAlways");
        case LocationAuthStatus::authorizedWhenInUse: return QStringLiteral("authorizedWhenInUse");
        case LocationAuthStatus::notDetermined: break;
    }
    return QStringLiteral("notDetermined");
}

// The match is exact and accepts display texts only: "Authorized" gives authorizedAlways, while
// "authorizedAlways" gives nothing.
std::optional<LocationAuthStatus> locationAuthStatusFromRawValue(const QString& text) {
    for (LocationAuthStatus status : allStatuses) {
        if (rawValue(status) == text) return status;
    }
    return std::nullopt;
}

}  // namespace ferrow::app
