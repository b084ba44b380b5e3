#pragma once

#include <QDBusConnection>
#include <QStringList>
#include <QVariantMap>
#include <memory>

#include "app/core/WifiBackend.h"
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
// UTF-8 or holds control characters counts as none. Reads are short
// synchronous D-Bus calls (NetworkManager is local). Main thread only.
class NetworkManagerWifiBackend : public WifiBackend {
    Q_OBJECT
public:
    static constexpr int callTimeoutMs = 2000;

    // `bus` is the system bus in the application, a private one in tests.
    NetworkManagerWifiBackend(QDBusConnection bus, platform::Logger logger,
                              std::unique_ptr<platform::NetworkPathMonitor> pathMonitor = nullptr,
                              QObject* parent = nullptr);
    ~NetworkManagerWifiBackend() override;

    Interface wifiInterface() const override { return interface_; }
    Path path() const override { return path_; }
    void scan(ScanDone done) override;
    void start() override;
    void stop() override;

    // NetworkManager's strength (0-100 %) as dBm.
    static int strengthToDbm(int percent);
    // Scan entry of an access point's properties.
    static AccessPoint accessPointFrom(const QVariantMap& properties);

private slots:
    void managerPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void devicePropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void accessPointPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                      const QStringList& invalidated);

private:
    QVariant property(const QString& path, const QString& interface, const QString& name) const;
    QVariantMap allProperties(const QString& path, const QString& interface) const;
    void refresh(bool announce);
    void refreshPath();
    void watchAccessPoint(const QString& path);
    void watchDevice(const QString& path);
    void setRoutePath(bool satisfied);

    QDBusConnection bus_;
    platform::Logger logger_;
    std::unique_ptr<platform::NetworkPathMonitor> pathMonitor_;
    QDBusServiceWatcher* serviceWatcher_ = nullptr;
    bool started_ = false;
    QString devicePath_;
    QString accessPointPath_;
    Interface interface_;
    Path path_;
    std::optional<bool> routeSatisfied_;
};

}  // namespace ferrow::app
