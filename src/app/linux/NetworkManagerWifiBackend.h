#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/networks/WifiBackend.h"
#include "platform/Logger.h"
#include "platform/NetworkPathMonitor.h"

class QDBusServiceWatcher;

namespace ferrow::app {

// Wi-Fi through NetworkManager on the given bus: the first Wi-Fi device's
// active access point (SSID, BSSID from HwAddress, enterprise from the
// 802.1X or Suite-B bits of WpaFlags/RsnFlags), powered = WirelessEnabled and
// the device above "unavailable", scans by RequestScan then
// GetAllAccessPoints, strength turned into dBm by the inverse of
// NetworkManager's own mapping (0 % = -100 dBm, 100 % = -40 dBm). A change of
// the device's ActiveAccessPoint or of that point's Ssid is an SSID event.
// The path is satisfied per the route monitor (when given; otherwise while
// NetworkManager lists an active connection), its interface types are those
// of the active connections' devices. Without NetworkManager there is no
// Wi-Fi; values of unexpected types count as absent; an SSID that is not
// UTF-8 or holds control characters counts as none.
//
// A failed hook-up of these change signals (a connection lost on the way) is
// reported through ssidMonitoringFailed; no bus at all is no Wi-Fi.
//
// Every D-Bus call is asynchronous with a time-out, so a NetworkManager that
// stalls never holds up the main thread: a reading is taken as a whole and
// applied when its last answer arrives (a newer reading replaces one still
// under way), and a call that fails or times out counts as absent. Until the
// first reading after start() the values are empty and isReady() is false.
// Main thread only.
class NetworkManagerWifiBackend : public WifiBackend {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultCallTimeout{2000};

    // `bus` is the system bus in the application, a private one in tests.
    NetworkManagerWifiBackend(QDBusConnection bus, platform::Logger logger,
                              std::unique_ptr<platform::NetworkPathMonitor> pathMonitor = nullptr,
                              QObject* parent = nullptr);
    ~NetworkManagerWifiBackend() override;

    Interface wifiInterface() const override { return interface_; }
    Path path() const override { return path_; }
    bool isReady() const override { return ready_; }
    void scan(ScanDone done) override;
    void start() override;
    void stop() override;

    // NetworkManager's strength (0-100 %) as dBm.
    static int strengthToDbm(int percent);
    // Scan entry of an access point's properties.
    static AccessPoint accessPointFrom(const QVariantMap& properties);
    // How long one call may take before it counts as failed.
    void setCallTimeout(std::chrono::milliseconds timeout) { callTimeout_ = timeout; }

private slots:
    void managerPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void devicePropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void accessPointPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                      const QStringList& invalidated);

private:
    struct Reading;
    struct Batch;

    void call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments,
              std::function<void(const QDBusMessage&)> then);
    // `then` gets the value, or an invalid variant when the call failed.
    void get(const QString& path, const QString& interface, const QString& name, std::function<void(QVariant)> then);
    // `then` gets the properties, or nothing when the call failed.
    void getAll(const QString& path, const QString& interface,
                std::function<void(std::optional<QVariantMap>)> then);
    // Starts a new reading; `ssidEvent`: announce an SSID event when it is applied.
    void refresh(bool ssidEvent = false);
    void readDevices(const std::shared_ptr<Reading>& reading);
    void readDevice(const std::shared_ptr<Reading>& reading, const std::shared_ptr<Batch>& batch, const QString& device);
    void readConnectionsAndAccessPoint(const std::shared_ptr<Reading>& reading);
    void readAccessPointAndOtherDevices(const std::shared_ptr<Reading>& reading);
    bool isCurrent(const std::shared_ptr<Reading>& reading) const;
    void apply(const Reading& reading);
    // Whether the path changed.
    bool updatePath();
    void watchAccessPoint(const QString& path);
    void watchDevice(const QString& path);
    void setRoutePath(bool satisfied);
    // Why the PropertiesChanged signals of `path` cannot be followed.
    QString hookUpFailure(const QString& path) const;

    QDBusConnection bus_;
    platform::Logger logger_;
    std::unique_ptr<platform::NetworkPathMonitor> pathMonitor_;
    QDBusServiceWatcher* serviceWatcher_ = nullptr;
    bool started_ = false;
    bool ready_ = false;
    std::chrono::milliseconds callTimeout_ = defaultCallTimeout;
    uint64_t generation_ = 0;
    bool pendingSsidEvent_ = false;
    // From the last reading: NetworkManager is on the bus, it lists an active connection.
    bool managerPresent_ = false;
    bool anyActive_ = false;
    Path typesPath_;
    QString devicePath_;
    QString accessPointPath_;
    Interface interface_;
    Path path_;
    std::optional<bool> routeSatisfied_;
};

}  // namespace ferrow::app
