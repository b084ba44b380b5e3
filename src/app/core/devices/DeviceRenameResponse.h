#pragma once

#include <QByteArray>

#include "app/core/devices/DeviceInfo.h"

namespace ferrow::app {

// The reply of PATCH /api/devices/<id>: the device's record after the rename.
struct DeviceRenameResponse {
    bool success = false;
    DeviceInfo device;

    // Throws shared::DecodingError.
    static DeviceRenameResponse decode(const QByteArray& json);
};

}  // namespace ferrow::app
