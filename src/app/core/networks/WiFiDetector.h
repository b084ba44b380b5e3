#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "app/core/networks/LocationAuthStatus.h"
#include "app/core/networks/NearbyNetwork.h"
#include "app/core/networks/NetworkType.h"

namespace ferrow::app {

// The network detector as the application core uses it: the trusted-network
// pause, the location permission, and its start and stop. Main thread only.
class WiFiDetector : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool extensionsDisabledForTrust READ extensionsDisabledForTrust NOTIFY extensionsDisabledForTrustChanged)
    // The pages' view: the SSID as text (empty: none) and the other flags.
    Q_PROPERTY(QString ssid READ ssidText NOTIFY networkChanged)
    Q_PROPERTY(bool isOnWiFi READ isOnWiFi NOTIFY networkChanged)
    Q_PROPERTY(bool isEnterprise READ isEnterprise NOTIFY networkChanged)
    Q_PROPERTY(bool isTrustedNetwork READ isTrustedNetwork NOTIFY networkChanged)
    Q_PROPERTY(bool isLocationAuthorized READ isLocationAuthorized NOTIFY locationStatusChanged)
    // The location permission by its case name ("notDetermined", "denied", …).
    Q_PROPERTY(QString locationStatus READ locationStatusName NOTIFY locationStatusChanged)
public:
    using QObject::QObject;

    // The network-extension managers are off because a trusted network is active.
    virtual bool extensionsDisabledForTrust() const = 0;
    virtual LocationAuthStatus locationStatus() const = 0;
    virtual void requestWhenInUseAuthorization() = 0;
    // Clears a trusted-network flag left from an earlier run.
    virtual void recoverStaleTrustedNetworkFlag(std::function<void()> done) = 0;
    virtual void startMonitoring() = 0;
    virtual void stopMonitoring() = 0;

    // The daemon's last answer for the current SSID.
    virtual bool isTrustedNetwork() const { return false; }
    virtual std::optional<QString> currentSSID() const { return std::nullopt; }
    virtual bool hasNetworkPath() const { return true; }
    virtual std::optional<QString> currentBSSID() const { return std::nullopt; }
    // A Wi-Fi interface exists and is powered on.
    virtual bool isOnWiFi() const { return false; }
    virtual bool isEnterprise() const { return false; }
    virtual NetworkType networkType() const { return NetworkType::unknown; }
    // One entry per SSID, strongest first; empty on any failure. `done` runs
    // later on the main thread.
    virtual void scanForNearbyNetworks(std::function<void(std::vector<NearbyNetwork>)> done) {
        if (done) done({});
    }
    virtual void requestLocationPermission() { requestWhenInUseAuthorization(); }

    QString ssidText() const { return currentSSID().value_or(QString()); }
    bool isLocationAuthorized() const { return isAuthorized(locationStatus()); }
    QString locationStatusName() const { return caseName(locationStatus()); }

signals:
    void extensionsDisabledForTrustChanged();
    void locationStatusChanged();
    // isTrustedNetwork, currentSSID, hasNetworkPath or another network value changed.
    void networkChanged();
};

}  // namespace ferrow::app
