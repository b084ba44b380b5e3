#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ferrow::tools {

// An HTTP/1.1 server on a loopback port, over TLS when given a certificate,
// whose answers come from a handler: status, headers, a body sent with a
// length or chunked, optionally cut short, slowed down, announced with a
// length of its own, repeated, or left unfinished with the connection held
// open. One request (a body of at most 1 MiB) per connection.
class ScriptedHttpServer {
public:
    struct Request {
        std::string method;
        std::string target;  // path and query as sent
        std::map<std::string, std::string> headers;  // names in lower case
    };

    struct Response {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        bool chunked = false;
        // Content-Length to announce instead of the body's length.
        std::optional<int64_t> announcedLength;
        // Close the connection after this many body bytes.
        std::optional<size_t> truncateAfter;
        std::chrono::milliseconds delayBeforeBody{0};
        std::chrono::milliseconds delayPerChunk{0};
        size_t chunkSize = 16384;
        // The body sent this many times over, as one answer.
        uint64_t repetitions = 1;
        // After the body, the answer is not ended: the connection stays open
        // until the client closes it or the server stops.
        bool holdOpen = false;
    };

    using Handler = std::function<Response(const Request&)>;

    struct Tls {
        std::string certificatePem;
        std::string privateKeyPem;
    };

    // Listens on 127.0.0.1 (port 0: any free port). Throws on failure.
    ScriptedHttpServer(Handler handler, std::optional<Tls> tls, uint16_t port = 0);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    uint16_t port() const;
    // "https://127.0.0.1:<port>" (or http).
    std::string baseUrl() const;
    // Body bytes written to clients so far, over all answers.
    uint64_t bodyBytesSent() const;
    // Connections being served now.
    size_t openConnections() const;
    // Stops accepting, cuts open connections and waits for their threads.
    void stop();

    static Response text(int status, std::string body);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ferrow::tools
