/*
 * Parses the reply that lists the account's passkeys.
 */
#include "app/core/devices/PasskeyListResponse.h"

#include "app/core/devices/PasskeyRecordList.h"
#include "app/core/foundation/JsonReader.h"

namespace ferrow::app {

PasskeyListResponse PasskeyListResponse::decode(const QByteArray& json) {
    const QJsonObject object = JsonReader::object(json);
    PasskeyListResponse reply;
    // The second "passkeys" names the array in error paths: a bad third entry is reported under
    // "passkeys", "[2]".
    reply.passkeys = decodePasskeyRecordList<PasskeyInfo>(JsonReader::requiredArray(object, "passkeys"), "passkeys");
    return reply;
}

}  // namespace ferrow::app
