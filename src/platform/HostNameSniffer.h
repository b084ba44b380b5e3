#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ferrow::platform {

// Finds the host name in the first bytes a client sends: the server name of a
// TLS ClientHello or the Host header of an HTTP/1 request.
class HostNameSniffer {
public:
    enum class State {
        needMore,  // the bytes so far may still carry a name
        found,
        none,      // no name will follow (another protocol, or no name given)
    };
    struct Result {
        State state = State::none;
        std::optional<std::string> host;
        bool operator==(const Result&) const = default;
    };

    static constexpr size_t maxHostLength = 253;

    static Result sniff(std::span<const uint8_t> bytes);
    static Result sniffTls(std::span<const uint8_t> bytes);
    static Result sniffHttp(std::span<const uint8_t> bytes);
    // Printable ASCII without spaces, slashes or controls, 1 to 253 bytes.
    static bool isPlausibleHost(std::string_view host);
};

}  // namespace ferrow::platform
