/*
 * Follows the Wi-Fi interface and the network path through asynchronous D-Bus calls to
 * NetworkManager. Triggers such as start, a property change or the service coming and going run
 * refresh(), which begins a new reading in rounds: the manager, its devices, the active
 * connections with the active access point, then that access point's properties and any devices
 * still unread. apply() turns a finished reading into state, moves the subscriptions and emits the
 * signals; a generation number lets only the newest reading get that far. The route monitor feeds
 * the path separately through setRoutePath(), and scan() works outside the readings.
 */
#include "app/linux/NetworkManagerWifiBackend.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>
#include <map>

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

// NetworkManager's own numbers for device types, device states and access point flags. They arrive
// as plain unsigned integers, so these values must match the service's.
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
    // The type must match exactly: a missing property or one of another type gives no value
    // instead of a 0 that could pass for a real state or type.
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
    // A list can arrive still marshalled or already converted to the registered list type, so both
    // forms are accepted. The signature is checked before extraction because reading a
    // QDBusArgument as the wrong type does not give usable data.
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

// The properties of a GetAll reply; nothing for an error or another shape.
std::optional<QVariantMap> propertyMap(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const QVariant first = reply.arguments().constFirst();
    if (first.userType() != qMetaTypeId<QDBusArgument>()) return std::nullopt;
    const QDBusArgument argument = first.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a{sv}")) return std::nullopt;
    QVariantMap map;
    argument >> map;
    return map;
}

// NetworkManager gives the path "/" where there is no object, so that counts as no path, just like
// a missing or empty one.
bool isUsablePath(const std::optional<QString>& path) { return path && !path->isEmpty() && *path != QLatin1String("/"); }

}  // namespace

NetworkManagerWifiBackend::NetworkManagerWifiBackend(QDBusConnection bus, platform::Logger logger,
                                                     std::unique_ptr<platform::NetworkPathMonitor> pathMonitor,
                                                     QObject* parent)
    : WifiBackend(parent), bus_(std::move(bus)), logger_(std::move(logger)), pathMonitor_(std::move(pathMonitor)) {
    // Makes the list of object paths known to Qt's D-Bus type system, so that it can be marshalled
    // and extracted as one value.
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
}

// stop() runs while the members are still whole, so the monitor and the bus subscriptions are
// ended before anything they use is destroyed.
NetworkManagerWifiBackend::~NetworkManagerWifiBackend() { stop(); }

int NetworkManagerWifiBackend::strengthToDbm(int percent) {
    percent = std::clamp(percent, 0, 100);
    // Maps 0..100 percent linearly onto -100..-40 dBm; the added 50 rounds to the nearest whole
    // number. 0 gives -100, 33 gives -100 + 2030 / 100 = -80, and 100 gives -100 + 6050 / 100 =
    // -40.
    return -100 + (percent * 60 + 50) / 100;
}

WifiBackend::AccessPoint NetworkManagerWifiBackend::accessPointFrom(const QVariantMap& properties) {
    AccessPoint point;
    const QVariant ssid = unwrap(properties.value(QStringLiteral("Ssid")));
    if (ssid.userType() == QMetaType::QByteArray) point.ssid = ssidFromBytes(ssid.toByteArray());
    const QVariant strength = unwrap(properties.value(QStringLiteral("Strength")));
    // The strength is a D-Bus byte, hence the UChar test; any other type leaves the default signal
    // value in place.
    if (strength.userType() == QMetaType::UChar) point.rssi = strengthToDbm(strength.value<uchar>());
    const uint wpa = asUInt(unwrap(properties.value(QStringLiteral("WpaFlags")))).value_or(0);
    const uint rsn = asUInt(unwrap(properties.value(QStringLiteral("RsnFlags")))).value_or(0);
    const uint flags = asUInt(unwrap(properties.value(QStringLiteral("Flags")))).value_or(0);
    // Either flag set may name the key management, so both are merged. With RsnFlags 0x500 the PSK
    // and SAE bits make the point personal; with 0x200 it is enterprise. A point offering both
    // kinds has both marks set.
    const uint security = wpa | rsn;
    point.enterprise = (security & (keyManagement8021X | keyManagementSuiteB)) != 0;
    point.personal = (security & (keyManagementPsk | keyManagementSae)) != 0;
    // The privacy bit alone means WEP. WPA and RSN networks can set it too, so it counts only when
    // both of their flag sets are zero; a missing flag property reads as zero.
    point.wep = (flags & apFlagPrivacy) != 0 && wpa == 0 && rsn == 0;
    return point;
}

// What one reading has gathered so far.
struct NetworkManagerWifiBackend::Reading {
    // Compared with generation_ at each answer; once a newer reading or stop() has raised that
    // number, this reading is abandoned.
    uint64_t generation = 0;
    bool managerAbsent = false;  // not on the bus (a time-out is not absence)
    QStringList devices;
    bool wirelessEnabled = false;
    QStringList activeConnections;
    std::map<QString, QVariantMap> deviceProperties;
    QString wifiDevice;
    // Stays unset when Wi-Fi is off or the property could not be read; isUsablePath() treats that
    // like "/".
    std::optional<QString> activeAccessPoint;
    QVariantMap accessPointProperties;
    QStringList activeDevices;
};

// Calls started together; `then` runs once all of them have answered.
struct NetworkManagerWifiBackend::Batch {
    int pending = 0;
    std::function<void()> then;

    void done() {
        // Users start the count at 1 for themselves and call done() after launching their calls.
        // That extra count lets `then` run even when no call was needed, and keeps it from running
        // before the last call has been counted.
        if (--pending == 0 && then) then();
    }
};

void NetworkManagerWifiBackend::call(const QString& path, const QString& interface, const QString& method,
                                     const QVariantList& arguments, std::function<void(const QDBusMessage&)> then) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // The watcher is a child of this object and the connection has it as context, so no answer is
    // delivered after destruction. A call that exceeds the time limit finishes with an error
    // reply, so `then` still runs and a batch is not left waiting.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, static_cast<int>(callTimeout_.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, then = std::move(then)] {
        watcher->deleteLater();
        then(watcher->reply());
    });
}

void NetworkManagerWifiBackend::get(const QString& path, const QString& interface, const QString& name,
                                    std::function<void(QVariant)> then) {
    call(path, propertiesInterface, QStringLiteral("Get"), {interface, name},
         [then = std::move(then)](const QDBusMessage& reply) {
        // A failure becomes an invalid variant, which the typed readers turn into no value or an
        // empty list; callers need no separate error path.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return then({});
        then(unwrap(reply.arguments().constFirst()));
    });
}

void NetworkManagerWifiBackend::getAll(const QString& path, const QString& interface,
                                       std::function<void(std::optional<QVariantMap>)> then) {
    call(path, propertiesInterface, QStringLiteral("GetAll"), {interface},
         [then = std::move(then)](const QDBusMessage& reply) { then(propertyMap(reply)); });
}

QString NetworkManagerWifiBackend::hookUpFailure(const QString& path) const {
    QString reason = QStringLiteral("cannot follow the changes of %1").arg(path);
    if (!bus_.isConnected()) reason += QStringLiteral(": the D-Bus connection was lost");
    const QDBusError error = bus_.lastError();
    if (error.isValid()) reason += QStringLiteral(" (%1)").arg(error.message());
    return reason;
}

void NetworkManagerWifiBackend::start() {
    if (started_) return;
    started_ = true;
    if (!bus_.isConnected()) {
        logger_.info("No D-Bus connection: no Wi-Fi");
        ready_ = true;
        // Queued so that ready() comes after start() has returned, as it does when the answers
        // have to travel over the bus.
        QMetaObject::invokeMethod(this, &WifiBackend::ready, Qt::QueuedConnection);
        return;
    }
    serviceWatcher_ = new QDBusServiceWatcher(service, bus_,
                                              QDBusServiceWatcher::WatchForRegistration |
                                                  QDBusServiceWatcher::WatchForUnregistration,
                                              this);
    connect(serviceWatcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        logger_.info("NetworkManager appeared");
        refresh();
    });
    connect(serviceWatcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        logger_.info("NetworkManager left the bus: no Wi-Fi");
        refresh();
    });
    // Subscribed before the first reading below, so that a change made while that reading is under
    // way starts another one. A failed subscription is reported but does not prevent the reading.
    if (!bus_.connect(service, managerPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                      SLOT(managerPropertiesChanged(QString, QVariantMap, QStringList)))) {
        emit ssidMonitoringFailed(hookUpFailure(managerPath));
    }
    if (pathMonitor_) {
        QPointer<NetworkManagerWifiBackend> self(this);
        pathMonitor_->start([self](bool satisfied) {
            // The verdict is queued to this object's thread, since setRoutePath() changes state
            // that is used there without a lock.
            QMetaObject::invokeMethod(
                self, [self, satisfied] {
                    if (self) self->setRoutePath(satisfied);
                },
                Qt::QueuedConnection);
        });
    }
    refresh();
}

void NetworkManagerWifiBackend::stop() {
    if (!started_) return;
    started_ = false;
    ready_ = false;
    ++generation_;  // answers still on their way change nothing
    pendingSsidEvent_ = false;
    if (pathMonitor_) pathMonitor_->stop();
    bus_.disconnect(service, managerPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                    SLOT(managerPropertiesChanged(QString, QVariantMap, QStringList)));
    // Empty paths end both subscriptions and clear the stored paths, so a scan requested after
    // stop() reports that there is no device.
    watchDevice({});
    watchAccessPoint({});
    delete serviceWatcher_;
    serviceWatcher_ = nullptr;
}

void NetworkManagerWifiBackend::watchDevice(const QString& path) {
    // The same path keeps its subscription, so repeated readings do not disconnect and reconnect.
    // For a new one the old path is released first, which leaves at most one device followed.
    if (path == devicePath_) return;
    if (!devicePath_.isEmpty()) {
        bus_.disconnect(service, devicePath_, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                        SLOT(devicePropertiesChanged(QString, QVariantMap, QStringList)));
    }
    devicePath_ = path;
    if (!devicePath_.isEmpty() &&
        !bus_.connect(service, devicePath_, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                      SLOT(devicePropertiesChanged(QString, QVariantMap, QStringList)))) {
        emit ssidMonitoringFailed(hookUpFailure(devicePath_));
    }
}

void NetworkManagerWifiBackend::watchAccessPoint(const QString& path) {
    // Works like watchDevice(): an unchanged path is left alone, and an empty path only ends the
    // old subscription.
    if (path == accessPointPath_) return;
    if (!accessPointPath_.isEmpty()) {
        bus_.disconnect(service, accessPointPath_, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                        SLOT(accessPointPropertiesChanged(QString, QVariantMap, QStringList)));
    }
    accessPointPath_ = path;
    if (!accessPointPath_.isEmpty() &&
        !bus_.connect(service, accessPointPath_, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                      SLOT(accessPointPropertiesChanged(QString, QVariantMap, QStringList)))) {
        emit ssidMonitoringFailed(hookUpFailure(accessPointPath_));
    }
}

void NetworkManagerWifiBackend::refresh(bool ssidEvent) {
    if (!started_) return;
    // The flag outlives the reading that set it. If refresh(true) starts generation 5 and a plain
    // refresh() starts 6 before the answers arrive, 5 is dropped, but applying 6 still reports the
    // SSID event.
    pendingSsidEvent_ = pendingSsidEvent_ || ssidEvent;
    auto reading = std::make_shared<Reading>();
    reading->generation = ++generation_;
    call(managerPath, propertiesInterface, QStringLiteral("GetAll"), {managerInterface},
         [this, reading](const QDBusMessage& reply) {
        if (!isCurrent(reading)) return;
        const QString error = reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QString();
        // These two errors mean that nobody owns the service name. Others, such as a time-out,
        // leave the manager counted as present, which matters to updatePath() when there is no
        // route verdict.
        reading->managerAbsent = error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                                 error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
        if (const std::optional<QVariantMap> manager = propertyMap(reply)) {
            reading->devices = asObjectPaths(unwrap(manager->value(QStringLiteral("Devices"))));
            const QVariant enabled = unwrap(manager->value(QStringLiteral("WirelessEnabled")));
            reading->wirelessEnabled = enabled.userType() == QMetaType::Bool && enabled.toBool();
            reading->activeConnections = asObjectPaths(unwrap(manager->value(QStringLiteral("ActiveConnections"))));
        }
        // Also reached after an error: the reading then goes on with empty lists and ends as no
        // Wi-Fi, so ready() is emitted even on a machine without NetworkManager.
        readDevices(reading);
    });
}

bool NetworkManagerWifiBackend::isCurrent(const std::shared_ptr<Reading>& reading) const {
    return started_ && reading->generation == generation_;
}

// Each device's type and state.
void NetworkManagerWifiBackend::readDevices(const std::shared_ptr<Reading>& reading) {
    auto batch = std::make_shared<Batch>();
    // Runs once every listed device has answered. The first Wi-Fi device in the manager's order is
    // taken and later ones are ignored; a device without a readable type does not match.
    batch->then = [this, reading] {
        for (const QString& device : reading->devices) {
            if (asUInt(unwrap(reading->deviceProperties[device].value(QStringLiteral("DeviceType")))) ==
                deviceTypeWifi) {
                reading->wifiDevice = device;
                break;
            }
        }
        readConnectionsAndAccessPoint(reading);
    };
    // One count is held by this function until done() below, so an empty device list moves
    // straight on to the next round.
    batch->pending = 1;
    for (const QString& device : reading->devices) readDevice(reading, batch, device);
    batch->done();
}

// One device's properties, into the reading, as part of `batch`.
void NetworkManagerWifiBackend::readDevice(const std::shared_ptr<Reading>& reading, const std::shared_ptr<Batch>& batch,
                                           const QString& device) {
    ++batch->pending;
    getAll(device, deviceInterface, [this, reading, batch, device](std::optional<QVariantMap> properties) {
        // A stale answer returns without done(), so its batch never completes and the whole chain
        // of the old reading ends here.
        if (!isCurrent(reading)) return;
        // A failed answer is stored as an empty map. The device thus has an entry, which apply()
        // relies on when it looks up the Wi-Fi device with at().
        reading->deviceProperties[device] = properties.value_or(QVariantMap());
        batch->done();
    });
}

// The active connections' devices and, when Wi-Fi is on, the active access point.
void NetworkManagerWifiBackend::readConnectionsAndAccessPoint(const std::shared_ptr<Reading>& reading) {
    auto batch = std::make_shared<Batch>();
    batch->then = [this, reading] { readAccessPointAndOtherDevices(reading); };
    batch->pending = 1;
    for (const QString& connection : reading->activeConnections) {
        ++batch->pending;
        get(connection, activeConnectionInterface, QStringLiteral("Devices"), [this, reading, batch](QVariant devices) {
            if (!isCurrent(reading)) return;
            // A connection can have several devices, and two connections can share one, so this
            // list may hold duplicates.
            reading->activeDevices.append(asObjectPaths(devices));
            batch->done();
        });
    }
    const auto wifi = reading->deviceProperties.find(reading->wifiDevice);
    const auto state = wifi == reading->deviceProperties.end()
                           ? std::nullopt
                           : asUInt(unwrap(wifi->second.value(QStringLiteral("State"))));
    // The state must be known and above 20, the unavailable state: 20 itself skips the query, 30
    // makes it. apply() uses the same test for `powered`, and the two must agree or an access
    // point would be missing from a powered interface.
    if (!reading->wifiDevice.isEmpty() && reading->wirelessEnabled && state && *state > deviceStateUnavailable) {
        ++batch->pending;
        get(reading->wifiDevice, wirelessInterface, QStringLiteral("ActiveAccessPoint"),
            [this, reading, batch](QVariant active) {
            if (!isCurrent(reading)) return;
            reading->activeAccessPoint = asObjectPath(active);
            batch->done();
        });
    }
    batch->done();
}

// The access point's properties and the types of devices not read yet.
void NetworkManagerWifiBackend::readAccessPointAndOtherDevices(const std::shared_ptr<Reading>& reading) {
    // Last round: both kinds of call share one batch, so apply() sees the access point and the
    // device types together.
    auto batch = std::make_shared<Batch>();
    batch->then = [this, reading] { apply(*reading); };
    batch->pending = 1;
    if (isUsablePath(reading->activeAccessPoint)) {
        ++batch->pending;
        getAll(*reading->activeAccessPoint, accessPointInterface,
               [this, reading, batch](std::optional<QVariantMap> properties) {
            if (!isCurrent(reading)) return;
            reading->accessPointProperties = properties.value_or(QVariantMap());
            batch->done();
        });
    }
    for (const QString& device : reading->activeDevices) {
        if (reading->deviceProperties.count(device)) continue;
        // The empty entry marks the device as requested, so a second mention of it in the list is
        // skipped by the test above and not read twice.
        reading->deviceProperties[device] = {};
        readDevice(reading, batch, device);
    }
    batch->done();
}

void NetworkManagerWifiBackend::apply(const Reading& reading) {
    // Built from defaults, so whatever the reading lacks ends as absent, off or without a name;
    // nothing carries over from the previous state.
    Interface next;
    QString accessPoint;
    if (!reading.wifiDevice.isEmpty()) {
        next.present = true;
        const auto state =
            asUInt(unwrap(reading.deviceProperties.at(reading.wifiDevice).value(QStringLiteral("State"))));
        next.powered = reading.wirelessEnabled && state && *state > deviceStateUnavailable;
        if (next.powered && isUsablePath(reading.activeAccessPoint)) {
            accessPoint = *reading.activeAccessPoint;
            const AccessPoint point = accessPointFrom(reading.accessPointProperties);
            next.ssid = point.ssid;
            const QVariant hardware = unwrap(reading.accessPointProperties.value(QStringLiteral("HwAddress")));
            // The hardware address is kept only together with a readable name, so an interface
            // never has a BSSID without an SSID.
            if (next.ssid && hardware.userType() == QMetaType::QString && !hardware.toString().isEmpty()) {
                next.bssid = hardware.toString();
            }
            next.isEnterprise = next.ssid && point.enterprise;
        }
    }
    // The subscriptions follow the reading: an empty path, when there is no Wi-Fi device or no
    // access point, ends the old one.
    watchDevice(reading.wifiDevice);
    watchAccessPoint(accessPoint);

    Path types;
    // The types add up over the active devices: with Ethernet and Wi-Fi both active, both flags
    // are set. Devices of other types set no flag but still count in anyActive_ below.
    for (const QString& device : reading.activeDevices) {
        const auto found = reading.deviceProperties.find(device);
        if (found == reading.deviceProperties.end()) continue;
        const auto type = asUInt(unwrap(found->second.value(QStringLiteral("DeviceType"))));
        if (type == deviceTypeWifi) types.usesWifi = true;
        if (type == deviceTypeEthernet) types.usesEthernet = true;
        if (type == deviceTypeModem) types.usesCellular = true;
    }
    typesPath_ = types;
    anyActive_ = !reading.activeDevices.isEmpty();
    managerPresent_ = !reading.managerAbsent;

    // The comparisons need the old interface_, so they come before it is replaced.
    const bool ssidChangedNow = next.ssid != interface_.ssid || next.bssid != interface_.bssid;
    const bool poweredChanged = next.present != interface_.present || next.powered != interface_.powered;
    interface_ = next;
    const bool firstReading = !ready_;
    ready_ = true;
    // On the first reading a name that differs from the empty default is not a change. A pending
    // event is reported even if name and address are the same as before.
    const bool ssidEvent = pendingSsidEvent_ || (ssidChangedNow && !firstReading);
    pendingSsidEvent_ = false;
    // Comes after typesPath_, anyActive_ and managerPresent_ are set, because the path is computed
    // from them.
    const bool pathMoved = updatePath();
    if (firstReading) {
        emit ready();
        // The first reading is announced by ready() alone; receivers can read the complete state
        // then, and change signals start with the next reading.
        return;
    }
    // Emitted last, when interface_ and path_ both hold the new values, so a receiver that queries
    // this object sees the state the signal is about.
    if (ssidEvent) emit ssidChanged();
    if (poweredChanged || pathMoved) emit pathChanged();
}

bool NetworkManagerWifiBackend::updatePath() {
    Path next = typesPath_;
    // The route monitor's verdict wins once there is one. Before that, any active device counts as
    // a connection, and an absent NetworkManager does too, since its silence then says nothing
    // about the network. With the manager present and no active device the result is false.
    next.satisfied = routeSatisfied_.value_or(anyActive_ || !managerPresent_);
    const bool changed = next.satisfied != path_.satisfied || next.usesWifi != path_.usesWifi ||
                         next.usesEthernet != path_.usesEthernet || next.usesCellular != path_.usesCellular;
    path_ = next;
    return changed;
}

void NetworkManagerWifiBackend::setRoutePath(bool satisfied) {
    routeSatisfied_ = satisfied;
    // The verdict and path are stored even before the first reading, but the signal waits until
    // ready; that reading then uses the stored verdict.
    if (updatePath() && started_ && ready_) emit pathChanged();
}

void NetworkManagerWifiBackend::managerPropertiesChanged(const QString&, const QVariantMap& changed,
                                                         const QStringList&) {
    // Only these three properties are used from the manager. The change is a trigger, not a
    // source: the values are read afresh, which also covers properties that were only invalidated
    // or changed together.
    if (changed.contains(QStringLiteral("Devices")) || changed.contains(QStringLiteral("WirelessEnabled")) ||
        changed.contains(QStringLiteral("ActiveConnections"))) {
        refresh();
    }
}

void NetworkManagerWifiBackend::devicePropertiesChanged(const QString&, const QVariantMap& changed,
                                                        const QStringList&) {
    // The active access point moved: an SSID event, even when the name stayed.
    if (changed.contains(QStringLiteral("ActiveAccessPoint"))) {
        refresh(true);
    } else if (changed.contains(QStringLiteral("State"))) {
        refresh();
    }
}

void NetworkManagerWifiBackend::accessPointPropertiesChanged(const QString&, const QVariantMap& changed,
                                                             const QStringList&) {
    // Signal strength and other properties of the access point change often and are not part of
    // the state kept here, so they start no reading.
    if (changed.contains(QStringLiteral("Ssid"))) refresh(true);
}

void NetworkManagerWifiBackend::scan(ScanDone done) {
    if (devicePath_.isEmpty()) {
        // Queued so that `done` is not called from inside scan(), just as when the answer comes
        // over the bus.
        QMetaObject::invokeMethod(
            this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    // A copy, because a reading may move devicePath_ to another device while the scan request is
    // pending; the listing must come from the device that was asked to scan.
    const QString device = devicePath_;
    call(device, wirelessInterface, QStringLiteral("RequestScan"), {QVariantMap()},
         [this, device, done](const QDBusMessage&) {
        // A refused scan request (NetworkManager limits how often) still lists what it saw last.
        call(device, wirelessInterface, QStringLiteral("GetAllAccessPoints"), {},
             [this, done](const QDBusMessage& reply) {
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                logger_.error("Wi-Fi scan failed: %s", qPrintable(reply.errorMessage()));
                // No value means that there was no device or that the listing failed; a listing
                // without access points gives an empty vector instead.
                done(std::nullopt);
                return;
            }
            const QStringList paths = asObjectPaths(reply.arguments().constFirst());
            // One slot per access point, in the listing's order; one that has gone meanwhile is left out.
            auto points = std::make_shared<std::vector<std::optional<AccessPoint>>>(paths.size());
            auto batch = std::make_shared<Batch>();
            batch->then = [points, done] {
                std::vector<AccessPoint> found;
                for (auto& point : *points) {
                    if (point) found.push_back(std::move(*point));
                }
                done(std::move(found));
            };
            // The held count covers an empty listing: the loop adds nothing, and done() below
            // reports the empty result.
            batch->pending = 1;
            for (qsizetype i = 0; i < paths.size(); ++i) {
                ++batch->pending;
                getAll(paths[i], accessPointInterface, [points, batch, i](std::optional<QVariantMap> properties) {
                    // Answers can come in any order, so each goes to the slot of its index: if the
                    // third of three arrives first it fills slot 2, and the result keeps the
                    // listing's order. A failed read leaves its slot empty but still counts as
                    // answered.
                    if (properties) (*points)[static_cast<size_t>(i)] = accessPointFrom(*properties);
                    batch->done();
                });
            }
            batch->done();
        });
    });
}

}  // namespace ferrow::app
