/*
 * Renders a status as short fixed text, with the attempt number only for reconnecting.
 */
#include "app/core/devices/WebSocketConnectionStatus.h"

namespace ferrow::app {

QString WebSocketConnectionStatus::description() const {
    switch (kind_) {
        case Kind::reconnecting: return QStringLiteral("reconnecting(%1)").arg(attempt_);
        case Kind::disconnected: return QStringLiteral("disconnected");
        case Kind::connecting: return QStringLiteral("connecting");
        case Kind::connected: return QStringLiteral("connected");
    }
    // Reached only when kind_ holds no listed value.
    return {};
}

}  // namespace ferrow::app
