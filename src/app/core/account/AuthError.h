#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>
#include <string>

#include "app/core/account/AuthErrorCode.h"
#include "platform/Logger.h"

namespace ferrow::app {

class Localizer;

// The error the account operations throw; what() is the English text,
// localizedDescription() the text the screens show.
class AuthError : public std::exception {
public:
    enum class Kind { coded, notAuthenticated, networkError, unrecognised };

    static AuthError coded(AuthErrorCode code, std::optional<double> retryAfter = std::nullopt) {
        return AuthError(Kind::coded, code, retryAfter);
    }
    static AuthError notAuthenticated() { return AuthError(Kind::notAuthenticated, AuthErrorCode::sessionExpired, {}); }
    static AuthError networkError() { return AuthError(Kind::networkError, AuthErrorCode::sessionExpired, {}); }
    static AuthError unrecognised() { return AuthError(Kind::unrecognised, AuthErrorCode::sessionExpired, {}); }

    // The error of a failed reply (status 400 or above): the body's known code
    // with its retryAfter, else sessionExpired for 401, else unrecognised
    // (logged at error level on `logger`). Never fails.
    static AuthError from(int statusCode, const QByteArray& body, const platform::Logger& logger);

    Kind kind() const { return kind_; }
    // For `coded` only.
    std::optional<AuthErrorCode> code() const;
    std::optional<double> retryAfter() const { return retryAfter_; }

    QString englishDescription() const;
    QString localizedDescription(const Localizer& localizer) const;
    const char* what() const noexcept override { return what_.c_str(); }

    bool operator==(const AuthError& other) const {
        return kind_ == other.kind_ && code() == other.code() && retryAfter_ == other.retryAfter_;
    }

private:
    AuthError(Kind kind, AuthErrorCode code, std::optional<double> retryAfter);

    Kind kind_;
    AuthErrorCode code_;
    std::optional<double> retryAfter_;
    std::string what_;
};

}  // namespace ferrow::app
