#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "app/core/LocationAuthStatus.h"

namespace ferrow::app {

// The network detector as the application core uses it: the trusted-network
// pause, the location permission, and its start and stop. Main thread only.
class WiFiDetector : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool extensionsDisabledForTrust READ extensionsDisabledForTrust NOTIFY extensionsDisabledForTrustChanged)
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
    // The current network as the protection screens show it; the defaults
    // stand for a machine on an untrusted network with a path out.
    virtual bool isTrustedNetwork() const { return false; }
    virtual std::optional<QString> currentSSID() const { return std::nullopt; }
    virtual bool hasNetworkPath() const { return true; }

signals:
    void extensionsDisabledForTrustChanged();
    void locationStatusChanged();
    // isTrustedNetwork, currentSSID or hasNetworkPath changed.
    void networkChanged();
};

}  // namespace ferrow::app
