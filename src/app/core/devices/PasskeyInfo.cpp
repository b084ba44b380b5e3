/*
 * Converts a passkey record between the backend's JSON and Qt types, with dates as UTC times in
 * memory and whole seconds in JSON.
 */
#include "app/core/devices/PasskeyInfo.h"

#include <QJsonArray>

#include "app/core/foundation/JsonReader.h"

namespace ferrow::app {

PasskeyInfo PasskeyInfo::decode(const QJsonObject& object) {
    PasskeyInfo info;
    info.id = JsonReader::requiredString(object, "id");
    info.deviceName = JsonReader::optionalString(object, "device_name");
    info.transports = JsonReader::optionalStringList(object, "transports");
    info.backedUp = JsonReader::optionalBool(object, "backed_up").value_or(false);
    // Seconds, not milliseconds: 86400 becomes 1970-01-02 00:00 UTC.
    info.createdAt = QDateTime::fromSecsSinceEpoch(JsonReader::requiredInteger(object, "created_at"), Qt::UTC);
    info.lastUsedAt = QDateTime::fromSecsSinceEpoch(JsonReader::requiredInteger(object, "last_used_at"), Qt::UTC);
    return info;
}

// `backed_up` is written even when the decoded JSON lacked it, so such a record gains a false. A
// present but empty `transports` is written as an empty array.
QJsonObject PasskeyInfo::toJson() const {
    QJsonObject object{{"id", id},
                       {"backed_up", backedUp},
                       {"created_at", createdAt.toSecsSinceEpoch()},
                       {"last_used_at", lastUsedAt.toSecsSinceEpoch()}};
    if (deviceName) object.insert(QStringLiteral("device_name"), *deviceName);
    if (transports) object.insert(QStringLiteral("transports"), QJsonArray::fromStringList(*transports));
    return object;
}

}  // namespace ferrow::app
