#pragma once

#include <QString>

namespace ferrow::app {

// The state of the realtime connection.
class WebSocketConnectionStatus {
public:
    enum class Kind { reconnecting, disconnected, connecting, connected };

    static WebSocketConnectionStatus reconnecting(int attempt) { return {Kind::reconnecting, attempt}; }
    static WebSocketConnectionStatus disconnected() { return {Kind::disconnected, 0}; }
    static WebSocketConnectionStatus connecting() { return {Kind::connecting, 0}; }
    static WebSocketConnectionStatus connected() { return {Kind::connected, 0}; }

    Kind kind() const { return kind_; }
    // The attempt (1 to 10) of `reconnecting`; 0 otherwise.
    int attempt() const { return attempt_; }
    // "reconnecting(3)", "connected", ... for logs and tests.
    QString description() const;

    bool operator==(const WebSocketConnectionStatus&) const = default;

private:
    WebSocketConnectionStatus(Kind kind, int attempt) : kind_(kind), attempt_(attempt) {}

    Kind kind_;
    int attempt_;
};

}  // namespace ferrow::app
