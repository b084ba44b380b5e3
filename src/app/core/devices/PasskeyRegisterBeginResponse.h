#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "app/core/devices/PasskeyCredentialDescriptor.h"

namespace ferrow::app {

// The options of a passkey registration (POST /api/auth/passkey/register/begin),
// shaped like the Web Authentication creation options with byte strings as
// base64url. Every member is required, including those the ceremony does
// not use.
struct PasskeyRegisterBeginResponse {
    struct RelyingParty {
        QString id;
        QString name;
        bool operator==(const RelyingParty&) const = default;
    };
    struct PasskeyUser {
        QString id;  // the user handle, base64url
        QString name;
        QString displayName;
        bool operator==(const PasskeyUser&) const = default;
    };
    struct PubKeyCredParam {
        QString type;
        qint64 alg = 0;
        bool operator==(const PubKeyCredParam&) const = default;
    };
    struct AuthenticatorSelection {
        QString residentKey;
        QString userVerification;
        bool operator==(const AuthenticatorSelection&) const = default;
    };

    QString challenge;
    RelyingParty rp;
    PasskeyUser user;
    QList<PubKeyCredParam> pubKeyCredParams;
    qint64 timeout = 0;
    AuthenticatorSelection authenticatorSelection;
    QList<PasskeyCredentialDescriptor> excludeCredentials;
    QString attestation;

    // Throws shared::DecodingError.
    static PasskeyRegisterBeginResponse decode(const QByteArray& json);

    bool operator==(const PasskeyRegisterBeginResponse&) const = default;
};

}  // namespace ferrow::app
