#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/IoThreadPool.h"
#include "platform/Logger.h"
#include "platform/SocketAddress.h"
#include "shared/LoggingLevel.h"

namespace ferrow::dnsproxy {

// Plain DNS over UDP to a list of servers, one after another, until one
// gives an answer to the query. Every attempt goes out with a fresh random
// transaction identifier from a connected socket (so only the server's own
// datagrams arrive, at a random source port); datagrams that do not answer
// the query (another identifier or question) are ignored, so a forged
// datagram cannot end the attempt. An attempt ends at the first of: an
// answer, an error, the deadline. The answer carries the identifier of the
// query as given.
//
// Each context of the pool has its own set of such sockets, reused across
// queries: a socket carries at most maxOutstandingPerSocket queries at once,
// each under an identifier no other outstanding query of that socket has,
// and is replaced by a new one (with a new source port) after
// maxQueriesPerSocket queries or maxSocketAge. One timer per context keeps
// the deadlines. On a pool with a context per thread, a query started on a
// pool thread is sent, answered and completed on that thread.
class NWConnectionDNSResolver {
public:
    using Completion = std::function<void(std::optional<std::vector<uint8_t>> answer)>;
    // Transaction identifiers for upstream queries (tests replace it).
    using IdSource = std::function<uint16_t()>;
    using Deadline = std::chrono::steady_clock::time_point;
    // Servers parsed once, for a list used again and again.
    struct ServerList;

    static constexpr std::chrono::milliseconds defaultPerServerTimeout{5000};
    static constexpr size_t minResponseSize = 12;
    static constexpr size_t maxOutstandingPerSocket = 32;
    static constexpr size_t maxQueriesPerSocket = 128;
    static constexpr std::chrono::seconds maxSocketAge{10};
    // Sockets each context keeps open per server, so that its queries spread over several ports.
    static constexpr size_t socketsPerServer = 2;

    // Logs to the logger's sinks under a level of its own (updateLoggingLevel).
    NWConnectionDNSResolver(platform::IoThreadPool& pool, platform::Logger logger,
                            shared::LoggingLevel level = shared::LoggingLevel::minimal,
                            std::chrono::milliseconds perServerTimeout = defaultPerServerTimeout, IdSource ids = {});
    // Closes the sockets; queries still outstanding are dropped without a call.
    ~NWConnectionDNSResolver();
    NWConnectionDNSResolver(const NWConnectionDNSResolver&) = delete;
    NWConnectionDNSResolver& operator=(const NWConnectionDNSResolver&) = delete;

    static std::shared_ptr<const ServerList> prepare(std::vector<platform::SocketAddress> servers);

    // The completion runs exactly once, on a pool thread, never inside this
    // call. No attempt outlasts `until`, and none starts after it.
    void resolve(std::vector<uint8_t> query, std::vector<platform::SocketAddress> servers, Completion completion,
                 Deadline until = Deadline::max());
    void resolve(std::vector<uint8_t> query, std::shared_ptr<const ServerList> servers, Completion completion,
                 Deadline until = Deadline::max());

    void updateLoggingLevel(shared::LoggingLevel level);

private:
    struct Lane;

    platform::IoThreadPool& pool_;
    platform::Logger logger_;
    std::vector<std::shared_ptr<Lane>> lanes_;  // one per context of the pool
    std::atomic<size_t> nextLane_{0};
};

}  // namespace ferrow::dnsproxy
