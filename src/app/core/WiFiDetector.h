#pragma once

#include <QObject>
#include <functional>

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

signals:
    void extensionsDisabledForTrustChanged();
    void locationStatusChanged();
};

}  // namespace ferrow::app
