#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "app/core/account/AccountForm.h"
#include "app/core/devices/DeviceInfo.h"

namespace ferrow::app {

// The account's device list: this computer apart from the others. Loads
// when built, on "Try Again" and on every deviceAssignmentChanged; each
// load has a number and only the latest one's result is taken, so a slow
// older load never overwrites a newer list. A failed load keeps the list
// and shows the service's text. Rename and removal belong to the owner.
class DeviceManagementModel : public AccountForm {
    Q_OBJECT
    Q_PROPERTY(QString body READ body NOTIFY stateChanged)
    Q_PROPERTY(bool hasCurrentDevice READ hasCurrentDevice NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap currentDevice READ currentDeviceRow NOTIFY stateChanged)
    Q_PROPERTY(QVariantList otherDevices READ otherDeviceRows NOTIFY stateChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY stateChanged)
public:
    struct Groups {
        std::optional<DeviceInfo> current;  // the first entry marked current
        QList<DeviceInfo> others;           // entries not marked current, in order
    };
    static Groups group(const QList<DeviceInfo>& devices);
    // The icon of a device kind: computer, phone or tablet.
    static QString iconName(const DeviceType& type);

    explicit DeviceManagementModel(AccountFormContext context, QObject* parent = nullptr);
    ~DeviceManagementModel() override;

    bool isLoading() const override { return loading_; }
    QString errorMessage() const override { return error_.value_or(QString()); }
    // "loading", "error" or "list".
    QString body() const;
    const QList<DeviceInfo>& devices() const { return devices_; }
    bool hasCurrentDevice() const { return group(devices_).current.has_value(); }
    QVariantMap currentDeviceRow() const;
    QVariantList otherDeviceRows() const;
    bool isEmpty() const { return devices_.isEmpty(); }

    Q_INVOKABLE void load();
    // Shows `devices` as if a load had brought them; a load under way is dropped (previews).
    void present(QList<DeviceInfo> devices);
    void dismissError() override;

protected:
    // A list that failed for the locked keyring loads again once it is open.
    void keyringUnlocked() override;

private:
    QVariantMap row(const DeviceInfo& device) const;

    QList<DeviceInfo> devices_;
    bool loading_ = true;
    std::optional<QString> error_;
    quint64 generation_ = 0;
    quint64 observer_ = 0;
};

}  // namespace ferrow::app
