/*
 * Builds the account errors and their texts, and maps a failed backend reply to one of them.
 * from() reads the JSON body, lets AuthErrorCode::fromBackend() interpret the code, and falls back
 * on the status when that gives nothing. The English text serves both as what() and as the key for
 * the localized text.
 */
#include "app/core/account/AuthError.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "app/core/foundation/Localizer.h"

namespace ferrow::app {

// what_ is declared last in the class, so kind_ and code_ are already set when
// englishDescription() reads them here; keep that member order.
AuthError::AuthError(Kind kind, AuthErrorCode code, std::optional<double> retryAfter)
    : kind_(kind), code_(code), retryAfter_(retryAfter), what_(englishDescription().toStdString()) {}

std::optional<AuthErrorCode> AuthError::code() const {
    // The other kinds store sessionExpired as a mere filler, which must not reach callers or the
    // equality operator that compares through code().
    if (kind_ != Kind::coded) return std::nullopt;
    return code_;
}

QString AuthError::englishDescription() const {
    switch (kind_) {
        case Kind::coded: return code_.englishMessage();
        case Kind::notAuthenticated:
            return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Not authenticated. Please sign in."));
        case Kind::networkError:
            return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Network error. Please check your connection."));
        case Kind::unrecognised:
            return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Something went wrong. Please try again."));
    }
    return {};
}

QString AuthError::localizedDescription(const Localizer& localizer) const {
    return localizer.localized(englishDescription());
}

AuthError AuthError::from(int statusCode, const QByteArray& body, const platform::Logger& logger) {
    // The error body {"error", "code"?, "retryAfter"?}; without a text "error" it counts as absent.
    std::optional<QString> message;
    std::optional<QString> code;
    std::optional<double> retryAfter;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject object = document.object();
    const QJsonValue error = object.value(QLatin1String("error"));
    const QJsonValue codeValue = object.value(QLatin1String("code"));
    const QJsonValue retryValue = object.value(QLatin1String("retryAfter"));
    // One field of the wrong type discards the whole body: a numeric "code", say, also loses the
    // message and retryAfter. Invalid JSON ends up here as an empty object and fails the same
    // test.
    const bool decodes = document.isObject() && error.isString() &&
                         (codeValue.isUndefined() || codeValue.isNull() || codeValue.isString()) &&
                         (retryValue.isUndefined() || retryValue.isNull() || retryValue.isDouble());
    if (decodes) {
        message = error.toString();
        if (codeValue.isString()) code = codeValue.toString();
        if (retryValue.isDouble()) retryAfter = retryValue.toDouble();
    }
    if (code) {
        if (std::optional<AuthErrorCode> known = AuthErrorCode::fromBackend(*code, statusCode)) {
            return coded(*known, retryAfter);
        }
    }
    // Reached with an absent or unknown code; any retryAfter that was read is dropped on this
    // path.
    if (statusCode == 401) return coded(AuthErrorCode::sessionExpired);
    logger.error("Unmapped backend error: status=%d code=%s message=%s", statusCode,
                 code ? qPrintable(*code) : "nil", message ? qPrintable(*message) : "nil");
    return unrecognised();
}

}  // namespace ferrow::app
