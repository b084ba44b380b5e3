#pragma once

#include <QByteArray>
#include <QString>

namespace ferrow::app {

// The reply of the signed ticket request: a single-use ticket for the
// realtime connection and its lifetime in seconds (decoded, not used).
struct WebSocketTicketResponse {
    QString ticket;
    qint64 expiresIn = 0;

    // Both members required; throws shared::DecodingError otherwise.
    static WebSocketTicketResponse decode(const QByteArray& json);
};

}  // namespace ferrow::app
