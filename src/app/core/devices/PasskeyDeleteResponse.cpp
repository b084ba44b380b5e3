/*
 * Parses the reply to a passkey deletion; `success` is required and its value is only stored, so
 * false does not throw here.
 */
#include "app/core/devices/PasskeyDeleteResponse.h"

#include "app/core/foundation/JsonReader.h"

namespace ferrow::app {

PasskeyDeleteResponse PasskeyDeleteResponse::decode(const QByteArray& json) {
    const QJsonObject object = JsonReader::object(json);
    PasskeyDeleteResponse reply;
    reply.success = JsonReader::requiredBool(object, "success");
    reply.message = JsonReader::optionalString(object, "message");
    return reply;
}

}  // namespace ferrow::app
