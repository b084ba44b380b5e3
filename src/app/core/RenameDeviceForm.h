#pragma once

#include <QString>
#include <optional>

#include "app/core/AccountForm.h"
#include "app/core/FieldState.h"

namespace ferrow::app {

// The rename-device form: the device's name, saved through the device
// service with a token from the account service. One save at a time,
// whether from the button or from Return. After a save, hands off at once
// and then announces deviceAssignmentChanged in the process. A failure
// keeps the typed name and shows the service's text.
class RenameDeviceForm : public AccountForm {
    Q_OBJECT
    Q_PROPERTY(QString currentName READ currentName CONSTANT)
    Q_PROPERTY(QString newName READ newName WRITE setNewName NOTIFY stateChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)
    Q_PROPERTY(QString nameState READ nameStateName NOTIFY stateChanged)
public:
    RenameDeviceForm(AccountFormContext context, QString deviceId, QString currentName, QObject* parent = nullptr);

    bool isLoading() const override { return saving_; }
    QString errorMessage() const override { return error_.value_or(QString()); }
    QString currentName() const { return currentName_; }
    QString newName() const { return newName_; }
    void setNewName(const QString& name);
    bool canSave() const { return !saving_ && !newName_.isEmpty() && newName_ != currentName_; }
    FieldState nameState() const { return error_ ? FieldState::error() : FieldState::normal(); }
    QString nameStateName() const { return nameState().name(); }

    // The save button and Return in the field.
    Q_INVOKABLE void save();
    void dismissError() override;

private:
    QString deviceId_;
    QString currentName_;
    QString newName_;
    bool saving_ = false;
    std::optional<QString> error_;
};

}  // namespace ferrow::app
