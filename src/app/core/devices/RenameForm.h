#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "app/core/account/AccountForm.h"
#include "app/core/foundation/FieldState.h"

namespace ferrow::app {

// Giving an item of the account (a device, a passkey) a new name, sent
// exactly as typed. One save at a time, whether from the button or from
// Return. A failure keeps the typed name and shows the service's text.
class RenameForm : public AccountForm {
    Q_OBJECT
    Q_PROPERTY(QString currentName READ currentName CONSTANT)
    Q_PROPERTY(QString newName READ newName WRITE setNewName NOTIFY stateChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)
    Q_PROPERTY(QString nameState READ nameStateName NOTIFY stateChanged)
public:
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

protected:
    RenameForm(AccountFormContext context, QString itemId, QString currentName, QObject* parent);

    // The request that renames the item.
    virtual Task<void> rename(QString itemId, QString name) = 0;
    // Run after a save has been handed off, even when that ended the form:
    // it must not use the form.
    virtual std::function<void()> afterSave() const { return {}; }

private:
    QString itemId_;
    QString currentName_;
    QString newName_;
    bool saving_ = false;
    std::optional<QString> error_;
};

}  // namespace ferrow::app
