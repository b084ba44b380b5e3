/*
 * Decodes the device list reply entry by entry, stopping at the first bad one with its position in
 * the error.
 */
#include "app/core/devices/DeviceListResponse.h"

#include <QDateTime>

#include "app/core/foundation/JsonReader.h"
#include "shared/DecodingError.h"

namespace ferrow::app {

DeviceListResponse DeviceListResponse::decode(const QByteArray& json) {
    const QJsonObject object = JsonReader::object(json);
    const QJsonArray devices = JsonReader::requiredArray(object, "devices");
    // One reading of the clock serves the whole list, so entries that fall back to it get equal
    // times.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    DeviceListResponse reply;
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const std::string position = "[" + std::to_string(i) + "]";
        if (!devices[i].isObject()) {
            throw shared::DecodingError::typeMismatch({std::vector<std::string>{"devices", position}}, "an object",
                                                      "another JSON value");
        }
        try {
            reply.devices.push_back(DeviceInfo::decode(devices[i].toObject(), now));
        } catch (const shared::DecodingError& error) {
            // Prefixes go on from the inside out: a bad type in the third entry is reported under
            // devices, [2], device_type.
            throw error.prefixed(position).prefixed("devices");
        }
    }
    return reply;
}

}  // namespace ferrow::app
