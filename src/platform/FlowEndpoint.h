#pragma once

#include <cstdint>
#include <string>

namespace ferrow::platform {

// A host-and-port endpoint of a flow; the host is a name or an address text.
struct FlowEndpoint {
    enum class HostKind { name, ipv4, ipv6, other };

    HostKind kind = HostKind::other;
    std::string host;
    uint16_t port = 0;

    bool operator==(const FlowEndpoint&) const = default;
};

}  // namespace ferrow::platform
