#pragma once

#include <QByteArray>
#include <QString>

namespace ferrow::app {

// The reply of DELETE /api/devices/<id>.
struct DeviceRemoveResponse {
    bool success = false;
    QString message;

    // Throws shared::DecodingError.
    static DeviceRemoveResponse decode(const QByteArray& json);
};

}  // namespace ferrow::app
