/*
 * Turns Wi-Fi backend signals into published network state, then asks the daemon whether the
 * current network is trusted and switches the extensions off or back on by its answer. Signals
 * count only between startMonitoring() and stopMonitoring(), and bursts of them are debounced into
 * one evaluation. The last reported name suppresses repeated reports, a generation number discards
 * answers from an earlier monitoring run, and a flag remembers whether this class disabled the
 * extensions.
 */
#include "app/core/networks/NetworkWiFiDetector.h"

#include <QPointer>
#include <algorithm>
#include <set>

#include "app/core/foundation/Scheduler.h"

namespace ferrow::app {

NetworkWiFiDetector::NetworkWiFiDetector(WifiBackend& backend, Scheduler& scheduler, Services services,
                                         platform::Logger logger, std::unique_ptr<LocationAuthorizer> authorizer,
                                         QObject* parent)
    : WiFiDetector(parent),
      backend_(backend),
      scheduler_(scheduler),
      services_(std::move(services)),
      logger_(std::move(logger)),
      authorizer_(authorizer ? std::move(authorizer) : std::make_unique<LocationAuthorizer>()) {
    locationStatus_ = authorizer_->status();
    // The connections last as long as the object; isMonitoring_ is the gate that makes signals
    // outside a monitoring run harmless.
    connect(&backend_, &WifiBackend::ssidChanged, this, [this] {
        if (isMonitoring_) handleSsidChange();
    });
    connect(&backend_, &WifiBackend::pathChanged, this, [this] {
        if (isMonitoring_) handlePathUpdate();
    });
    connect(&backend_, &WifiBackend::ready, this, [this] {
        if (isMonitoring_) readFirstNetwork();
    });
    // Path updates, list changes and location changes still refresh the network.
    connect(&backend_, &WifiBackend::ssidMonitoringFailed, this, [this](const QString& reason) {
        if (isMonitoring_) logger_.error("Failed to start SSID monitoring: %s", qPrintable(reason));
    });
}

NetworkWiFiDetector::~NetworkWiFiDetector() { debounceTask_.cancel(); }

// Refreshing several fields emits once per changed field, so a directly connected slot can run
// while the later fields still hold old values.
template <typename T>
void NetworkWiFiDetector::assign(T& field, const T& value) {
    if (field == value) return;
    field = value;
    emit networkChanged();
}

void NetworkWiFiDetector::requestWhenInUseAuthorization() {
    authorizer_->requestWhenInUseAuthorization();
    // The status is read again straight after the request, so an authorizer that answers at once
    // needs no separate notification.
    handleLocationAuthorizationChanged();
}

// A missing hook or an unset flag completes synchronously. Otherwise completion waits for the
// daemon's answer and follows even when clearing failed or the detector is gone.
void NetworkWiFiDetector::recoverStaleTrustedNetworkFlag(std::function<void()> done) {
    if (!services_.trustedNetworkActive || !services_.trustedNetworkActive()) {
        if (done) done();
        return;
    }
    logger_.error("Startup recovery: trustedNetworkActive=true but app just launched. Clearing stale flag.");
    QPointer<NetworkWiFiDetector> self(this);
    services_.clearTrustedNetworkFlag([self, done](DaemonAck result) {
        if (self && !result.ok()) {
            self->logger_.error("Failed to clear trustedNetworkFlag via daemon: %s",
                                qPrintable(result.error().errorDescription()));
        }
        if (done) done();
    });
}

void NetworkWiFiDetector::startMonitoring() {
    if (isMonitoring_) return;
    isMonitoring_ = true;
    // Tells this run from the previous one: after a quick stop and start isMonitoring_ is true
    // again, but an answer to the earlier run carries the old number.
    ++monitoringGeneration_;
    logger_.info("Starting WiFi monitoring");
    if (locationStatus_ == LocationAuthStatus::notDetermined) authorizer_->requestWhenInUseAuthorization();
    backend_.start();
    if (services_.observeTrustedNetworks) services_.observeTrustedNetworks(true);
    // A backend that reads asynchronously has its first reading later.
    if (backend_.isReady()) readFirstNetwork();
    logger_.info("WiFi monitoring started");
}

void NetworkWiFiDetector::readFirstNetwork() {
    const WifiBackend::Interface wifi = backend_.wifiInterface();
    if (wifi.present && wifi.powered) assign(isOnWiFi_, true);
    updateCurrentNetwork();
    handlePathUpdate();
    // The first evaluation runs at once, after this call has returned.
    debounceTask_.cancel();
    QPointer<NetworkWiFiDetector> self(this);
    const uint64_t generation = monitoringGeneration_;
    // This task is not held in debounceTask_, so stopMonitoring() does not cancel it; the
    // generation check stops it from acting in a later run.
    scheduler_.schedule(Clock::Duration::zero(), [self, generation] {
        if (self && self->isMonitoring_ && self->monitoringGeneration_ == generation) self->evaluateCurrentNetwork();
    });
}

void NetworkWiFiDetector::stopMonitoring() {
    if (!isMonitoring_) return;
    // Cleared before the backend stops, so signals sent during the stop are ignored.
    isMonitoring_ = false;
    backend_.stop();
    debounceTask_.cancel();
    if (services_.observeTrustedNetworks) services_.observeTrustedNetworks(false);
    // Nothing watches the network any more: protection must not stay off.
    reenableExtensionsAfterTrustedNetwork();
    logger_.info("WiFi monitoring stopped");
}

void NetworkWiFiDetector::updateCurrentNetwork() {
    const WifiBackend::Interface wifi = backend_.wifiInterface();
    if (!wifi.present) {
        assign(currentSSID_, std::optional<QString>());
        assign(currentBSSID_, std::optional<QString>());
        assign(isEnterprise_, false);
        return;
    }
    assign(currentSSID_, wifi.ssid);
    assign(currentBSSID_, wifi.bssid);
    // Without a name there is no network to describe, so the enterprise flag is forced to false.
    assign(isEnterprise_, wifi.ssid ? wifi.isEnterprise : false);
}

void NetworkWiFiDetector::handlePathUpdate() {
    const WifiBackend::Path path = backend_.path();
    assign(hasNetworkPath_, path.satisfied);
    // A path that uses none of the known interfaces stays unknown.
    NetworkType type = NetworkType::unknown;
    if (path.usesWifi && path.usesEthernet) {
        type = NetworkType::wifiAndEthernet;
    } else if (path.usesWifi) {
        type = NetworkType::wifi;
    } else if (path.usesEthernet) {
        type = NetworkType::ethernet;
    } else if (path.usesCellular) {
        type = NetworkType::cellular;
    }
    const WifiBackend::Interface wifi = backend_.wifiInterface();
    // Presence and power decide isOnWiFi_, not the path or a name: a powered adapter that has
    // joined no network still counts as on Wi-Fi.
    if (wifi.present && wifi.powered) {
        assign(isOnWiFi_, true);
        // A path over Ethernet alone is still shown as "Wi-Fi + Ethernet" while the Wi-Fi adapter
        // is powered.
        if (path.usesEthernet && !path.usesWifi) type = NetworkType::wifiAndEthernet;
        assign(networkType_, type);
        updateCurrentNetwork();
    } else {
        assign(networkType_, type);
        assign(isOnWiFi_, false);
        assign(currentSSID_, std::optional<QString>());
        assign(currentBSSID_, std::optional<QString>());
        assign(isEnterprise_, false);
    }
    restartDebounce();
}

void NetworkWiFiDetector::handleSsidChange() {
    updateCurrentNetwork();
    restartDebounce();
}

// Each call starts the wait afresh, so a run of signals leads to one evaluation after the last. No
// generation check is needed, because stopMonitoring() cancels this task.
void NetworkWiFiDetector::restartDebounce() {
    debounceTask_.cancel();
    QPointer<NetworkWiFiDetector> self(this);
    debounceTask_ = scheduler_.schedule(debounce, [self] {
        if (self && self->isMonitoring_) self->evaluateCurrentNetwork();
    });
}

void NetworkWiFiDetector::evaluateCurrentNetwork() {
    const std::optional<QString> ssid = currentSSID_;
    if (!ssid) {
        // Forgetting the name makes a return to the same network count as new: "Home", none,
        // "Home" is reported twice.
        lastReportedSSID_.reset();
        setTrusted(false);
        reenableExtensionsAfterTrustedNetwork();
        logger_.info("No SSID detected - extensions enabled");
        return;
    }
    if (lastReportedSSID_ == ssid) return;
    // Recorded before the daemon answers, so another evaluation of the same name in the meantime
    // does not send a second report.
    lastReportedSSID_ = ssid;
    logger_.info("Reporting network to daemon: SSID=%s, enterprise=%d", qPrintable(*ssid), isEnterprise_ ? 1 : 0);
    QPointer<NetworkWiFiDetector> self(this);
    const uint64_t generation = monitoringGeneration_;
    // No BSSID: the daemon's list is keyed by the name.
    services_.reportCurrentNetwork(*ssid, std::nullopt, isEnterprise_,
                                   [self, ssid, generation](DaemonResult<TrustedNetworkResult> answer) {
        if (!self || !self->isMonitoring_ || self->monitoringGeneration_ != generation) return;
        if (self->currentSSID_ != ssid) {
            // The machine moved on while the daemon answered: judge the new network.
            self->logger_.info("Answer for '%s' arrived after the network changed - re-evaluating",
                               qPrintable(*ssid));
            // Clearing the name lets the new network through the duplicate check. If the machine
            // moved from A to B, A's answer is dropped and B is reported without waiting for the
            // debounce.
            self->lastReportedSSID_.reset();
            self->evaluateCurrentNetwork();
            return;
        }
        if (!answer.ok()) {
            self->logger_.error("Failed to report network to daemon: %s - safe default: enable",
                                qPrintable(answer.error().errorDescription()));
            // A failed report counts as untrusted, so protection comes back on when the daemon
            // cannot judge the network.
            self->setTrusted(false);
            self->reenableExtensionsAfterTrustedNetwork();
            return;
        }
        self->setTrusted(answer.value().isTrusted);
        if (answer.value().isTrusted) {
            self->logger_.info("Network '%s' is TRUSTED - disabling extensions", qPrintable(*ssid));
            self->disableExtensionsForTrustedNetwork();
        } else {
            self->logger_.info("Network '%s' is NOT trusted - enabling extensions", qPrintable(*ssid));
            self->reenableExtensionsAfterTrustedNetwork();
        }
    });
}

void NetworkWiFiDetector::handleTrustedNetworksChanged() {
    if (!isMonitoring_) return;
    logger_.info("Trusted networks list changed - re-evaluating");
    // The network is the same but the verdict may differ; without this reset the duplicate check
    // would skip the report.
    lastReportedSSID_.reset();
    evaluateCurrentNetwork();
}

// Also runs when a request left the status as it was: the signal needs a real change, but an
// authorized, monitoring detector refreshes and evaluates either way. An SSID already reported is
// not sent again.
void NetworkWiFiDetector::handleLocationAuthorizationChanged() {
    const LocationAuthStatus status = authorizer_->status();
    if (status != locationStatus_) {
        locationStatus_ = status;
        emit locationStatusChanged();
    }
    logger_.info("Location authorization changed: %s", qPrintable(rawValue(status)));
    if (!isMonitoring_ || !isAuthorized(status)) return;
    updateCurrentNetwork();
    if (currentSSID_) {
        logger_.info("Location granted \u2014 SSID readable: %s", qPrintable(*currentSSID_));
    } else if (isOnWiFi_) {
        logger_.error("Location granted but SSID still nil \u2014 wifi-info entitlement may be missing");
    }
    evaluateCurrentNetwork();
}

void NetworkWiFiDetector::disableExtensionsForTrustedNetwork() {
    if (extensionsDisabledForTrust_) return;
    // Set before the managers are called, so a nested call returns at the guard.
    setDisabledForTrust(true);
    logger_.info("Disabling NE managers for trusted network");
    if (services_.disableManagers) services_.disableManagers();
}

// Acts only after disableExtensionsForTrustedNetwork(), so a lost SSID, an untrusted answer and a
// stop can all call it without enabling managers that this class had not turned off.
void NetworkWiFiDetector::reenableExtensionsAfterTrustedNetwork() {
    if (!extensionsDisabledForTrust_) return;
    setDisabledForTrust(false);
    logger_.info("Re-enabling NE managers after leaving trusted network");
    if (services_.enableManagers) services_.enableManagers();
}

void NetworkWiFiDetector::setTrusted(bool trusted) { assign(isTrustedNetwork_, trusted); }

void NetworkWiFiDetector::setDisabledForTrust(bool disabled) {
    if (extensionsDisabledForTrust_ == disabled) return;
    extensionsDisabledForTrust_ = disabled;
    emit extensionsDisabledForTrustChanged();
}

// An unauthorized request, a missing adapter and a failed scan all deliver an empty list, which
// the caller cannot tell from a scan that found nothing.
void NetworkWiFiDetector::scanForNearbyNetworks(std::function<void(std::vector<NearbyNetwork>)> done) {
    if (!isAuthorized(locationStatus_) || !backend_.wifiInterface().present) {
        // Scheduled rather than called directly, so the caller gets its empty result after this
        // method has returned.
        scheduler_.schedule(Clock::Duration::zero(), [done] {
            if (done) done({});
        });
        return;
    }
    QPointer<NetworkWiFiDetector> self(this);
    backend_.scan([self, done](std::optional<std::vector<WifiBackend::AccessPoint>> accessPoints) {
        if (!accessPoints) {
            if (self) self->logger_.error("Wi-Fi scan failed");
            if (done) done({});
            return;
        }
        // Needs no detector, so the result is delivered even if the object was destroyed during
        // the scan.
        if (done) done(nearbyNetworks(*accessPoints));
    });
}

std::vector<NearbyNetwork> NetworkWiFiDetector::nearbyNetworks(const std::vector<WifiBackend::AccessPoint>& accessPoints) {
    std::vector<NearbyNetwork> networks;
    std::set<QString> taken;
    for (const auto& accessPoint : accessPoints) {
        // Hidden networks have no usable name and are left out, which keeps every listed ssid
        // non-empty.
        if (!accessPoint.ssid || accessPoint.ssid->isEmpty()) continue;
        // The first access point with a name supplies its strength and security; later ones with
        // that name are dropped.
        if (!taken.insert(*accessPoint.ssid).second) continue;
        NearbyNetwork network;
        network.ssid = *accessPoint.ssid;
        network.rssi = accessPoint.rssi;
        if (accessPoint.enterprise) {
            network.isEnterprise = true;
            // Enterprise implies secure even when neither the personal nor the WEP flag is set.
            network.isSecure = true;
        } else {
            network.isSecure = accessPoint.personal || accessPoint.wep;
        }
        networks.push_back(network);
    }
    // Strongest first: -70, -40, -55 becomes -40, -55, -70. The stable sort keeps equally strong
    // networks in scan order.
    std::stable_sort(networks.begin(), networks.end(),
                     [](const NearbyNetwork& a, const NearbyNetwork& b) { return a.rssi > b.rssi; });
    return networks;
}

}  // namespace ferrow::app
