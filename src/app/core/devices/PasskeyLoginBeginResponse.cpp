/*
 * Parses the options that start a passkey sign-in, leaving the challenge as base64url text for the
 * coordinator to decode. `timeout` and `userVerification` must be present although
 * performAssertion() does not read them.
 */
#include "app/core/devices/PasskeyLoginBeginResponse.h"

#include "app/core/devices/PasskeyRecordList.h"
#include "app/core/foundation/JsonReader.h"

namespace ferrow::app {

PasskeyLoginBeginResponse PasskeyLoginBeginResponse::decode(const QByteArray& json) {
    const QJsonObject object = JsonReader::object(json);
    PasskeyLoginBeginResponse options;
    options.challenge = JsonReader::requiredString(object, "challenge");
    options.rpId = JsonReader::requiredString(object, "rpId");
    options.timeout = JsonReader::requiredInteger(object, "timeout");
    options.userVerification = JsonReader::requiredString(object, "userVerification");
    // An empty array gives an empty list, not nullopt; performAssertion() treats both as no list.
    if (const std::optional<QJsonArray> allowed = JsonReader::optionalArray(object, "allowCredentials")) {
        options.allowCredentials = decodePasskeyRecordList<PasskeyCredentialDescriptor>(*allowed, "allowCredentials");
    }
    return options;
}

}  // namespace ferrow::app
