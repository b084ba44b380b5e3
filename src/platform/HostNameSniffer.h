#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ferrow::platform {

// Finds the host name in the first bytes a client sends: the server name of a
// TLS ClientHello, or the host of an HTTP/1 request: the one of its target
// when that is absolute ("GET http://name/ HTTP/1.1", CONNECT's "name:port"),
// which a server follows before the Host header, else the Host header's. A
// Host header naming another host than the absolute target is a further name
// (otherHosts), so either may be checked. Empty lines before a request line
// are skipped; lines may end in CRLF or LF.
class HostNameSniffer {
public:
    enum class State {
        needMore,  // the bytes so far may still carry a name
        found,
        none,      // no name will follow (another protocol, or no name given)
    };
    struct Result {
        State state = State::none;
        // needMore: the name read so far (an absolute target's, while the
        // Host header may still follow), for a decision that cannot wait.
        std::optional<std::string> host;
        // needMore: the bytes are the start of a ClientHello or an HTTP
        // request (not merely bytes that may become one).
        bool begun = false;
        // needMore: how many bytes the ClientHello takes, as far as its
        // records tell so far (0: not known).
        size_t needed = 0;
        // Further names the request carries (a Host header beside an absolute target).
        std::vector<std::string> otherHosts{};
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
