#pragma once

#include <QString>
#include <optional>

#include "app/core/account/AccountForm.h"

namespace ferrow::app {

// The e-mail verification form: a six-digit code and a resend with a 60 s
// cooldown. The code keeps decimal digits only (those of other scripts
// turned into ASCII 0-9, everything else dropped), at most six. A code from
// a link (any web page can open one) only fills the field: nothing is sent
// until the user presses Verify. A resend error clears itself after 8 s
// unless replaced. Hands off 2 s after success.
class VerifyEmailForm : public AccountForm {
    Q_OBJECT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY stateChanged)
    Q_PROPERTY(bool codeComplete READ codeComplete NOTIFY stateChanged)
    Q_PROPERTY(bool canVerify READ canVerify NOTIFY stateChanged)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY stateChanged)
    Q_PROPERTY(bool isSendingVerificationEmail READ isSendingVerificationEmail NOTIFY stateChanged)
    Q_PROPERTY(bool verificationEmailSent READ verificationEmailSent NOTIFY stateChanged)
    Q_PROPERTY(QString verificationEmailError READ verificationEmailErrorText NOTIFY stateChanged)
    Q_PROPERTY(int verificationCooldownSeconds READ verificationCooldownSeconds NOTIFY stateChanged)
    Q_PROPERTY(bool canResend READ canResend NOTIFY stateChanged)
    Q_PROPERTY(QString resendButtonTitle READ resendButtonTitle NOTIFY stateChanged)
public:
    static constexpr int codeLength = 6;
    static constexpr int verificationCooldownDuration = 60;
    static constexpr Clock::Duration successDelay{2000};
    static constexpr Clock::Duration resendErrorLifetime{8000};

    VerifyEmailForm(AccountFormContext context, std::optional<QString> prefillCode, QObject* parent = nullptr);
    ~VerifyEmailForm() override;

    // What the code field keeps of an edit.
    static QString filterCode(const QString& text);

    QString code() const { return code_; }
    void setCode(const QString& text);
    bool codeComplete() const { return code_.size() == codeLength; }
    bool canVerify() const { return codeComplete() && !isLoading() && !verifying_; }
    QString accountEmail() const;
    bool isSendingVerificationEmail() const { return sending_; }
    bool verificationEmailSent() const { return sent_; }
    const std::optional<QString>& verificationEmailError() const { return resendError_; }
    QString verificationEmailErrorText() const { return resendError_.value_or(QString()); }
    int verificationCooldownSeconds() const { return cooldown_; }
    bool canResend() const { return !sending_ && cooldown_ <= 0; }
    QString resendButtonTitle() const;

    // The form came on screen: the link's code fills the field.
    Q_INVOKABLE void appear();
    // The verify button and Return: does nothing unless enabled.
    Q_INVOKABLE void verify();
    Q_INVOKABLE void resend();
    Q_INVOKABLE void dismissResendError();

private:
    void verifyCode();
    void startCooldown();
    void tickCooldown();

    std::optional<QString> prefillCode_;
    QString code_;
    bool verifying_ = false;
    bool sending_ = false;
    bool sent_ = false;
    std::optional<QString> resendError_;
    int cooldown_ = 0;
    ScheduledTask cooldownTask_;
    ScheduledTask resendErrorTask_;
};

}  // namespace ferrow::app
