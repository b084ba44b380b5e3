/*
 * Turns text into an IP address with a port and back, leaving both validation and canonical
 * spelling to inet_pton and inet_ntop. The constructor and parse() both go through parseAddress,
 * so the address they store is canonical text, which is why equality and isUnspecified() can
 * compare strings. The binary form is not kept: isLoopback() parses the text again to get the
 * bytes.
 */
#include "platform/SocketAddress.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace ferrow::platform {

namespace {

struct Parsed {
    std::string canonical;
    bool isIPv6 = false;
    unsigned char bytes[16] = {};
};

// IPv4 is tried first and fills only the first 4 of the 16 bytes. Printing the bytes back gives
// one spelling per address: "0:0:0:0:0:0:0:1" becomes "::1".
std::optional<Parsed> parseAddress(const std::string& text) {
    Parsed parsed;
    char buffer[INET6_ADDRSTRLEN] = {};
    if (::inet_pton(AF_INET, text.c_str(), parsed.bytes) == 1) {
        ::inet_ntop(AF_INET, parsed.bytes, buffer, sizeof buffer);
    } else if (::inet_pton(AF_INET6, text.c_str(), parsed.bytes) == 1) {
        parsed.isIPv6 = true;
        ::inet_ntop(AF_INET6, parsed.bytes, buffer, sizeof buffer);
    } else {
        return std::nullopt;
    }
    parsed.canonical = buffer;
    return parsed;
}

std::optional<uint16_t> parsePort(std::string_view text, bool allowZero) {
    // Five digits are enough for 65535 and keep the value far below an overflow. Leading zeros
    // pass within that length: "00053" is 53.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so the end must be checked too, or
    // "53x" would pass as 53.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value > 65535 || (value == 0 && !allowZero)) return std::nullopt;
    return static_cast<uint16_t>(value);
}

}  // namespace

SocketAddress::SocketAddress(std::string address, uint16_t port) : port_(port) {
    auto parsed = parseAddress(address);
    if (!parsed) throw std::invalid_argument("not an IP address: " + address);
    address_ = parsed->canonical;
    isIPv6_ = parsed->isIPv6;
}

std::optional<SocketAddress> SocketAddress::parse(std::string_view text, std::optional<uint16_t> defaultPort,
                                                  bool allowZeroPort) {
    std::string host;
    std::optional<uint16_t> port;
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = std::string(text.substr(1, close - 1));
        auto rest = text.substr(close + 1);
        if (rest.empty()) {
            port = defaultPort;
        } else {
            if (rest.front() != ':') return std::nullopt;
            port = parsePort(rest.substr(1), allowZeroPort);
            if (!port) return std::nullopt;
        }
        if (host.find(':') == std::string::npos) return std::nullopt;  // brackets only around IPv6
    } else {
        auto colon = text.find(':');
        if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
            host = std::string(text.substr(0, colon));
            port = parsePort(text.substr(colon + 1), allowZeroPort);
            if (!port) return std::nullopt;
        } else {
            host = std::string(text);  // IPv4 without port, or bare IPv6
            port = defaultPort;
        }
    }
    if (!port) return std::nullopt;
    auto parsed = parseAddress(host);
    // An empty text leaves here at the latest, because inet_pton refuses an empty host; front()
    // below relies on that.
    if (!parsed) return std::nullopt;
    if (!text.empty() && text.front() == '[' && !parsed->isIPv6) return std::nullopt;
    if (text.front() != '[' && parsed->isIPv6 && host != std::string(text)) return std::nullopt;
    SocketAddress result;
    result.address_ = parsed->canonical;
    result.isIPv6_ = parsed->isIPv6;
    result.port_ = *port;
    return result;
}

bool SocketAddress::isLoopback() const {
    auto parsed = parseAddress(address_);
    if (!parsed) return false;
    if (!isIPv6_) return parsed->bytes[0] == 127;
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(parsed->bytes, loopback, 16) == 0;
}

bool SocketAddress::isUnspecified() const { return address_ == "0.0.0.0" || address_ == "::"; }

std::string SocketAddress::toString() const {
    return isIPv6_ ? "[" + address_ + "]:" + std::to_string(port_) : address_ + ":" + std::to_string(port_);
}

bool SocketAddress::operator==(const SocketAddress& other) const {
    return address_ == other.address_ && port_ == other.port_ && isIPv6_ == other.isIPv6_;
}

}  // namespace ferrow::platform
