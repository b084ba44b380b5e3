#pragma once

#include <QString>
#include <optional>

#include "app/core/AccountForm.h"
#include "app/core/FieldState.h"

namespace ferrow::app {

// Giving a passkey of the account a new name, sent exactly as typed. One
// save at a time, whether from the button or from Return; going back does
// nothing while it runs. A failure keeps the typed name and shows the
// service's text.
class RenamePasskeyForm : public AccountForm {
    Q_OBJECT
    Q_PROPERTY(QString currentName READ currentName CONSTANT)
    Q_PROPERTY(QString newName READ newName WRITE setNewName NOTIFY stateChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)
    Q_PROPERTY(QString nameState READ nameStateName NOTIFY stateChanged)
public:
    RenamePasskeyForm(AccountFormContext context, QString passkeyId, QString currentName, QObject* parent = nullptr);

    bool isLoading() const override { return saving_; }
    QString errorMessage() const override { return error_.value_or(QString()); }
    QString currentName() const { return currentName_; }
    QString newName() const { return newName_; }
    void setNewName(const QString& name);
    bool canSave() const { return !saving_ && !newName_.isEmpty() && newName_ != currentName_; }
    FieldState nameState() const { return error_ ? FieldState::error() : FieldState::normal(); }
    QString nameStateName() const { return nameState().name(); }
    bool allows(const QString& callback) const override;

    // The save button and Return in the field.
    Q_INVOKABLE void save();
    void dismissError() override;

private:
    QString passkeyId_;
    QString currentName_;
    QString newName_;
    bool saving_ = false;
    std::optional<QString> error_;
};

}  // namespace ferrow::app
