#pragma once

#include <QString>

#include "app/core/account/AccountForm.h"
#include "app/core/account/PasswordStrength.h"

namespace ferrow::app {

// The reset-password form: the token from the link, or typed in when the
// link gave none (neither is trimmed), and a new password of at least fair
// strength twice. Hands off 2 s after the reset.
class ResetPasswordForm : public AccountForm {
    Q_OBJECT
    Q_PROPERTY(bool showsTokenField READ showsTokenField CONSTANT)
    Q_PROPERTY(QString tokenInput READ tokenInput WRITE setTokenInput NOTIFY stateChanged)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY stateChanged)
    Q_PROPERTY(QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap strength READ strength NOTIFY stateChanged)
public:
    static constexpr Clock::Duration successDelay{2000};

    ResetPasswordForm(AccountFormContext context, QString token, QObject* parent = nullptr);

    bool showsTokenField() const { return token_.isEmpty(); }
    QString tokenInput() const { return tokenInput_; }
    QString newPassword() const { return newPassword_; }
    QString confirmPassword() const { return confirmPassword_; }
    void setTokenInput(const QString& text);
    void setNewPassword(const QString& text);
    void setConfirmPassword(const QString& text);
    // The link's token when it has one, else what was typed.
    QString effectiveToken() const { return token_.isEmpty() ? tokenInput_ : token_; }
    bool canSubmit() const;
    QVariantMap strength() const { return PasswordStrength::describe(newPassword_, confirmPassword_); }

    Q_INVOKABLE void submit();

private:
    QString token_;
    QString tokenInput_;
    QString newPassword_;
    QString confirmPassword_;
    bool resetting_ = false;
};

}  // namespace ferrow::app
