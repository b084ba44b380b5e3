#pragma once

#include "app/core/networks/LocationAuthStatus.h"

namespace ferrow::app {

// Permission to read Wi-Fi network names. This desktop shows them without
// one, so the permission is given from the start and a request changes nothing.
class LocationAuthorizer {
public:
    virtual ~LocationAuthorizer() = default;

    virtual LocationAuthStatus status() const { return LocationAuthStatus::authorizedAlways; }
    virtual void requestWhenInUseAuthorization() {}
};

}  // namespace ferrow::app
