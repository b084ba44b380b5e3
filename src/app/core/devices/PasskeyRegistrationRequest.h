#pragma once

#include <QByteArray>
#include <QString>

namespace ferrow::app {

// A registration as the authenticator sees it: the relying party, the
// challenge and the account, decoded from the backend's options.
struct PasskeyRegistrationRequest {
    QString rpId;
    QByteArray challenge;
    QString userName;
    QByteArray userHandle;
};

}  // namespace ferrow::app
