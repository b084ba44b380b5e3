/*
 * Decodes a session reply from JSON, handing the nested account to UserAccount::decode().
 */
#include "app/core/account/AuthResponse.h"

#include "app/core/foundation/JsonReader.h"
#include "shared/DecodingError.h"

namespace ferrow::app {

AuthResponse AuthResponse::decode(const QByteArray& json) {
    const QJsonObject object = JsonReader::object(json);
    AuthResponse reply;
    reply.jwt = JsonReader::requiredString(object, "jwt");
    reply.refreshToken = JsonReader::optionalString(object, "refresh_token");
    if (std::optional<QJsonObject> user = JsonReader::optionalObject(object, "user")) {
        try {
            // An error inside the account is rethrown with "user" prefixed, so that it tells where
            // in the whole reply the decoding failed.
            reply.user = UserAccount::decode(*user);
        } catch (const shared::DecodingError& error) {
            throw error.prefixed("user");
        }
    }
    return reply;
}

}  // namespace ferrow::app
