/*
 * Declares a form whose properties share one change signal, so a new address or a change in
 * sending makes bound views read all of them again. The address enters through setEmail, canSubmit
 * decides whether submit goes ahead, and the result arrives later in a callback.
 */
#pragma once

#include <QString>

#include "app/core/account/AccountForm.h"
#include "app/core/foundation/FieldState.h"

namespace ferrow::app {

// The forgot-password form: one e-mail address, sent as typed; hands off
// 3 s after the reset mail was requested.
class ForgotPasswordForm : public AccountForm {
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY stateChanged)
    Q_PROPERTY(QString emailState READ emailStateName NOTIFY stateChanged)
    Q_PROPERTY(QString emailMessage READ emailMessage NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
    Q_PROPERTY(QString sentMessage READ sentMessage NOTIFY stateChanged)
public:
    static constexpr Clock::Duration successDelay{3000};

    explicit ForgotPasswordForm(AccountFormContext context, QObject* parent = nullptr);

    QString email() const { return email_; }
    void setEmail(const QString& email);
    FieldState emailState() const;
    // Name and message are both derived from email_ on each read, so they cannot disagree.
    QString emailStateName() const { return emailState().name(); }
    QString emailMessage() const { return emailState().message; }
    bool canSubmit() const;
    QString sentMessage() const;

    Q_INVOKABLE void submit();

private:
    QString email_;
    // True from submit until the request's callback; canSubmit is false meanwhile.
    bool sending_ = false;
};

}  // namespace ferrow::app
