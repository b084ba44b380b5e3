/*
 * Loads the account's devices through the service and offers them as a current row and a list of
 * other rows. A load raises generation_ and so does present, and a completion is applied only
 * while its number is still the latest. Rows are built from devices_ at each read, and each change
 * of state ends in changed().
 */
#include "app/core/devices/DeviceManagementModel.h"

#include <QDateTime>
#include <memory>

#include "app/core/account/AccountService.h"
#include "app/core/devices/DeviceError.h"
#include "app/core/devices/DeviceService.h"
#include "app/core/notifications/InProcessNotificationCenter.h"

namespace ferrow::app {

namespace {

// Writes `out` only after both awaits have succeeded, so a failure leaves it empty. A missing
// device service is reported as a network error before a token is asked for.
Task<void> fetchInto(AccountService* account, DeviceService* devices, std::shared_ptr<QList<DeviceInfo>> out) {
    if (!devices) throw DeviceError::networkError();
    const QString token = co_await account->validAccessToken();
    *out = (co_await devices->fetchDevices(token)).devices;
}

}  // namespace

// A second entry marked current goes into neither group and so appears in no row.
DeviceManagementModel::Groups DeviceManagementModel::group(const QList<DeviceInfo>& devices) {
    Groups groups;
    for (const DeviceInfo& device : devices) {
        if (!device.isCurrent) groups.others.append(device);
        else if (!groups.current) groups.current = device;
    }
    return groups;
}

QString DeviceManagementModel::iconName(const DeviceType& type) {
    switch (type.value()) {
    case DeviceType::ios: return QStringLiteral("iphone");
    case DeviceType::ipad: return QStringLiteral("ipad");
    // Both desktop kinds leave the switch and take the computer icon at the end.
    case DeviceType::mac:
    case DeviceType::linux: break;
    }
    return QStringLiteral("desktopcomputer");
}

DeviceManagementModel::DeviceManagementModel(AccountFormContext context, QObject* parent)
    : AccountForm(std::move(context), parent) {
    if (context_.notifications) {
        observer_ = context_.notifications->observe(InProcessNotificationCenter::deviceAssignmentChanged,
                                                    [this](const std::any&) { load(); });
    }
}

DeviceManagementModel::~DeviceManagementModel() {
    // The observer's callback captures this, so it has to be taken out before the model is gone.
    if (context_.notifications && observer_) context_.notifications->remove(observer_);
}

QString DeviceManagementModel::body() const {
    if (loading_) return QStringLiteral("loading");
    // An error hides the kept list until dismissError or a new load clears it.
    if (error_) return QStringLiteral("error");
    return QStringLiteral("list");
}

void DeviceManagementModel::load() {
    const quint64 generation = ++generation_;
    loading_ = true;
    error_.reset();
    changed();
    // Shared by the coroutine that fills it and the completion that reads it, so neither depends
    // on the other's lifetime.
    auto out = std::make_shared<QList<DeviceInfo>>();
    run(fetchInto(&context_.service, context_.devices, out), [this, generation, out](std::exception_ptr failure) {
        if (generation != generation_) return;  // a newer load is running or done
        // A failure without a text still sets error_, to an empty string, so body() reads "error"
        // and not "list".
        if (failure) error_ = describe(failure).value_or(QString());
        else devices_ = *out;
        loading_ = false;
        changed();
    });
}

void DeviceManagementModel::present(QList<DeviceInfo> devices) {
    // Makes the number of a running load stale, so its completion returns early and these devices
    // stay.
    ++generation_;
    devices_ = std::move(devices);
    loading_ = false;
    error_.reset();
    changed();
}

void DeviceManagementModel::keyringUnlocked() {
    if (error_) load();
}

void DeviceManagementModel::dismissError() {
    if (!error_) return;
    error_.reset();
    changed();
}

QVariantMap DeviceManagementModel::row(const DeviceInfo& device) const {
    return {
        {QStringLiteral("id"), device.id},
        {QStringLiteral("name"), device.deviceName},
        {QStringLiteral("icon"), iconName(device.deviceType)},
        {QStringLiteral("isCurrent"), device.isCurrent},
        {QStringLiteral("lastSeenText"), device.lastSeenText(QDateTime::currentDateTimeUtc())},
    };
}

QVariantMap DeviceManagementModel::currentDeviceRow() const {
    const Groups groups = group(devices_);
    return groups.current ? row(*groups.current) : QVariantMap{};
}

QVariantList DeviceManagementModel::otherDeviceRows() const {
    QVariantList rows;
    // The loop binds to a member of the temporary Groups, which keeps the whole temporary alive
    // until the loop ends.
    for (const DeviceInfo& device : group(devices_).others) rows.append(row(device));
    return rows;
}

}  // namespace ferrow::app
