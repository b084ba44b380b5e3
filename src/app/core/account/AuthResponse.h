#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "app/core/account/UserAccount.h"

namespace ferrow::app {

// The reply of every call that opens or renews a session.
struct AuthResponse {
    QString jwt;
    std::optional<QString> refreshToken;
    std::optional<UserAccount> user;

    // "jwt" required; "refresh_token" and "user" may be absent or null.
    // Throws shared::DecodingError (not JSON, HTML, wrong types).
    static AuthResponse decode(const QByteArray& json);
};

}  // namespace ferrow::app
