#pragma once

#include <QString>
#include <optional>

#include "app/core/account/AccountForm.h"
#include "app/core/foundation/FieldState.h"

namespace ferrow::app {

// The sign-in form: e-mail and password, or a passkey. A failure that
// carries a positive retry delay locks the e-mail sign-in until that
// deadline on the application clock, and the banner counts down to it
// (ticking once a second while the lockout lasts). Dismissing the banner or
// starting another attempt ends the lockout (the backend enforces the
// limit). Each way of signing in runs at most once at a time. On success
// the form hands off 1.5 s later.
class SignInForm : public AccountForm {
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY stateChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY stateChanged)
    Q_PROPERTY(QString emailState READ emailStateName NOTIFY stateChanged)
    Q_PROPERTY(QString emailMessage READ emailMessage NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
    Q_PROPERTY(bool isLockedOut READ isLockedOut NOTIFY stateChanged)
    Q_PROPERTY(bool showsCountdown READ showsCountdown NOTIFY stateChanged)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY stateChanged)
public:
    static constexpr Clock::Duration successDelay{1500};

    explicit SignInForm(AccountFormContext context, QObject* parent = nullptr);
    ~SignInForm() override;

    QString email() const { return email_; }
    QString password() const { return password_; }
    void setEmail(const QString& email);
    void setPassword(const QString& password);

    FieldState emailState() const;
    QString emailStateName() const { return emailState().name(); }
    QString emailMessage() const { return emailState().message; }
    bool canSubmit() const;
    bool isLockedOut() const { return lockoutUntil_.has_value(); }
    const std::optional<Clock::TimePoint>& lockoutUntil() const { return lockoutUntil_; }
    bool showsCountdown() const;
    QString countdownText() const;
    bool isPasskeySignInRunning() const { return passkeyRunning_; }

    // "Sign In" and Return: does nothing unless enabled.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void signInWithPasskey();
    void dismissError() override;

private:
    void beginAttempt();
    void handleOutcome(std::exception_ptr failure);
    void setLockout(std::optional<Clock::TimePoint> deadline);
    void tick();

    QString email_;
    QString password_;
    bool signingIn_ = false;
    bool passkeyRunning_ = false;
    std::optional<Clock::TimePoint> lockoutUntil_;
    ScheduledTask lockoutTask_;
    ScheduledTask tickTask_;
};

}  // namespace ferrow::app
