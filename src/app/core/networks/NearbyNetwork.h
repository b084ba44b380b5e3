#pragma once

#include <QString>

namespace ferrow::app {

// One network of a Wi-Fi scan.
struct NearbyNetwork {
    QString ssid;  // never empty
    int rssi = 0;  // dBm, larger is stronger
    bool isSecure = false;
    bool isEnterprise = false;

    bool operator==(const NearbyNetwork&) const = default;
};

}  // namespace ferrow::app
