/*
 * Follows one systemd unit through a chain of asynchronous D-Bus calls. The constructor subscribes
 * and asks for the unit's object; the answer leads to follow(), which connects the change signal
 * and then reads the present state. Readings and signals meet in report(), which drops repeats and
 * hands the mapped status to the callback. The call watchers are children of the registration, so
 * an answer that comes after its destruction runs none of this code.
 */
#include "app/linux/SystemdUnitStatusRegistration.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace ferrow::app {

namespace {

const QString systemdService = QStringLiteral("org.freedesktop.systemd1");
const QString systemdManagerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString systemdManagerInterface = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString systemdUnitInterface = QStringLiteral("org.freedesktop.systemd1.Unit");
const QString unitPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString activeStateName = QStringLiteral("ActiveState");
const QString loadStateName = QStringLiteral("LoadState");

}  // namespace

SystemdUnitStatusRegistration::SystemdUnitStatusRegistration(QDBusConnection bus, QString unitName,
                                                             ConnectionStatusSource::Changed changed,
                                                             platform::Logger logger)
    : bus_(std::move(bus)), unitName_(std::move(unitName)), changed_(std::move(changed)), logger_(std::move(logger)) {
    // Without a bus the registration stays idle: no path, no connection and no report.
    if (!bus_.isConnected()) return;
    // Without a subscriber systemd sends no unit signals; a refusal leaves
    // the signals that are sent anyway.
    bus_.asyncCall(QDBusMessage::createMethodCall(systemdService, systemdManagerPath, systemdManagerInterface, QStringLiteral("Subscribe")));
    // GetUnit is tried first because it does not make systemd load anything.
    findUnit(QStringLiteral("GetUnit"));
}

SystemdUnitStatusRegistration::~SystemdUnitStatusRegistration() {
    if (!connected_) return;
    // The arguments have to match those of the connect in follow(), slot signature included, or
    // the connection is not found.
    bus_.disconnect(systemdService, unitPath_, unitPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                    SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

void SystemdUnitStatusRegistration::findUnit(const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(systemdService, systemdManagerPath, systemdManagerInterface, method);
    call << unitName_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher* done) {
        // The watcher is emitting the signal that runs this code, so it is deleted later, from the
        // event loop.
        done->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *done;
        if (!reply.isError()) return follow(reply.value().path());
        // A unit that is not loaded now has no object until it is loaded.
        if (method == QLatin1String("GetUnit")) return findUnit(QStringLiteral("LoadUnit"));
        // Reached when LoadUnit has failed too. There is no further try: unitPath_ stays empty and
        // nothing is reported.
        logger_.error("Cannot follow the unit %s: %s", qPrintable(unitName_), qPrintable(reply.error().message()));
    });
}

void SystemdUnitStatusRegistration::follow(const QString& path) {
    unitPath_ = path;
    // Connected before the state is read: a change between the two steps then arrives as a signal
    // instead of being lost.
    connected_ = bus_.connect(systemdService, unitPath_, unitPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                              SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    if (!connected_) {
        logger_.error("Cannot follow the unit %s: %s", qPrintable(unitName_), qPrintable(bus_.lastError().message()));
        return;
    }
    readCurrentState();
}

void SystemdUnitStatusRegistration::readCurrentState() {
    QDBusMessage call = QDBusMessage::createMethodCall(systemdService, unitPath_, unitPropertiesInterface, QStringLiteral("GetAll"));
    // GetAll brings LoadState and ActiveState in one reply, so both describe the same moment.
    call << systemdUnitInterface;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        QDBusPendingReply<QVariantMap> reply = *done;
        // Only the first reading is lost here; the signal is connected already and later changes
        // still arrive.
        if (reply.isError()) return;
        const QVariantMap properties = reply.value();
        // A unit without a file is none of this manager's: its "inactive" says nothing.
        if (properties.value(loadStateName).toString() == QLatin1String("not-found")) return;
        const QVariant state = properties.value(activeStateName);
        // A missing property is an invalid variant and is not reported as an empty state.
        if (state.typeId() == QMetaType::QString) report(state.toString());
    });
}

void SystemdUnitStatusRegistration::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                                      const QStringList& invalidated) {
    // The signal is sent for other interfaces of the same object too, such as the service's own.
    if (interface != systemdUnitInterface) return;
    const auto value = changed.constFind(activeStateName);
    if (value != changed.constEnd()) {
        if (value->typeId() == QMetaType::QString) report(value->toString());
        return;
    }
    // A signal may name a property as changed without giving its value; then the value has to be
    // fetched.
    if (invalidated.contains(activeStateName)) readActiveState();
}

// Asks for the one property. Get wraps its value in a variant of its own, hence the QDBusVariant
// that is unpacked below.
void SystemdUnitStatusRegistration::readActiveState() {
    QDBusMessage call = QDBusMessage::createMethodCall(systemdService, unitPath_, unitPropertiesInterface, QStringLiteral("Get"));
    call << systemdUnitInterface << activeStateName;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *done;
        if (reply.isError()) return;
        const QVariant value = reply.value().variant();
        if (value.typeId() == QMetaType::QString) report(value.toString());
    });
}

void SystemdUnitStatusRegistration::report(const QString& state) {
    // The first reading and a signal may bring the same state.
    if (state == reported_) return;
    // Kept as systemd's text, before the mapping: "activating" followed by "active" makes two
    // calls even if both were to map to one status. It is stored before the callback runs, so a
    // repeat from within it is dropped.
    reported_ = state;
    if (changed_) changed_(vpnConnectionStatusFromActiveState(state));
}

}  // namespace ferrow::app
