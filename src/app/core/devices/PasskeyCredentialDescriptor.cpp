/*
 * Reads one credential descriptor from JSON. `id` stays base64url text here and its encoding is
 * not checked; `type` may be any string.
 */
#include "app/core/devices/PasskeyCredentialDescriptor.h"

#include "app/core/foundation/JsonReader.h"

namespace ferrow::app {

PasskeyCredentialDescriptor PasskeyCredentialDescriptor::decode(const QJsonObject& object) {
    PasskeyCredentialDescriptor descriptor;
    descriptor.type = JsonReader::requiredString(object, "type");
    descriptor.id = JsonReader::requiredString(object, "id");
    descriptor.transports = JsonReader::optionalStringList(object, "transports");
    return descriptor;
}

}  // namespace ferrow::app
