/*
 * Parses the options that start a passkey registration, checking that each member is present with
 * the right JSON type but not what the values mean. Nested objects go through member() and arrays
 * through decodePasskeyRecordList(); both add their key to a decoding error, so its path leads
 * from the root to the faulty value.
 */
#include "app/core/devices/PasskeyRegisterBeginResponse.h"

#include "app/core/devices/PasskeyRecordList.h"
#include "app/core/foundation/JsonReader.h"

namespace ferrow::app {

namespace {

// Decodes the object under `key`. If "user" lacks its "name", the inner error is rethrown with
// "user" put in front of its path.
template <typename Decode>
auto member(const QJsonObject& object, const char* key, Decode decode) {
    // Outside the try, so an error about the object itself passes on without the added prefix.
    const QJsonObject inner = JsonReader::requiredObject(object, key);
    try {
        return decode(inner);
    } catch (const shared::DecodingError& error) {
        throw error.prefixed(key);
    }
}

}  // namespace

PasskeyRegisterBeginResponse PasskeyRegisterBeginResponse::decode(const QByteArray& json) {
    const QJsonObject object = JsonReader::object(json);
    PasskeyRegisterBeginResponse options;
    options.challenge = JsonReader::requiredString(object, "challenge");
    options.rp = member(object, "rp", [](const QJsonObject& o) {
        return RelyingParty{JsonReader::requiredString(o, "id"), JsonReader::requiredString(o, "name")};
    });
    options.user = member(object, "user", [](const QJsonObject& o) {
        return PasskeyUser{JsonReader::requiredString(o, "id"), JsonReader::requiredString(o, "name"),
                           JsonReader::requiredString(o, "displayName")};
    });
    // Adapter for decodePasskeyRecordList(), which needs a static decode() that PubKeyCredParam
    // does not have. The list takes its element type from what decode() returns, so it holds
    // PubKeyCredParam, not Param.
    struct Param {
        static PubKeyCredParam decode(const QJsonObject& o) {
            return PubKeyCredParam{JsonReader::requiredString(o, "type"), JsonReader::requiredInteger(o, "alg")};
        }
    };
    options.pubKeyCredParams =
        decodePasskeyRecordList<Param>(JsonReader::requiredArray(object, "pubKeyCredParams"), "pubKeyCredParams");
    options.timeout = JsonReader::requiredInteger(object, "timeout");
    options.authenticatorSelection = member(object, "authenticatorSelection", [](const QJsonObject& o) {
        return AuthenticatorSelection{JsonReader::requiredString(o, "residentKey"),
                                      JsonReader::requiredString(o, "userVerification")};
    });
    // The array is required but may be empty.
    options.excludeCredentials = decodePasskeyRecordList<PasskeyCredentialDescriptor>(
        JsonReader::requiredArray(object, "excludeCredentials"), "excludeCredentials");
    options.attestation = JsonReader::requiredString(object, "attestation");
    return options;
}

}  // namespace ferrow::app
