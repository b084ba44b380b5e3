/*
 * Holds what the user enters for a new account and decides when it may be sent. Each setter stores
 * a changed value and calls changed(), after which the page reads the derived state again:
 * canSubmit(), the strength and the summary rows. submit() hands the values to the account service
 * through run(), whose callback ends in either succeed() or a local error. registering_ spans that
 * whole time and blocks a second submission.
 */
#include "app/core/account/RegistrationForm.h"

#include <QVariantMap>
#include <algorithm>

#include "app/core/account/AccountService.h"
#include "app/core/account/EmailAddressCheck.h"
#include "app/core/account/PasswordStrength.h"
#include "app/core/foundation/Localizer.h"

namespace ferrow::app {

RegistrationForm::RegistrationForm(AccountFormContext context, QObject* parent)
    : AccountForm(std::move(context), parent) {}

// Returning early on an equal value avoids a needless notification, and so keeps a two-way binding
// from echoing. The other setters do the same.
void RegistrationForm::setEmail(const QString& text) {
    if (email_ == text) return;
    email_ = text;
    changed();
}

void RegistrationForm::setPassword(const QString& text) {
    if (password_ == text) return;
    password_ = text;
    changed();
}

void RegistrationForm::setConfirmPassword(const QString& text) {
    if (confirmPassword_ == text) return;
    confirmPassword_ = text;
    changed();
}

// An unknown raw value gives an empty optional, which clears an earlier choice; when nothing was
// selected, it counts as no change.
void RegistrationForm::setRegionRawValue(const QString& raw) {
    const std::optional<AuthRegion> region = AuthRegion::fromRawValue(raw);
    if (region_ == region) return;
    region_ = region;
    changed();
}

void RegistrationForm::setTermsAccepted(bool accepted) {
    if (termsAccepted_ == accepted) return;
    termsAccepted_ = accepted;
    changed();
}

void RegistrationForm::setMarketingOptIn(bool optIn) {
    if (marketingOptIn_ == optIn) return;
    marketingOptIn_ = optIn;
    changed();
}

FieldState RegistrationForm::emailState() const {
    return emailFieldState(email_);
}

// Two empty fields do not match, so an untouched form cannot pass on this test.
bool RegistrationForm::passwordsMatch() const {
    return !password_.isEmpty() && !confirmPassword_.isEmpty() && PasswordStrength::sameText(password_, confirmPassword_);
}

bool RegistrationForm::canSubmit() const {
    return EmailAddressCheck::check(email_) == EmailAddressCheck::Result::valid &&
           PasswordStrength::isAcceptable(PasswordStrength::evaluate(password_)) && passwordsMatch() &&
           region_.has_value() && termsAccepted_ && !isLoading() && !registering_ && !showSuccess();
}

// The text fields are reported only once something has been typed, while region and terms are
// listed from the start. Testing for weak alone is enough here, because an empty password is
// already excluded and every other level is acceptable.
QStringList RegistrationForm::summaryRows() const {
    QStringList rows;
    if (!email_.isEmpty() && EmailAddressCheck::check(email_) != EmailAddressCheck::Result::valid)
        rows << QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Valid email address"));
    if (!password_.isEmpty() && PasswordStrength::evaluate(password_) == PasswordStrength::Level::weak)
        rows << QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Password strength: Fair or better"));
    if (!confirmPassword_.isEmpty() && !passwordsMatch())
        rows << QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Passwords must match"));
    if (!region_) rows << QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Select a data region"));
    if (!termsAccepted_)
        rows << QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Accept Terms of Service and Privacy Policy"));
    return rows;
}

QList<AuthRegion> RegistrationForm::sortedRegions() {
    QList<AuthRegion> regions = AuthRegion::allCases();
    std::sort(regions.begin(), regions.end());
    return regions;
}

// The order comes from comparing the AuthRegion values, before the names are localized.
QVariantList RegistrationForm::regionOptions() const {
    QVariantList options;
    for (const AuthRegion& region : sortedRegions()) {
        options << QVariantMap{{QStringLiteral("value"), region.rawValue()},
                               {QStringLiteral("name"), context_.localizer.localized(region.displayName())}};
    }
    return options;
}

// The missing region is tested before canSubmit(), which would also refuse it but without a
// message.
void RegistrationForm::submit() {
    if (registering_ || isLoading() || showSuccess()) return;
    if (!region_) {
        setLocalError(context_.localizer.localized(QStringLiteral("Please select a data region")));
        return;
    }
    if (!canSubmit()) return;
    // Set before run() so that canSubmit() is already false when changed() makes the page read it,
    // and old errors vanish as the new attempt starts.
    registering_ = true;
    localError_.reset();
    context_.service.clearError();
    changed();
    run(context_.service.registerAccount(email_, password_, *region_, marketingOptIn_),
        [this](std::exception_ptr failure) {
            registering_ = false;
            if (!failure) {
                succeed(successDelay);
                return;
            }
            // A failure without a description still sets localError_, to an empty text.
            localError_ = describe(failure).value_or(QString());
            changed();
        });
}

}  // namespace ferrow::app
