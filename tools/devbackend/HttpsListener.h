#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "BackendReply.h"
#include "RecordedRequest.h"

namespace ferrow::devbackend {

// HTTP/1.1 over TLS on 127.0.0.1 (Boost.Beast), one thread per connection,
// connections kept alive. Each request goes to the handler; its reply is
// sent after the reply's delay, or the connection is dropped when the reply
// says so. A body over the limit is answered 413, a request that does not
// parse 400; both close the connection.
class HttpsListener {
public:
    using Handler = std::function<BackendReply(const RecordedRequest&)>;

    struct Tls {
        std::string certificatePem;
        std::string privateKeyPem;
    };

    // Port 0: any free port. Throws when the port cannot be bound.
    HttpsListener(Handler handler, const Tls& tls, uint16_t port, size_t bodyLimit);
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
