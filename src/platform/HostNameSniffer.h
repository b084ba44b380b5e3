#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

    // The bytes a client sent first, all at once.
    static Result sniff(std::span<const uint8_t> bytes);
    static Result sniffTls(std::span<const uint8_t> bytes);
    static Result sniffHttp(std::span<const uint8_t> bytes);
    // Printable ASCII without spaces, slashes or controls, 1 to 253 bytes.
    static bool isPlausibleHost(std::string_view host);

    // Reads on as a client's first bytes arrive: `bytes` are all of them so
    // far, those handed before unchanged at their start. It goes on from
    // where it stopped (a ClientHello's record headers, an HTTP head's lines),
    // so the bytes it looks at grow with the bytes sent, not with how often
    // it is asked; the result is the one sniff() gives for the same bytes.
    // Once found or none, the result stays.
    Result read(std::span<const uint8_t> bytes);
    // The bytes needed before reading again can tell more: a ClientHello's
    // length as its records declare it; 0 while any further byte may.
    size_t wanted() const;
    // Bytes looked at so far, over every read.
    uint64_t bytesExamined() const { return examined_; }

private:
    enum class Kind { unknown, tls, http };

    Result readTls(std::span<const uint8_t> bytes);
    Result readHttp(std::span<const uint8_t> bytes);
    Result finish(Result result);
    // The server name of the whole hello, its fragments joined.
    Result helloIn(std::span<const uint8_t> bytes);

    Kind kind_ = Kind::unknown;
    std::optional<Result> final_;
    std::optional<Result> last_;  // of the last read, and how many bytes it had
    size_t lastSize_ = 0;
    uint64_t examined_ = 0;
    // TLS: the record header to read next (or whose fragment was not whole),
    // the handshake bytes of the records before it, the hello's first four
    // bytes so far and its declared length.
    size_t record_ = 0;
    size_t handshakeBefore_ = 0;
    uint8_t head_[4] = {};
    size_t headBytes_ = 0;
    std::optional<size_t> helloLength_;
    size_t needed_ = 0;
    // HTTP: where the request line ends (0: not yet), the target's host,
    // where the next header line begins and how far a line end was looked for.
    size_t lineStart_ = 0;
    bool requestLineRead_ = false;
    std::optional<std::string> targetHost_;
    size_t searched_ = 0;
};

}  // namespace ferrow::platform
