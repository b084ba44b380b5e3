/*
 * Decodes the removal reply; success and message are both required, and success is passed on as
 * sent, without being judged here.
 */
#include "app/core/devices/DeviceRemoveResponse.h"

#include "app/core/foundation/JsonReader.h"

namespace ferrow::app {

DeviceRemoveResponse DeviceRemoveResponse::decode(const QByteArray& json) {
    const QJsonObject object = JsonReader::object(json);
    DeviceRemoveResponse reply;
    reply.success = JsonReader::requiredBool(object, "success");
    reply.message = JsonReader::requiredString(object, "message");
    return reply;
}

}  // namespace ferrow::app
