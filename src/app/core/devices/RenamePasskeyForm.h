#pragma once

#include "app/core/devices/RenameForm.h"

namespace ferrow::app {

// Renaming a passkey of the account; going back does nothing while a save
// runs.
class RenamePasskeyForm : public RenameForm {
    Q_OBJECT
public:
    RenamePasskeyForm(AccountFormContext context, QString passkeyId, QString currentName, QObject* parent = nullptr)
        : RenameForm(std::move(context), std::move(passkeyId), std::move(currentName), parent) {}

    bool allows(const QString& callback) const override;

protected:
    Task<void> rename(QString passkeyId, QString name) override;
};

}  // namespace ferrow::app
