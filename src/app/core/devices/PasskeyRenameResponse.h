#pragma once

#include <QByteArray>

#include "app/core/devices/PasskeyInfo.h"

namespace ferrow::app {

// The reply of PATCH /api/auth/passkeys/<id>: the passkey after the rename.
struct PasskeyRenameResponse {
    bool success = false;
    PasskeyInfo credential;

    // Throws shared::DecodingError.
    static PasskeyRenameResponse decode(const QByteArray& json);
};

}  // namespace ferrow::app
