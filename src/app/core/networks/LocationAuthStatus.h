#pragma once

#include <QString>
#include <optional>

namespace ferrow::app {

// The application's permission to read network names.
enum class LocationAuthStatus { notDetermined, restricted, denied, authorizedAlways, authorizedWhenInUse };

inline bool isAuthorized(LocationAuthStatus status) {
    return status == LocationAuthStatus::authorizedAlways || status == LocationAuthStatus::authorizedWhenInUse;
}

// "Not Determined", "Restricted", "Denied", "Authorized", "Authorized When In Use".
QString rawValue(LocationAuthStatus status);
std::optional<LocationAuthStatus> locationAuthStatusFromRawValue(const QString& text);
// The case's name for the pages: "notDetermined", "restricted", "denied",
// "authorizedAlways", "authorizedWhenInUse".
QString caseName(LocationAuthStatus status);

}  // namespace ferrow::app
