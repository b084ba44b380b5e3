#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace ferrow::app {

// A sign-in as the authenticator sees it. Without allowed credentials any
// passkey of the relying party may answer; with a list (even an empty one)
// only those named.
struct PasskeyAssertionRequest {
    QString rpId;
    QByteArray challenge;
    std::optional<QList<QByteArray>> allowedCredentials;
};

}  // namespace ferrow::app
