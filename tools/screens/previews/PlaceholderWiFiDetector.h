#pragma once

#include "app/core/networks/LocationAuthorizer.h"
#include "app/core/networks/WiFiDetector.h"

namespace ferrow::app {

// Stands in until the network detector is built: no trusted network, the
// location permission of this desktop, nothing monitored.
class PlaceholderWiFiDetector : public WiFiDetector {
    Q_OBJECT
public:
    using WiFiDetector::WiFiDetector;

    bool extensionsDisabledForTrust() const override { return false; }
    LocationAuthStatus locationStatus() const override { return authorizer_.status(); }
    void requestWhenInUseAuthorization() override { authorizer_.requestWhenInUseAuthorization(); }
    void recoverStaleTrustedNetworkFlag(std::function<void()> done) override {
        if (done) done();
    }
    void startMonitoring() override {}
    void stopMonitoring() override {}

private:
    LocationAuthorizer authorizer_;
};

}  // namespace ferrow::app
