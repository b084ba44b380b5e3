#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "app/core/devices/PasskeyCredentialDescriptor.h"

namespace ferrow::app {

// The options of a passkey sign-in (POST /api/auth/passkey/login/begin).
struct PasskeyLoginBeginResponse {
    QString challenge;  // base64url
    QString rpId;
    qint64 timeout = 0;
    QString userVerification;
    std::optional<QList<PasskeyCredentialDescriptor>> allowCredentials;  // absent or null: none

    // Throws shared::DecodingError.
    static PasskeyLoginBeginResponse decode(const QByteArray& json);

    bool operator==(const PasskeyLoginBeginResponse&) const = default;
};

}  // namespace ferrow::app
