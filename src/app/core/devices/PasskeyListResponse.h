#pragma once

#include <QByteArray>
#include <QList>

#include "app/core/devices/PasskeyInfo.h"

namespace ferrow::app {

// The reply of GET /api/auth/passkeys. One passkey that does not decode
// fails the whole reply.
struct PasskeyListResponse {
    QList<PasskeyInfo> passkeys;

    // Throws shared::DecodingError.
    static PasskeyListResponse decode(const QByteArray& json);
};

}  // namespace ferrow::app
