/*
 * Converts between a JSON text and the event envelope. Decoding checks the three required fields
 * first, then takes the optional ones, and encoding writes the same keys back.
 */
#include "app/core/devices/WebSocketEvent.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "app/core/foundation/JsonReader.h"

namespace ferrow::app {

WebSocketEvent WebSocketEvent::decode(const QByteArray& json) {
    const QJsonObject object = JsonReader::object(json);
    WebSocketEvent event;
    event.type = JsonReader::requiredString(object, "type");
    event.version = JsonReader::requiredInteger(object, "version");
    event.timestamp = JsonReader::requiredInteger(object, "timestamp");
    event.correlationId = JsonReader::optionalString(object, "correlationId");
    const QJsonValue data = object.value(QLatin1String("data"));
    // Both a missing key and an explicit null leave data empty, so encode() drops the key:
    // {"data":null} does not come back as null.
    if (!data.isUndefined() && !data.isNull()) event.data = AnyCodable::decode(data);
    return event;
}

QByteArray WebSocketEvent::encode() const {
    QJsonObject object{{"type", type}, {"version", version}, {"timestamp", timestamp}};
    if (correlationId) object.insert(QStringLiteral("correlationId"), *correlationId);
    if (data) object.insert(QStringLiteral("data"), data->encode());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace ferrow::app
