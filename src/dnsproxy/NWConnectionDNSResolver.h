#pragma once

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
// gives an answer to the query. Each attempt uses its own connected socket
// (a fresh random source port, only the server's datagrams) and a fresh random
// transaction identifier; datagrams that do not answer the query (another
// identifier or question) are ignored, so a forged datagram cannot end the
// attempt. An attempt ends at the first of: an answer, an error, the
// deadline. The answer carries the identifier of the query as given.
class NWConnectionDNSResolver {
public:
    using Completion = std::function<void(std::optional<std::vector<uint8_t>> answer)>;

    static constexpr std::chrono::milliseconds defaultPerServerTimeout{5000};
    static constexpr size_t minResponseSize = 12;

    // Logs to the logger's sinks under a level of its own (updateLoggingLevel).
    NWConnectionDNSResolver(platform::IoThreadPool& pool, platform::Logger logger,
                            shared::LoggingLevel level = shared::LoggingLevel::minimal,
                            std::chrono::milliseconds perServerTimeout = defaultPerServerTimeout);

    // The completion runs exactly once, on a pool thread.
    void resolve(std::vector<uint8_t> query, std::vector<platform::SocketAddress> servers, Completion completion);

    void updateLoggingLevel(shared::LoggingLevel level);

private:
    struct Attempt;
    void tryServer(size_t index, std::shared_ptr<const std::vector<uint8_t>> query,
                   std::shared_ptr<const std::vector<platform::SocketAddress>> servers, Completion completion);

    platform::IoThreadPool& pool_;
    platform::Logger logger_;
    std::chrono::milliseconds perServerTimeout_;
};

}  // namespace ferrow::dnsproxy
