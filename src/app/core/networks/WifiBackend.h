#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace ferrow::app {

// The machine's Wi-Fi and network path as the detector reads them. Reads are
// cheap and answer from the backend's last known state; events arrive on the
// main thread. A backend that reads asynchronously is not ready after
// start() until its first reading has arrived (then `ready`). Main thread only.
class WifiBackend : public QObject {
    Q_OBJECT
public:
    struct Interface {
        bool present = false;  // a Wi-Fi device exists
        bool powered = false;  // Wi-Fi on and the device usable
        std::optional<QString> ssid;
        std::optional<QString> bssid;
        bool isEnterprise = false;  // 802.1X or Suite-B
    };
    struct Path {
        bool satisfied = true;
        bool usesWifi = false;
        bool usesEthernet = false;
        bool usesCellular = false;
    };
    struct AccessPoint {
        std::optional<QString> ssid;
        int rssi = -100;  // dBm
        bool enterprise = false;
        bool personal = false;  // PSK or SAE
        bool wep = false;       // privacy without WPA or RSN
    };
    using ScanDone = std::function<void(std::optional<std::vector<AccessPoint>>)>;  // none: the scan failed

    using QObject::QObject;

    virtual Interface wifiInterface() const = 0;
    virtual Path path() const = 0;
    virtual bool isReady() const { return true; }
    // Asks for a fresh scan and lists what the device sees; `done` runs later.
    virtual void scan(ScanDone done) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

    // An SSID's bytes as a name: nothing when they are empty, not UTF-8, or
    // hold control or format characters.
    static std::optional<QString> ssidFromBytes(const QByteArray& bytes);

signals:
    // The SSID of the active access point (or the access point) changed.
    void ssidChanged();
    void pathChanged();
    // The first reading after start() has arrived.
    void ready();
    // The SSID events could not be hooked up (`reason` says why); readings
    // and path updates go on.
    void ssidMonitoringFailed(const QString& reason);
};

}  // namespace ferrow::app
