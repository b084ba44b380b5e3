#pragma once

#include <filesystem>
#include <vector>

#include "dnsproxy/NWConnectionDNSResolver.h"
#include "dnsproxy/UpstreamResolver.h"
#include "platform/Logger.h"
#include "platform/SocketAddress.h"

namespace ferrow::dnsproxy {

// The machine's own DNS servers: the "nameserver" lines of a resolv.conf
// file, read for every query, without the given addresses (the proxy's own
// listen addresses and the upstream it stands in for).
class ResolvConfUpstream : public UpstreamResolver {
public:
    static constexpr uint16_t defaultPort = 53;

    ResolvConfUpstream(NWConnectionDNSResolver& resolver, std::filesystem::path resolvConfPath,
                       std::vector<platform::SocketAddress> excluded, platform::Logger logger,
                       uint16_t port = defaultPort);

    using UpstreamResolver::resolve;
    void resolve(std::vector<uint8_t> query, Deadline deadline, Completion completion) override;
    std::string description() const override;
    // The usable servers as the file lists them now.
    std::vector<platform::SocketAddress> servers() const;

private:
    bool isExcluded(const platform::SocketAddress& server) const;

    NWConnectionDNSResolver& resolver_;
    std::filesystem::path path_;
    std::vector<platform::SocketAddress> excluded_;
    platform::Logger logger_;
    uint16_t port_;
};

}  // namespace ferrow::dnsproxy
