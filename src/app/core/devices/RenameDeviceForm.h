#pragma once

#include "app/core/devices/RenameForm.h"

namespace ferrow::app {

// Renaming a device of the account, through the device service with a token
// from the account service. After a save it hands off at once and then
// announces deviceAssignmentChanged in the process.
class RenameDeviceForm : public RenameForm {
    Q_OBJECT
public:
    RenameDeviceForm(AccountFormContext context, QString deviceId, QString currentName, QObject* parent = nullptr)
        : RenameForm(std::move(context), std::move(deviceId), std::move(currentName), parent) {}

protected:
    Task<void> rename(QString deviceId, QString name) override;
    std::function<void()> afterSave() const override;
};

}  // namespace ferrow::app
