#pragma once

#include <string>
#include <vector>

namespace ferrow::platform {

// Tells which Wi-Fi networks this machine is connected to right now, as the
// system's network service sees them.
class WifiNetworkReader {
public:
    // The access point a Wi-Fi device is associated with.
    struct AccessPoint {
        std::string ssid;   // the raw SSID bytes
        std::string bssid;  // as the service writes it, e.g. "AA:BB:CC:DD:EE:FF"
        bool operator==(const AccessPoint&) const = default;
    };

    struct Reading {
        // False when the service could not be asked; `problem` says why.
        bool available = false;
        // One per Wi-Fi device that is associated; empty when none is.
        std::vector<AccessPoint> accessPoints;
        std::string problem;
    };

    virtual ~WifiNetworkReader() = default;

    // Never throws.
    virtual Reading activeAccessPoints() = 0;
};

}  // namespace ferrow::platform
