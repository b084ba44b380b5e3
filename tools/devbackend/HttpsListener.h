#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "BackendReply.h"
#include "RecordedRequest.h"
#include "WebSocketPeer.h"

namespace ferrow::devbackend {

// HTTP/1.1 over TLS on 127.0.0.1 (Boost.Beast), one thread per connection,
// connections kept alive. Each request goes to the handler; its reply is
// sent after the reply's delay, or the connection is dropped when the reply
// says so. A body over the limit is answered 413, a request that does not
// parse 400; both close the connection. WebSocket upgrades go to the
// upgrade handler, which accepts (the connection then stays a WebSocket
// until either side ends it) or answers with a reply of its own.
class HttpsListener {
public:
    using Handler = std::function<BackendReply(const RecordedRequest&)>;

    struct Upgrade {
        bool accept = false;
        BackendReply refusal;  // when not accepted
        // After the handshake; the peer is valid until `closed` has run.
        std::function<void(std::shared_ptr<WebSocketPeer>)> opened;
        // The close frame's code and reason; 1006 and nothing when the connection just ended.
        std::function<void(std::shared_ptr<WebSocketPeer>, uint16_t code, std::string reason)> closed;
    };
    using UpgradeHandler = std::function<Upgrade(const RecordedRequest&)>;

    struct Tls {
        std::string certificatePem;
        std::string privateKeyPem;
    };

    // Port 0: any free port. Throws when the port cannot be bound.
    HttpsListener(Handler handler, const Tls& tls, uint16_t port, size_t bodyLimit, UpgradeHandler upgrades = {});
    ~HttpsListener();
    HttpsListener(const HttpsListener&) = delete;
    HttpsListener& operator=(const HttpsListener&) = delete;

    uint16_t port() const;
    // Stops accepting, cuts open connections and waits for their threads.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ferrow::devbackend
