/*
 * Turns an error kind into its translated text, adding the underlying description only for
 * authenticationFailed.
 */
#include "app/core/devices/WebSocketError.h"

#include <QCoreApplication>

namespace ferrow::app {

// errorDescription() already runs in the initializer list and reads kind_ and underlying_, so both
// must be initialized before what_. The text in what_ keeps the translation in force at
// construction, while errorDescription() translates anew on each call.
WebSocketError::WebSocketError(Kind kind, QString underlying)
    : kind_(kind), underlying_(std::move(underlying)), what_(errorDescription().toStdString()) {}

QString WebSocketError::errorDescription() const {
    switch (kind_) {
        case Kind::authenticationFailed:
            return QCoreApplication::translate("WebSocketError", "Authentication failed: ") + underlying_;
        case Kind::notConnected: return QCoreApplication::translate("WebSocketError", "WebSocket is not connected");
        case Kind::encodingFailed: return QCoreApplication::translate("WebSocketError", "Failed to encode message");
        case Kind::invalidURL: return QCoreApplication::translate("WebSocketError", "Invalid WebSocket URL");
        case Kind::connectionRejected:
            return QCoreApplication::translate("WebSocketError", "Connection rejected by server");
    }
    return {};
}

}  // namespace ferrow::app
