#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrow::platform {

// An IP address literal with a port, written "1.2.3.4:53" or "[::1]:53".
class SocketAddress {
public:
    SocketAddress() = default;
    // Throws std::invalid_argument when the address is no IPv4 or IPv6 literal.
    SocketAddress(std::string address, uint16_t port);

    // "ADDR:PORT", "[V6]:PORT", or, when defaultPort is given, a bare address
    // ("1.2.3.4", "::1", "[::1]"). The port is decimal, 1-65535 (0 only when
    // allowZeroPort). Nothing on failure.
    static std::optional<SocketAddress> parse(std::string_view text, std::optional<uint16_t> defaultPort = std::nullopt,
                                              bool allowZeroPort = false);

    const std::string& address() const { return address_; }
    uint16_t port() const { return port_; }
    bool isIPv6() const { return isIPv6_; }
    bool isLoopback() const;
    bool isUnspecified() const;
    std::string toString() const;

    bool operator==(const SocketAddress& other) const;

private:
    std::string address_;  // canonical text form
    uint16_t port_ = 0;
    bool isIPv6_ = false;
};

}  // namespace ferrow::platform
