/*
 * Decodes the rename reply, leaving the nested device record to DeviceInfo::decode.
 */
#include "app/core/devices/DeviceRenameResponse.h"

#include "app/core/foundation/JsonReader.h"
#include "shared/DecodingError.h"

namespace ferrow::app {

DeviceRenameResponse DeviceRenameResponse::decode(const QByteArray& json) {
    const QJsonObject object = JsonReader::object(json);
    DeviceRenameResponse reply;
    reply.success = JsonReader::requiredBool(object, "success");
    const QJsonObject device = JsonReader::requiredObject(object, "device");
    try {
        reply.device = DeviceInfo::decode(device);
    } catch (const shared::DecodingError& error) {
        // Puts the outer field in front of the path, so an unknown type is reported under device,
        // device_type.
        throw error.prefixed("device");
    }
    return reply;
}

}  // namespace ferrow::app
