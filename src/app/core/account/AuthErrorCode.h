#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace ferrow::app {

class Localizer;

// The backend error codes the application recognises. "INVALID_TOKEN" is
// `sessionExpired` with status 401 and `linkExpired` with status 400.
class AuthErrorCode {
public:
    enum Value {
        accountLocked,
        turnstileFailed,
        invalidCredentials,
        emailExists,
        invalidRegion,
        regionRequired,
        sessionExpired,
        linkExpired,
        noCode,
        tooManyAttempts,
    };

    static QList<AuthErrorCode> allCases();
    // Exact, case-sensitive match of the code text.
    static std::optional<AuthErrorCode> fromBackend(const QString& code, int statusCode);

    constexpr AuthErrorCode(Value value) : value_(value) {}
    Value value() const { return value_; }
    // The English message, the key of its translations.
    QString englishMessage() const;
    QString userMessage(const Localizer& localizer) const;

    bool operator==(const AuthErrorCode&) const = default;

private:
    Value value_;
};

}  // namespace ferrow::app
