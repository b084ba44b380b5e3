#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

#include "app/core/account/AccountForm.h"
#include "app/core/account/AuthRegion.h"
#include "app/core/account/PasswordStrength.h"
#include "app/core/foundation/FieldState.h"

namespace ferrow::app {

// The registration form: e-mail, a password of at least fair strength
// twice, a data region, the terms and the optional marketing opt-in; the
// summary lists what still keeps the button disabled. Hands off 2 s after
// the account was created.
class RegistrationForm : public AccountForm {
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY stateChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY stateChanged)
    Q_PROPERTY(QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY stateChanged)
    Q_PROPERTY(QString region READ regionRawValue WRITE setRegionRawValue NOTIFY stateChanged)
    Q_PROPERTY(bool termsAccepted READ termsAccepted WRITE setTermsAccepted NOTIFY stateChanged)
    Q_PROPERTY(bool marketingOptIn READ marketingOptIn WRITE setMarketingOptIn NOTIFY stateChanged)
    Q_PROPERTY(QString emailState READ emailStateName NOTIFY stateChanged)
    Q_PROPERTY(QString emailMessage READ emailMessage NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap strength READ strength NOTIFY stateChanged)
    Q_PROPERTY(QStringList summaryRows READ summaryRows NOTIFY stateChanged)
    Q_PROPERTY(bool showsSummary READ showsSummary NOTIFY stateChanged)
    Q_PROPERTY(QVariantList regionOptions READ regionOptions CONSTANT)
public:
    static constexpr Clock::Duration successDelay{2000};

    explicit RegistrationForm(AccountFormContext context, QObject* parent = nullptr);

    QString email() const { return email_; }
    QString password() const { return password_; }
    QString confirmPassword() const { return confirmPassword_; }
    const std::optional<AuthRegion>& region() const { return region_; }
    QString regionRawValue() const { return region_ ? region_->rawValue() : QString(); }
    bool termsAccepted() const { return termsAccepted_; }
    bool marketingOptIn() const { return marketingOptIn_; }
    void setEmail(const QString& text);
    void setPassword(const QString& text);
    void setConfirmPassword(const QString& text);
    // An unknown raw value (or "") selects no region.
    void setRegionRawValue(const QString& raw);
    void setTermsAccepted(bool accepted);
    void setMarketingOptIn(bool optIn);

    FieldState emailState() const;
    QString emailStateName() const { return emailState().name(); }
    QString emailMessage() const { return emailState().message; }
    bool passwordsMatch() const;
    bool canSubmit() const;
    // The account is being created, or its success shows before the hand-off.
    bool isUnderWay() const { return registering_ || showSuccess(); }
    QVariantMap strength() const { return PasswordStrength::describe(password_, confirmPassword_); }
    // English texts (translation keys) of what is missing, in display order.
    QStringList summaryRows() const;
    bool showsSummary() const { return !canSubmit() && !isLoading(); }
    // The regions by display name: {"value": raw value, "name": display name}.
    QVariantList regionOptions() const;
    static QList<AuthRegion> sortedRegions();

    Q_INVOKABLE void submit();

private:
    QString email_;
    QString password_;
    QString confirmPassword_;
    std::optional<AuthRegion> region_;
    bool termsAccepted_ = false;
    bool marketingOptIn_ = false;
    bool registering_ = false;
};

}  // namespace ferrow::app
