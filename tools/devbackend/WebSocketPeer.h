#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ferrow::devbackend {

// One accepted realtime connection as the rest of the backend sees it.
// Every member is thread-safe and does nothing once the connection has ended.
class WebSocketPeer {
public:
    virtual ~WebSocketPeer() = default;

    virtual void sendText(std::string text) = 0;
    virtual void sendBinary(std::string bytes) = 0;
    // A close frame with this code and reason.
    virtual void close(uint16_t code, std::string reason) = 0;
    // Cuts the connection without a close frame.
    virtual void drop() = 0;
    // Runs `wait` on the connection's own thread: until it returns, the
    // connection reads nothing and answers no ping.
    virtual void hold(std::function<void()> wait) = 0;
};

}  // namespace ferrow::devbackend
