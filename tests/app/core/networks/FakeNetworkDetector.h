/*
 * Replaces the real detector with answers read straight from public fields, so a test assigns a
 * value and the next query returns it. Assigning a field emits nothing; a test that wants
 * listeners to react must emit the detector's signal itself.
 */
#pragma once

#include <functional>
#include <vector>

#include "app/core/networks/WiFiDetector.h"

namespace ferrow::test {

// A detector whose network values the test sets; scans answer `scan`
// (at once, or when the test releases them).
class FakeNetworkDetector : public app::WiFiDetector {
public:
    std::optional<QString> ssid;
    std::optional<QString> bssid;
    bool onWifi = true;
    bool enterprise = false;
    bool trusted = false;
    app::LocationAuthStatus location = app::LocationAuthStatus::authorizedAlways;
    std::vector<app::NearbyNetwork> scan;
    int scans = 0;

    bool extensionsDisabledForTrust() const override { return false; }
    app::LocationAuthStatus locationStatus() const override { return location; }
    void requestWhenInUseAuthorization() override {}
    void recoverStaleTrustedNetworkFlag(std::function<void()> done) override {
        // An empty std::function throws when called, hence the check; a set one runs before this
        // method returns.
        if (done) done();
    }
    void startMonitoring() override {}
    void stopMonitoring() override {}
    bool isTrustedNetwork() const override { return trusted; }
    std::optional<QString> currentSSID() const override { return ssid; }
    std::optional<QString> currentBSSID() const override { return bssid; }
    bool isOnWiFi() const override { return onWifi; }
    bool isEnterprise() const override { return enterprise; }
    void scanForNearbyNetworks(std::function<void(std::vector<app::NearbyNetwork>)> done) override {
        ++scans;
        // A held scan is already counted in `scans`. Its callback gets no result until the test
        // calls it with a list of its own choosing.
        if (holdScans) return heldScans.push_back(std::move(done));
        done(scan);
    }
    // Scans wait in `heldScans` while this is set.
    bool holdScans = false;
    std::vector<std::function<void(std::vector<app::NearbyNetwork>)>> heldScans;
};

}  // namespace ferrow::test
