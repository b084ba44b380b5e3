#include "app/linux/NetworkManagerWifiBackend.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>

#include "platform/NetworkPathMonitor.h"

namespace ferrow::app {

namespace {

const QString service = QStringLiteral("org.freedesktop.NetworkManager");
const QString managerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString managerInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString deviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString wirelessInterface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString accessPointInterface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString activeConnectionInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

constexpr uint deviceTypeEthernet = 1;
constexpr uint deviceTypeWifi = 2;
constexpr uint deviceTypeModem = 8;
constexpr uint deviceStateUnavailable = 20;
constexpr uint keyManagement8021X = 0x200;
constexpr uint keyManagementSuiteB = 0x2000;
constexpr uint keyManagementPsk = 0x100;
constexpr uint keyManagementSae = 0x400;
constexpr uint apFlagPrivacy = 0x1;

// A variant as D-Bus hands it over: a nested variant is unwrapped.
QVariant unwrap(QVariant value) {
    if (value.userType() == qMetaTypeId<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value;
}

std::optional<uint> asUInt(const QVariant& value) {
    if (value.userType() != QMetaType::UInt) return std::nullopt;
    return value.toUInt();
}

std::optional<QString> asObjectPath(const QVariant& value) {
    if (value.userType() != qMetaTypeId<QDBusObjectPath>()) return std::nullopt;
    return value.value<QDBusObjectPath>().path();
}

// An array of object paths ("ao"); anything else is an empty list.
QStringList asObjectPaths(const QVariant& value) {
    QStringList paths;
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentSignature() != QLatin1String("ao")) return paths;
        QList<QDBusObjectPath> list;
        argument >> list;
        for (const auto& path : list) paths.append(path.path());
    } else if (value.userType() == qMetaTypeId<QList<QDBusObjectPath>>()) {
        for (const auto& path : value.value<QList<QDBusObjectPath>>()) paths.append(path.path());
    }
    return paths;
}

bool isUsablePath(const std::optional<QString>& path) { return path && !path->isEmpty() && *path != QLatin1String("/"); }

}  // namespace

NetworkManagerWifiBackend::NetworkManagerWifiBackend(QDBusConnection bus, platform::Logger logger,
                                                     std::unique_ptr<platform::NetworkPathMonitor> pathMonitor,
                                                     QObject* parent)
    : WifiBackend(parent), bus_(std::move(bus)), logger_(std::move(logger)), pathMonitor_(std::move(pathMonitor)) {
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
}

NetworkManagerWifiBackend::~NetworkManagerWifiBackend() { stop(); }

int NetworkManagerWifiBackend::strengthToDbm(int percent) {
    percent = std::clamp(percent, 0, 100);
    return -100 + (percent * 60 + 50) / 100;
}

WifiBackend::AccessPoint NetworkManagerWifiBackend::accessPointFrom(const QVariantMap& properties) {
    AccessPoint point;
    const QVariant ssid = unwrap(properties.value(QStringLiteral("Ssid")));
    if (ssid.userType() == QMetaType::QByteArray) point.ssid = ssidFromBytes(ssid.toByteArray());
    const QVariant strength = unwrap(properties.value(QStringLiteral("Strength")));
    if (strength.userType() == QMetaType::UChar) point.rssi = strengthToDbm(strength.value<uchar>());
    const uint wpa = asUInt(unwrap(properties.value(QStringLiteral("WpaFlags")))).value_or(0);
    const uint rsn = asUInt(unwrap(properties.value(QStringLiteral("RsnFlags")))).value_or(0);
    const uint flags = asUInt(unwrap(properties.value(QStringLiteral("Flags")))).value_or(0);
    const uint security = wpa | rsn;
    point.enterprise = (security & (keyManagement8021X | keyManagementSuiteB)) != 0;
    point.personal = (security & (keyManagementPsk | keyManagementSae)) != 0;
    point.wep = (flags & apFlagPrivacy) != 0 && wpa == 0 && rsn == 0;
    return point;
}

QVariant NetworkManagerWifiBackend::property(const QString& path, const QString& interface, const QString& name) const {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus_.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return unwrap(reply.arguments().constFirst());
}

QVariantMap NetworkManagerWifiBackend::allProperties(const QString& path, const QString& interface) const {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("GetAll"));
    call << interface;
    const QDBusMessage reply = bus_.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    const QVariant first = reply.arguments().constFirst();
    if (first.userType() != qMetaTypeId<QDBusArgument>()) return {};
    const QDBusArgument argument = first.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a{sv}")) return {};
    QVariantMap map;
    argument >> map;
    return map;
}

void NetworkManagerWifiBackend::start() {
    if (started_) return;
    started_ = true;
    if (!bus_.isConnected()) {
        logger_.info("No D-Bus connection: no Wi-Fi");
        return;
    }
    serviceWatcher_ = new QDBusServiceWatcher(service, bus_,
                                              QDBusServiceWatcher::WatchForRegistration |
                                                  QDBusServiceWatcher::WatchForUnregistration,
                                              this);
    connect(serviceWatcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        logger_.info("NetworkManager appeared");
        refresh(true);
    });
    connect(serviceWatcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        logger_.info("NetworkManager left the bus: no Wi-Fi");
        refresh(true);
    });
    bus_.connect(service, managerPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                 SLOT(managerPropertiesChanged(QString, QVariantMap, QStringList)));
    if (pathMonitor_) {
        QPointer<NetworkManagerWifiBackend> self(this);
        pathMonitor_->start([self](bool satisfied) {
            QMetaObject::invokeMethod(
                self, [self, satisfied] {
                    if (self) self->setRoutePath(satisfied);
                },
                Qt::QueuedConnection);
        });
    }
    refresh(false);
}

void NetworkManagerWifiBackend::stop() {
    if (!started_) return;
    started_ = false;
    if (pathMonitor_) pathMonitor_->stop();
    bus_.disconnect(service, managerPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                    SLOT(managerPropertiesChanged(QString, QVariantMap, QStringList)));
    watchDevice({});
    watchAccessPoint({});
    delete serviceWatcher_;
    serviceWatcher_ = nullptr;
}

void NetworkManagerWifiBackend::watchDevice(const QString& path) {
    if (path == devicePath_) return;
    if (!devicePath_.isEmpty()) {
        bus_.disconnect(service, devicePath_, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                        SLOT(devicePropertiesChanged(QString, QVariantMap, QStringList)));
    }
    devicePath_ = path;
    if (!devicePath_.isEmpty()) {
        bus_.connect(service, devicePath_, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                     SLOT(devicePropertiesChanged(QString, QVariantMap, QStringList)));
    }
}

void NetworkManagerWifiBackend::watchAccessPoint(const QString& path) {
    if (path == accessPointPath_) return;
    if (!accessPointPath_.isEmpty()) {
        bus_.disconnect(service, accessPointPath_, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                        SLOT(accessPointPropertiesChanged(QString, QVariantMap, QStringList)));
    }
    accessPointPath_ = path;
    if (!accessPointPath_.isEmpty()) {
        bus_.connect(service, accessPointPath_, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                     SLOT(accessPointPropertiesChanged(QString, QVariantMap, QStringList)));
    }
}

void NetworkManagerWifiBackend::refresh(bool announce) {
    Interface next;
    QString device;
    for (const QString& candidate :
         asObjectPaths(property(managerPath, managerInterface, QStringLiteral("Devices")))) {
        if (asUInt(property(candidate, deviceInterface, QStringLiteral("DeviceType"))) == deviceTypeWifi) {
            device = candidate;
            break;
        }
    }
    watchDevice(device);
    QString accessPoint;
    if (!device.isEmpty()) {
        next.present = true;
        const QVariant enabled = property(managerPath, managerInterface, QStringLiteral("WirelessEnabled"));
        const auto state = asUInt(property(device, deviceInterface, QStringLiteral("State")));
        next.powered = enabled.userType() == QMetaType::Bool && enabled.toBool() && state &&
                       *state > deviceStateUnavailable;
        const auto active = asObjectPath(property(device, wirelessInterface, QStringLiteral("ActiveAccessPoint")));
        if (next.powered && isUsablePath(active)) {
            accessPoint = *active;
            const QVariantMap properties = allProperties(accessPoint, accessPointInterface);
            const AccessPoint point = accessPointFrom(properties);
            next.ssid = point.ssid;
            const QVariant hardware = unwrap(properties.value(QStringLiteral("HwAddress")));
            if (next.ssid && hardware.userType() == QMetaType::QString && !hardware.toString().isEmpty()) {
                next.bssid = hardware.toString();
            }
            next.isEnterprise = next.ssid && point.enterprise;
        }
    }
    watchAccessPoint(accessPoint);
    const bool ssidChangedNow = next.ssid != interface_.ssid || next.bssid != interface_.bssid;
    const bool poweredChanged = next.present != interface_.present || next.powered != interface_.powered;
    interface_ = next;
    refreshPath();
    if (announce && ssidChangedNow) emit ssidChanged();
    if (announce && poweredChanged) emit pathChanged();
}

void NetworkManagerWifiBackend::refreshPath() {
    Path next;
    bool anyActive = false;
    for (const QString& connection :
         asObjectPaths(property(managerPath, managerInterface, QStringLiteral("ActiveConnections")))) {
        for (const QString& device :
             asObjectPaths(property(connection, activeConnectionInterface, QStringLiteral("Devices")))) {
            anyActive = true;
            const auto type = asUInt(property(device, deviceInterface, QStringLiteral("DeviceType")));
            if (type == deviceTypeWifi) next.usesWifi = true;
            if (type == deviceTypeEthernet) next.usesEthernet = true;
            if (type == deviceTypeModem) next.usesCellular = true;
        }
    }
    next.satisfied = routeSatisfied_.value_or(anyActive || !bus_.interface() ||
                                              !bus_.interface()->isServiceRegistered(service).value());
    const bool changed = next.satisfied != path_.satisfied || next.usesWifi != path_.usesWifi ||
                         next.usesEthernet != path_.usesEthernet || next.usesCellular != path_.usesCellular;
    path_ = next;
    if (changed && started_) emit pathChanged();
}

void NetworkManagerWifiBackend::setRoutePath(bool satisfied) {
    routeSatisfied_ = satisfied;
    refreshPath();
}

void NetworkManagerWifiBackend::managerPropertiesChanged(const QString&, const QVariantMap& changed,
                                                         const QStringList&) {
    if (changed.contains(QStringLiteral("Devices")) || changed.contains(QStringLiteral("WirelessEnabled"))) {
        refresh(true);
    } else if (changed.contains(QStringLiteral("ActiveConnections"))) {
        refreshPath();
    }
}

void NetworkManagerWifiBackend::devicePropertiesChanged(const QString&, const QVariantMap& changed,
                                                        const QStringList&) {
    if (changed.contains(QStringLiteral("ActiveAccessPoint")) || changed.contains(QStringLiteral("State"))) {
        const bool before = interface_.powered;
        refresh(false);
        // The active access point moved: an SSID event, even when the name stayed.
        if (changed.contains(QStringLiteral("ActiveAccessPoint"))) emit ssidChanged();
        if (before != interface_.powered) emit pathChanged();
    }
}

void NetworkManagerWifiBackend::accessPointPropertiesChanged(const QString&, const QVariantMap& changed,
                                                             const QStringList&) {
    if (!changed.contains(QStringLiteral("Ssid"))) return;
    refresh(false);
    emit ssidChanged();
}

void NetworkManagerWifiBackend::scan(ScanDone done) {
    if (devicePath_.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage request =
        QDBusMessage::createMethodCall(service, devicePath_, wirelessInterface, QStringLiteral("RequestScan"));
    request << QVariantMap();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(request, callTimeoutMs), this);
    const QString device = devicePath_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, device, done] {
        watcher->deleteLater();
        // A refused scan request (NetworkManager limits how often) still lists what it saw last.
        QDBusMessage list =
            QDBusMessage::createMethodCall(service, device, wirelessInterface, QStringLiteral("GetAllAccessPoints"));
        const QDBusMessage reply = bus_.call(list, QDBus::Block, callTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            logger_.error("Wi-Fi scan failed: %s", qPrintable(reply.errorMessage()));
            done(std::nullopt);
            return;
        }
        std::vector<AccessPoint> points;
        for (const QString& path : asObjectPaths(reply.arguments().constFirst())) {
            points.push_back(accessPointFrom(allProperties(path, accessPointInterface)));
        }
        done(std::move(points));
    });
}

}  // namespace ferrow::app
