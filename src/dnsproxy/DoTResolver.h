/*
 * Declares a resolver that keeps the host, the limits and the TLS context, and leaves the state of
 * each running query to an Exchange that can outlast it.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "dnsproxy/TlsClientOptions.h"
#include "dnsproxy/UpstreamResolver.h"
#include "platform/IoThreadPool.h"
#include "platform/Logger.h"

namespace ferrow::dnsproxy {

struct DoTTimeouts {
    // Covers lookup, TCP connect and handshake; the deadline below runs at the same time, so the
    // shorter one decides.
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds deadline{5000};  // from the start of the query
};

// DNS over TLS (RFC 7858 framing): one connection per query, closed after
// the first outcome.
class DoTResolver : public UpstreamResolver {
public:
    using Timeouts = DoTTimeouts;

    DoTResolver(std::string hostname, uint16_t port, platform::IoThreadPool& pool, platform::Logger logger,
                TlsClientOptions tls = {}, Timeouts timeouts = {});
    ~DoTResolver() override;

    using UpstreamResolver::resolve;
    void resolve(std::vector<uint8_t> query, Deadline deadline, Completion completion) override;
    std::string description() const override { return "DoT " + hostname_ + ":" + std::to_string(port_); }

private:
    struct Exchange;
    struct Context;
    std::string hostname_;
    uint16_t port_;
    // Held by reference, so the pool must outlive the resolver.
    platform::IoThreadPool& pool_;
    platform::Logger logger_;
    Timeouts timeouts_;
    // Shared with the running exchanges.
    std::shared_ptr<Context> context_;
};

}  // namespace ferrow::dnsproxy
