#pragma once

#include <QByteArray>
#include <QList>

#include "app/core/devices/DeviceInfo.h"

namespace ferrow::app {

// The reply of GET /api/devices: every device in the reply's order. One
// device that does not decode fails the whole reply.
struct DeviceListResponse {
    QList<DeviceInfo> devices;

    // Throws shared::DecodingError.
    static DeviceListResponse decode(const QByteArray& json);
};

}  // namespace ferrow::app
