#pragma once

#include <memory>

namespace ferrow::shared {
class DarwinNotificationCenter;
}

namespace ferrow::app {

struct AppServices;
class WiFiDetector;
class WifiBackend;

// The Wi-Fi detector over NetworkManager: it reports the current network to
// the daemon and follows the trusted networks it changes.
class NetworksWiring {
public:
    explicit NetworksWiring(const AppServices& services);
    ~NetworksWiring();
    NetworksWiring(const NetworksWiring&) = delete;
    NetworksWiring& operator=(const NetworksWiring&) = delete;

    WiFiDetector* wifi() const { return wifi_.get(); }

private:
    std::unique_ptr<WifiBackend> wifiBackend_;
    std::unique_ptr<WiFiDetector> wifi_;
    // After the detector: gone first, so no delivery reaches a gone detector.
    std::unique_ptr<shared::DarwinNotificationCenter> notify_;
};

}  // namespace ferrow::app
