#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "platform/Logger.h"
#include "platform/RpcPeerCheck.h"
#include "platform/SerialQueue.h"

namespace ferrow::platform {

// Server side of Rpc: a Unix stream socket carrying length-prefixed JSON
// frames (see RpcFrame). Every accepted peer passes the peer check before any
// frame is read, and again before each of its requests runs (code it loaded
// since may not use the connection: it is closed). A malformed, oversized, truncated or stalled frame closes
// only that connection. Every request gets exactly one reply; a reply for a
// connection that has gone away is dropped.
//
// Limits against a misbehaving local process: a frame's buffer grows with the
// bytes that arrive (never to the announced length up front); a frame must
// arrive, and a reply be taken, within frameTimeout; connections with nothing
// pending close after idleTimeout; at most maxConnections are open; a
// connection stops being read while maxPendingRequests of its requests await
// their replies; accepting pauses when descriptors run out; repeated error
// lines are logged at most once per logInterval.
class RpcServer {
public:
    // A step in the life of a connection whose peer passed the check: it came
    // in; it is accepted and served (unless refused at the connection cap);
    // it ended because the peer hung up (or its socket failed) or because the
    // server closed it (a bad frame, a time-out, room for another, stop). A
    // peer refused by the check gives no event: its refusal is logged,
    // rate-limited, so that it cannot fill the log.
    struct ConnectionEvent {
        enum class Kind { incoming, accepted, closedByPeer, closedByServer };
        Kind kind = Kind::incoming;
        RpcPeerCheck::Peer peer;
        std::filesystem::path executable;  // the allowed executable the peer runs
    };
    // Called on the server's thread; it must not call back into the server.
    using ConnectionObserver = std::function<void(const ConnectionEvent&)>;

    struct Options {
        std::filesystem::path socketPath;
        RpcPeerCheck peerCheck;
        mode_t socketMode = 0660;
        std::optional<gid_t> socketGroup;
        // Past it, the connection idle the longest makes room for a newcomer;
        // with none idle, the newcomer is closed.
        size_t maxConnections = 64;
        size_t maxPendingRequests = 32;
        std::chrono::milliseconds frameTimeout{10000};
        std::chrono::milliseconds idleTimeout{300000};
        // Wait before accepting again when descriptors run out.
        std::chrono::milliseconds acceptRetryDelay{100};
        // Zero logs every line.
        std::chrono::milliseconds logInterval{30000};
        ConnectionObserver observer{};
    };

    struct Statistics {
        size_t connections = 0;
        // Bytes held for frames still arriving, all connections together.
        size_t bufferedBytes = 0;
        uint64_t acceptFailures = 0;
        uint64_t refusedAtCapacity = 0;
        uint64_t closedForRoom = 0;
        uint64_t timedOut = 0;
        uint64_t readPauses = 0;
        uint64_t logLinesHeldBack = 0;
    };

    // The one answer to one request. Copies share the answer: the first send()
    // or fail() goes out, later ones are ignored; when the last copy goes away
    // unanswered, an error reply is sent in its place.
    class Reply {
    public:
        void send(nlohmann::json reply) const;
        void fail(std::string message) const;
        bool isAnswered() const;
        // The connection the request came on: unique for the server's life, never 0.
        uint64_t connectionId() const;
        // The account of the peer that sent the request (SO_PEERCRED).
        uid_t peerUid() const;

        struct State;
        explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}

    private:
        std::shared_ptr<State> state_;
    };

    using Handler = std::function<void(const std::string& method, const nlohmann::json& args, Reply reply)>;

    // The handler runs on handlerQueue, which must outlive the server.
    RpcServer(Options options, SerialQueue& handlerQueue, Handler handler, Logger logger);
    ~RpcServer();
    RpcServer(const RpcServer&) = delete;
    RpcServer& operator=(const RpcServer&) = delete;

    // Binds and listens (replacing a stale socket file); throws std::system_error.
    void start();
    // Closes the listener and every connection; pending replies are dropped.
    void stop();

    size_t connectionCount() const;
    Statistics statistics() const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace ferrow::platform
