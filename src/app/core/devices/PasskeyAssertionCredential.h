#pragma once

#include <QByteArray>

namespace ferrow::app {

// What an authenticator hands back from a sign-in.
struct PasskeyAssertionCredential {
    QByteArray credentialId;
    QByteArray rawClientDataJSON;
    QByteArray rawAuthenticatorData;
    QByteArray signature;  // DER-encoded ECDSA
    QByteArray userHandle;
};

}  // namespace ferrow::app
