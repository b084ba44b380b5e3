#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include <boost/asio/ip/tcp.hpp>

#include "platform/LogRateLimiter.h"
#include "platform/Logger.h"
#include "platform/RoundRobinQueue.h"

namespace ferrow::platform {

// Opens a flow source's connections to their destinations on a thread of its
// own, the accounts taking turns: a connect() that the kernel makes slow (its
// search for a free local port when the ports toward one destination are
// nearly all taken, as when one account opens and closes thousands of
// connections to it) never holds up the threads that every flow shares, and
// one account's connects hold up another's by one at most.
//
// Where the kernel narrows a socket's local ports (IP_LOCAL_PORT_RANGE, Linux
// 6.3 and later), each connect first searches only a window of windowPorts
// ports of the range, the windows taken in turn; a window without a free port
// toward that destination makes it try the next, windowsTried at most, and
// then it connects once more with the kernel's own search of the whole range
// (said as a warning with the destination, at most once per interval for each
// account): a connect the kernel would make never fails here. Elsewhere the
// kernel searches the whole range at once, on this thread.
class TproxyConnector {
public:
    using Account = uint32_t;
    // The socket (non-blocking, its connect started or already done) and 0,
    // or -1 and the error; the receiver owns the socket.
    using Completion = std::function<void(int fd, int error)>;

    static constexpr uint32_t windowPorts = 256;
    static constexpr int windowsTried = 4;

    // `mark`: the mark of the sockets (so the flow source's rules leave them alone).
    TproxyConnector(uint32_t mark, Logger logger);
    ~TproxyConnector();
    TproxyConnector(const TproxyConnector&) = delete;
    TproxyConnector& operator=(const TproxyConnector&) = delete;

    // Connects on the connector's thread in the account's turn, unless
    // `wanted` says by then that the connection is no longer wanted; `done`
    // runs there (not at all then).
    void connect(Account account, const boost::asio::ip::tcp::endpoint& to, std::function<bool()> wanted,
                 Completion done);
    // Drops what waits; a connect under way finishes first.
    void stop();

    // Whether connects search windows of the range.
    bool searchesWindows() const { return windows_ > 0; }
    uint64_t windowsFull() const { return windowsFull_.load(); }

private:
    int open(Account account, const boost::asio::ip::tcp::endpoint& to, int& error);
    // A marked socket connecting (or connected) to `to`, its local port from
    // `window` of the range when given; -1 and the error otherwise.
    int connectFrom(const boost::asio::ip::tcp::endpoint& to, std::optional<uint32_t> window, int& error);

    uint32_t mark_;
    Logger logger_;
    LogRateLimiter fullLog_{LogRateLimiter::defaultInterval, 256};
    uint32_t low_ = 0;   // the kernel's local port range
    uint32_t windows_ = 0;
    std::atomic<uint32_t> nextWindow_{0};
    std::atomic<uint64_t> windowsFull_{0};
    RoundRobinQueue queue_{"flow-connects"};
};

}  // namespace ferrow::platform
