#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "app/core/foundation/AnyCodable.h"

namespace ferrow::app {

// The envelope of every realtime message from the server.
struct WebSocketEvent {
    QString type;  // e.g. "device.removed", "pong"
    qint64 version = 0;
    qint64 timestamp = 0;
    std::optional<QString> correlationId;
    std::optional<AnyCodable> data;  // "data": null reads as absent

    // "type" a text, "version" and "timestamp" integers; throws shared::DecodingError.
    static WebSocketEvent decode(const QByteArray& json);
    // Compact JSON; absent optionals are left out. Throws AnyCodable::EncodingError.
    QByteArray encode() const;

    bool operator==(const WebSocketEvent&) const = default;
};

}  // namespace ferrow::app
