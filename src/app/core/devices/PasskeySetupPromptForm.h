#pragma once

#include <QString>
#include <optional>

#include "app/core/account/AccountForm.h"

namespace ferrow::app {

// The offer to add a passkey of this computer after sign-in. A success
// records the completed set-up before the confirmation shows, refreshes the
// user (its failure ignored) and hands off once, 1.5 s after the
// confirmation appeared. A cancelled prompt shows nothing; skipping is the
// owner's to record, and is refused while a registration runs.
class PasskeySetupPromptForm : public AccountForm {
    Q_OBJECT
    Q_PROPERTY(bool isRegistering READ isRegistering NOTIFY stateChanged)
public:
    static constexpr Clock::Duration completionDelay{1500};

    explicit PasskeySetupPromptForm(AccountFormContext context, QObject* parent = nullptr);

    bool isLoading() const override { return registering_; }
    QString errorMessage() const override { return error_.value_or(QString()); }
    bool isRegistering() const { return registering_; }
    bool allows(const QString& callback) const override;

    Q_INVOKABLE void setUp();
    void dismissError() override;

private:
    bool registering_ = false;
    std::optional<QString> error_;
};

}  // namespace ferrow::app
