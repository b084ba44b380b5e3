/*
 * Adapts the shared UDP resolver to the upstream interface for one server list, fixed at
 * construction.
 */
#pragma once

#include <memory>
#include <vector>

#include "dnsproxy/NWConnectionDNSResolver.h"
#include "dnsproxy/UpstreamResolver.h"
#include "platform/SocketAddress.h"

namespace ferrow::dnsproxy {

// Plain DNS to a fixed list of servers.
class PlainDNSUpstream : public UpstreamResolver {
public:
    PlainDNSUpstream(NWConnectionDNSResolver& resolver, std::vector<platform::SocketAddress> servers);

    using UpstreamResolver::resolve;
    void resolve(std::vector<uint8_t> query, Deadline deadline, Completion completion) override;
    std::string description() const override;
    const std::vector<platform::SocketAddress>& servers() const { return servers_; }

private:
    // Held by reference, so the resolver must outlive this object.
    NWConnectionDNSResolver& resolver_;
    // Must stay declared before prepared_, whose initializer reads it; members are initialized in
    // declaration order.
    std::vector<platform::SocketAddress> servers_;
    std::shared_ptr<const NWConnectionDNSResolver::ServerList> prepared_;
};

}  // namespace ferrow::dnsproxy
