/*
 * Builds the Wi-Fi backend on a system bus connection, then a detector whose outward calls are
 * lambdas onto the daemon, the shared configuration and the manager orchestrator. Trusted-network
 * changes come back the other way, through a notification centre that is made on the first request
 * to observe. The lambdas hold references and a raw this, so the services and this object must
 * outlive the detector.
 */
#include "app/ui/networks/NetworksWiring.h"

#include <QDBusConnection>
#include <exception>
#include <string>

#include "app/core/daemon/DaemonClient.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/networks/NetworkWiFiDetector.h"
#include "app/core/shell/AppArguments.h"
#include "app/core/system/NEManagerOrchestrator.h"
#include "app/linux/NetworkManagerWifiBackend.h"
#include "app/ui/shell/AppServices.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/SharedConfig.h"

namespace ferrow::app {

NetworksWiring::NetworksWiring(const AppServices& services) {
    const platform::Logger& logger = services.logger;
    // NetworkManager lives on the system bus (the one given for tests and the demo).
    const QDBusConnection systemBus =
        services.arguments.systemBus
            ? QDBusConnection::connectToBus(*services.arguments.systemBus, QStringLiteral("ferrow-system"))
            : QDBusConnection::systemBus();
    wifiBackend_ = std::make_unique<NetworkManagerWifiBackend>(systemBus, logger.withCategory("WiFi"),
                                                               std::make_unique<platform::NetworkPathMonitor>());
    DaemonClient& daemon = *services.daemon;
    shared::SharedConfig& config = *services.sharedConfig;
    NEManagerOrchestrator& orchestrator = *services.orchestrator;
    NetworkWiFiDetector::Services detectorServices;
    detectorServices.reportCurrentNetwork = [&daemon](const QString& ssid, std::optional<QString> bssid,
                                                      bool isEnterprise, auto done) {
        daemon.reportCurrentNetwork(ssid, std::move(bssid), isEnterprise, std::move(done));
    };
    detectorServices.clearTrustedNetworkFlag = [&daemon](auto done) { daemon.clearTrustedNetworkFlag(std::move(done)); };
    // The configuration is read again at each call, so the detector gets the flag as it stands
    // then, not as it was at construction.
    detectorServices.trustedNetworkActive = [&config] { return config.readConfig().trustedNetworkActive; };
    detectorServices.enableManagers = [&orchestrator] { orchestrator.enableManagersInBackground(); };
    detectorServices.disableManagers = [&orchestrator] { orchestrator.disableManagersInBackground(); };
    detectorServices.observeTrustedNetworks = [this, runDir = services.runDir, logger](bool observe) {
        const std::string name = shared::DarwinNotificationCenter::Name::trustedNetworksChanged;
        if (!observe) {
            // Stopping keeps the centre for a later request, and does nothing when none was made.
            if (notify_) notify_->removeObserver(name);
            return;
        }
        // Making the centre can throw. The error is logged and the application goes on without
        // these notifications; notify_ stays empty, so the next request to observe tries again.
        try {
            if (!notify_) notify_ = std::make_unique<shared::DarwinNotificationCenter>(runDir, logger.withCategory("Notify"));
        } catch (const std::exception& error) {
            logger.error("Cannot watch the daemon's notifications: %s", error.what());
            return;
        }
        // The detector is made after this lambda, so it is looked up when observing starts, which
        // must be after the constructor has filled wifi_.
        auto* detector = static_cast<NetworkWiFiDetector*>(wifi_.get());
        notify_->observe(name, [detector] {
            // Queued, so the handler runs from the detector's event loop and not inside the
            // delivery; Qt drops a queued call whose receiver has been destroyed.
            QMetaObject::invokeMethod(detector, [detector] { detector->handleTrustedNetworksChanged(); },
                                      Qt::QueuedConnection);
        });
    };
    wifi_ = std::make_unique<NetworkWiFiDetector>(*wifiBackend_, *services.scheduler, std::move(detectorServices),
                                                  logger.withCategory("WiFiDetector"));
}

NetworksWiring::~NetworksWiring() {
    notify_.reset();
    // The detector was given the backend by reference, so it goes before the backend.
    wifi_.reset();
    wifiBackend_.reset();
}

}  // namespace ferrow::app
