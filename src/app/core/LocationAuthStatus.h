#pragma once

namespace ferrow::app {

// The application's permission to read network names.
enum class LocationAuthStatus { notDetermined, restricted, denied, authorizedAlways, authorizedWhenInUse };

inline bool isAuthorized(LocationAuthStatus status) {
    return status == LocationAuthStatus::authorizedAlways || status == LocationAuthStatus::authorizedWhenInUse;
}

}  // namespace ferrow::app
