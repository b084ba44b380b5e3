#pragma once

#include <QByteArray>

#include "app/core/devices/PasskeyInfo.h"

namespace ferrow::app {

// The reply of POST /api/auth/passkey/register/complete: the passkey just registered.
struct PasskeyRegisterCompleteResponse {
    bool success = false;
    PasskeyInfo credential;

    // Throws shared::DecodingError.
    static PasskeyRegisterCompleteResponse decode(const QByteArray& json);
};

}  // namespace ferrow::app
