#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace ferrow::app {

// The reply of DELETE /api/auth/passkeys/<id>.
struct PasskeyDeleteResponse {
    bool success = false;
    std::optional<QString> message;

    // Throws shared::DecodingError.
    static PasskeyDeleteResponse decode(const QByteArray& json);
};

}  // namespace ferrow::app
