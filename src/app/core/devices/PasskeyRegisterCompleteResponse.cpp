/*
 * Decodes the reply field by field, each one required, so a returned value is always complete; a
 * bad field ends in an exception instead.
 */
#include "app/core/devices/PasskeyRegisterCompleteResponse.h"

#include "app/core/foundation/JsonReader.h"
#include "shared/DecodingError.h"

namespace ferrow::app {

PasskeyRegisterCompleteResponse PasskeyRegisterCompleteResponse::decode(const QByteArray& json) {
    const QJsonObject object = JsonReader::object(json);
    PasskeyRegisterCompleteResponse reply;
    reply.success = JsonReader::requiredBool(object, "success");
    const QJsonObject credential = JsonReader::requiredObject(object, "credential");
    try {
        reply.credential = PasskeyInfo::decode(credential);
    } catch (const shared::DecodingError& error) {
        // The nested decoder doesn't know where its object sat, so the outer field's name is added
        // here.
        throw error.prefixed("credential");
    }
    return reply;
}

}  // namespace ferrow::app
