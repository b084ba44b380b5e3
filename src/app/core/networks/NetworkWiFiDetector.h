#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/daemon/DaemonResult.h"
#include "app/core/foundation/ScheduledTask.h"
#include "app/core/networks/LocationAuthorizer.h"
#include "app/core/networks/TrustedNetworkResult.h"
#include "app/core/networks/WiFiDetector.h"
#include "app/core/networks/WifiBackend.h"
#include "platform/Logger.h"

namespace ferrow::app {

class Scheduler;

// The network detector: follows the Wi-Fi backend, reports each newly seen
// SSID to the daemon 2 s after the last change (at once after start, a list
// change or a location grant) and turns both network-extension managers off
// while the daemon calls the network trusted, on again once it leaves.
//
// Unlike a plain "apply when it arrives", an answer counts only while its
// SSID is still the current one; otherwise the new SSID is reported. Answers
// that come after stopMonitoring() are ignored, and stopMonitoring() turns
// the managers back on when it had turned them off, so quitting never leaves
// protection off. Trust is keyed by the SSID alone (no BSSID is sent); the
// daemon checks its own Wi-Fi reading while parental control is locked.
// Main thread only.
class NetworkWiFiDetector : public WiFiDetector {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds debounce{2};

    // What the detector asks of the rest of the application.
    struct Services {
        std::function<void(const QString& ssid, std::optional<QString> bssid, bool isEnterprise,
                           std::function<void(DaemonResult<TrustedNetworkResult>)>)>
            reportCurrentNetwork;
        std::function<void(std::function<void(DaemonAck)>)> clearTrustedNetworkFlag;
        // The shared configuration's trustedNetworkActive.
        std::function<bool()> trustedNetworkActive;
        std::function<void()> enableManagers;
        std::function<void()> disableManagers;
        // Starts (true) or stops (false) the trusted-list change notification;
        // its deliveries call handleTrustedNetworksChanged() on the main thread.
        std::function<void(bool)> observeTrustedNetworks;
    };

    NetworkWiFiDetector(WifiBackend& backend, Scheduler& scheduler, Services services, platform::Logger logger,
                        std::unique_ptr<LocationAuthorizer> authorizer = nullptr, QObject* parent = nullptr);
    ~NetworkWiFiDetector() override;

    bool extensionsDisabledForTrust() const override { return extensionsDisabledForTrust_; }
    LocationAuthStatus locationStatus() const override { return locationStatus_; }
    void requestWhenInUseAuthorization() override;
    void recoverStaleTrustedNetworkFlag(std::function<void()> done) override;
    void startMonitoring() override;
    void stopMonitoring() override;

    bool isTrustedNetwork() const override { return isTrustedNetwork_; }
    std::optional<QString> currentSSID() const override { return currentSSID_; }
    std::optional<QString> currentBSSID() const override { return currentBSSID_; }
    bool hasNetworkPath() const override { return hasNetworkPath_; }
    bool isOnWiFi() const override { return isOnWiFi_; }
    bool isEnterprise() const override { return isEnterprise_; }
    NetworkType networkType() const override { return networkType_; }
    void scanForNearbyNetworks(std::function<void(std::vector<NearbyNetwork>)> done) override;

    bool isMonitoring() const { return isMonitoring_; }
    // The daemon changed its trusted list: report the current SSID again now.
    void handleTrustedNetworksChanged();
    // The location permission changed (a test setting, or a platform that asks).
    void handleLocationAuthorizationChanged();

    // One entry per SSID (the first seen wins), nameless ones left out,
    // strongest first, ties in scan order.
    static std::vector<NearbyNetwork> nearbyNetworks(const std::vector<WifiBackend::AccessPoint>& accessPoints);

private:
    void readFirstNetwork();
    void updateCurrentNetwork();
    void handlePathUpdate();
    void handleSsidChange();
    void restartDebounce();
    void evaluateCurrentNetwork();
    void disableExtensionsForTrustedNetwork();
    void reenableExtensionsAfterTrustedNetwork();
    void setTrusted(bool trusted);
    void setDisabledForTrust(bool disabled);
    template <typename T>
    void assign(T& field, const T& value);

    WifiBackend& backend_;
    Scheduler& scheduler_;
    Services services_;
    platform::Logger logger_;
    std::unique_ptr<LocationAuthorizer> authorizer_;

    std::optional<QString> currentSSID_;
    std::optional<QString> currentBSSID_;
    bool isOnWiFi_ = false;
    bool isEnterprise_ = false;
    bool isTrustedNetwork_ = false;
    NetworkType networkType_ = NetworkType::unknown;
    LocationAuthStatus locationStatus_ = LocationAuthStatus::notDetermined;
    bool extensionsDisabledForTrust_ = false;
    bool hasNetworkPath_ = true;
    ScheduledTask debounceTask_;
    std::optional<QString> lastReportedSSID_;
    bool isMonitoring_ = false;
    uint64_t monitoringGeneration_ = 0;
};

}  // namespace ferrow::app
