/*
 * Parses the bytes as a JSON object and copies out two required members; a reader that throws ends
 * the decode, so no half-filled reply is returned.
 */
#include "app/core/devices/WebSocketTicketResponse.h"

#include "app/core/foundation/JsonReader.h"

namespace ferrow::app {

WebSocketTicketResponse WebSocketTicketResponse::decode(const QByteArray& json) {
    const QJsonObject object = JsonReader::object(json);
    WebSocketTicketResponse reply;
    reply.ticket = JsonReader::requiredString(object, "ticket");
    reply.expiresIn = JsonReader::requiredInteger(object, "expires_in");
    return reply;
}

}  // namespace ferrow::app
