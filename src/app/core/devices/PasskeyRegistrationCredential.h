#pragma once

#include <QByteArray>
#include <optional>

namespace ferrow::app {

// What an authenticator hands back from a registration.
struct PasskeyRegistrationCredential {
    QByteArray credentialId;
    QByteArray rawClientDataJSON;
    std::optional<QByteArray> rawAttestationObject;
};

}  // namespace ferrow::app
