/*
 * Translates backend code texts into the codes the application knows, and those codes into
 * messages for the user. fromBackend() is the way in, used by AuthError::from(), which falls back
 * on the HTTP status when it returns nullopt. englishMessage() supplies the text that
 * userMessage() then looks up in the Localizer.
 */
#include "app/core/account/AuthErrorCode.h"

#include "app/core/foundation/Localizer.h"

namespace ferrow::app {

// Kept by hand: a new enumerator has to be added here as well as in fromBackend() and
// englishMessage().
QList<AuthErrorCode> AuthErrorCode::allCases() {
    return {accountLocked, turnstileFailed, invalidCredentials, emailExists, invalidRegion,
            regionRequired, sessionExpired, linkExpired,        noCode,      tooManyAttempts};
}

std::optional<AuthErrorCode> AuthErrorCode::fromBackend(const QString& code, int statusCode) {
    if (code == QLatin1String("ACCOUNT_LOCKED")) return accountLocked;
    if (code == QLatin1String("TURNSTILE_FAILED")) return turnstileFailed;
    if (code == QLatin1String("INVALID_CREDENTIALS")) return invalidCredentials;
    if (code == QLatin1String("EMAIL_EXISTS")) return emailExists;
    if (code == QLatin1String("INVALID_REGION")) return invalidRegion;
    if (code == QLatin1String("REGION_REQUIRED")) return regionRequired;
    // The one text whose meaning depends on the status: 401 gives sessionExpired and 400 gives
    // linkExpired. With 403, say, it counts as unknown, and AuthError::from() then logs it and
    // returns unrecognised.
    if (code == QLatin1String("INVALID_TOKEN")) {
        if (statusCode == 401) return sessionExpired;
        if (statusCode == 400) return linkExpired;
        return std::nullopt;
    }
    if (code == QLatin1String("NO_CODE")) return noCode;
    if (code == QLatin1String("TOO_MANY_ATTEMPTS")) return tooManyAttempts;
    return std::nullopt;
}

// QT_TRANSLATE_NOOP only marks the text for extraction and leaves it in English. Since the text is
// also the lookup key, rewording a message here means changing the key in the translations too.
QString AuthErrorCode::englishMessage() const {
    switch (value_) {
        case accountLocked:
            return QStringLiteral(
                QT_TRANSLATE_NOOP("Ferrow", "Too many sign-in attempts. Your account is temporarily locked."));
        case turnstileFailed:
            return QStringLiteral(QT_TRANSLATE_NOOP(
                "Ferrow",
                "We couldn't verify this request. Please try again — if it keeps happening, contact support."));
        case invalidCredentials: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Incorrect email or password."));
        case emailExists:
            return QStringLiteral(
                QT_TRANSLATE_NOOP("Ferrow", "An account with this email already exists. Try signing in instead."));
        case invalidRegion: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Please choose a valid data region."));
        case regionRequired:
            return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Please choose a data region to continue."));
        case sessionExpired:
            return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Your session has expired. Please sign in again."));
        case linkExpired:
            return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "This link has expired. Please request a new one."));
        case noCode:
            return QStringLiteral(
                QT_TRANSLATE_NOOP("Ferrow", "No valid verification code found. Please request a new one."));
        case tooManyAttempts:
            return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Too many attempts. Please request a new code."));
    }
    // Reached only if value_ holds something outside the enumerators.
    return {};
}

QString AuthErrorCode::userMessage(const Localizer& localizer) const { return localizer.localized(englishMessage()); }

}  // namespace ferrow::app
