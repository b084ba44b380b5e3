#include "platform/HostNameSniffer.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace ferrow::platform {

namespace {

using Result = HostNameSniffer::Result;
using State = HostNameSniffer::State;

constexpr size_t maxMethodLength = 16;
// Empty lines skipped before a request line, at most (in bytes).
constexpr size_t maxLeadingEmptyBytes = 64;

Result needMore() { return {State::needMore, std::nullopt}; }
// The start of a ClientHello or a request: the rest is worth waiting for.
Result begun(size_t needed = 0) { return {State::needMore, std::nullopt, true, needed}; }
Result none() { return {State::none, std::nullopt}; }
Result found(std::string host) {
    if (!HostNameSniffer::isPlausibleHost(host)) return none();
    return {State::found, std::move(host)};
}

bool sameHost(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// An absolute target's host and the Host header's: the first plausible one is
// the name, the other (when it differs) a further name the flow carries.
Result foundBoth(std::optional<std::string> target, std::string header) {
    if (!target || !HostNameSniffer::isPlausibleHost(*target)) return found(std::move(header));
    Result result = found(std::move(*target));
    if (HostNameSniffer::isPlausibleHost(header) && !sameHost(header, *result.host)) {
        result.otherHosts.push_back(std::move(header));
    }
    return result;
}

// Reads big-endian fields from a byte range; any read past the end fails.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool u8(size_t& v) { return read(1, v); }
    bool u16(size_t& v) { return read(2, v); }
    bool u24(size_t& v) { return read(3, v); }
    bool skip(size_t n) {
        if (bytes_.size() - pos_ < n) return false;
        pos_ += n;
        return true;
    }
    bool take(size_t n, std::span<const uint8_t>& out) {
        if (bytes_.size() - pos_ < n) return false;
        out = bytes_.subspan(pos_, n);
        pos_ += n;
        return true;
    }
    size_t remaining() const { return bytes_.size() - pos_; }

private:
    bool read(size_t n, size_t& v) {
        if (bytes_.size() - pos_ < n) return false;
        v = 0;
        for (size_t i = 0; i < n; ++i) v = (v << 8) | bytes_[pos_ + i];
        pos_ += n;
        return true;
    }
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// The server name extension (type 0) of a complete ClientHello body.
Result serverName(std::span<const uint8_t> hello) {
    Reader r(hello);
    size_t len = 0;
    if (!r.skip(2 + 32)) return none();                       // version, random
    if (!r.u8(len) || !r.skip(len)) return none();            // session id
    if (!r.u16(len) || !r.skip(len)) return none();           // cipher suites
    if (!r.u8(len) || !r.skip(len)) return none();            // compression methods
    if (r.remaining() == 0) return none();                    // no extensions
    std::span<const uint8_t> extensions;
    if (!r.u16(len) || !r.take(len, extensions)) return none();
    Reader e(extensions);
    while (e.remaining() > 0) {
        size_t type = 0;
        std::span<const uint8_t> data;
        if (!e.u16(type) || !e.u16(len) || !e.take(len, data)) return none();
        if (type != 0) continue;
        Reader s(data);
        std::span<const uint8_t> list;
        if (!s.u16(len) || !s.take(len, list)) return none();
        Reader l(list);
        while (l.remaining() > 0) {
            size_t nameType = 0;
            std::span<const uint8_t> name;
            if (!l.u8(nameType) || !l.u16(len) || !l.take(len, name)) return none();
            if (nameType == 0) return found(std::string(name.begin(), name.end()));
        }
        return none();
    }
    return none();
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// "name", "name:port", "[v6]" or "[v6]:port" to the host part.
std::string hostOfHeader(std::string_view value) {
    if (!value.empty() && value.front() == '[') {
        size_t close = value.find(']');
        if (close == std::string_view::npos) return {};
        return std::string(value.substr(1, close - 1));
    }
    size_t colon = value.rfind(':');
    if (colon != std::string_view::npos) value = value.substr(0, colon);
    return std::string(value);
}

// The host of an absolute-form target ("scheme://[userinfo@]host[:port]/..."),
// or of CONNECT's authority ("host:port"); none for a path.
std::optional<std::string> targetHost(std::string_view method, std::string_view target) {
    std::string_view authority;
    if (method == "CONNECT") {
        authority = target;
    } else {
        const size_t scheme = target.find("://");
        if (scheme == std::string_view::npos || scheme == 0) return std::nullopt;
        for (char c : target.substr(0, scheme)) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
        }
        authority = target.substr(scheme + 3);
        authority = authority.substr(0, authority.find_first_of("/?#"));
    }
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) return std::nullopt;
    return hostOfHeader(authority);
}

}  // namespace

bool HostNameSniffer::isPlausibleHost(std::string_view host) {
    if (host.empty() || host.size() > maxHostLength) return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f && c != '/' && c != '\\' && c != '@';
    });
}

Result HostNameSniffer::sniff(std::span<const uint8_t> bytes) { return HostNameSniffer().read(bytes); }

Result HostNameSniffer::sniffTls(std::span<const uint8_t> bytes) {
    HostNameSniffer sniffer;
    sniffer.kind_ = Kind::tls;
    return sniffer.read(bytes);
}

Result HostNameSniffer::sniffHttp(std::span<const uint8_t> bytes) {
    HostNameSniffer sniffer;
    sniffer.kind_ = Kind::http;
    return sniffer.read(bytes);
}

Result HostNameSniffer::read(std::span<const uint8_t> bytes) {
    if (final_) return *final_;
    if (bytes.empty()) return needMore();
    // Nothing new: what was read stands.
    if (last_ && bytes.size() == lastSize_) return *last_;
    if (kind_ == Kind::unknown) kind_ = bytes[0] == 0x16 ? Kind::tls : Kind::http;
    lastSize_ = bytes.size();
    return finish(kind_ == Kind::tls ? readTls(bytes) : readHttp(bytes));
}

Result HostNameSniffer::finish(Result result) {
    if (result.state != State::needMore) final_ = result;
    last_ = result;
    return result;
}

size_t HostNameSniffer::wanted() const { return kind_ == Kind::tls && helloLength_ && !final_ ? needed_ : 0; }

Result HostNameSniffer::readTls(std::span<const uint8_t> bytes) {
    // The records' fragments join into the handshake; only their headers and
    // the hello's own header are read until the whole hello is there.
    const size_t size = bytes.size();
    while (true) {
        const size_t at = record_;
        const auto more = [&] { return at == 0 && size < 2 ? needMore() : begun(needed_); };
        if (size == at) return more();
        examined_ += std::min<size_t>(5, size - at);
        if (bytes[at] != 0x16) return none();
        if (size - at < 2) return more();
        if (bytes[at + 1] != 3) return none();
        if (size - at < 5) return more();
        const size_t length = (size_t(bytes[at + 3]) << 8) | bytes[at + 4];
        const size_t fragment = at + 5;
        const size_t recordEnd = fragment + length;
        needed_ = std::max(needed_, recordEnd);
        const size_t have = std::min(length, size - fragment);
        // The hello's type and length: the handshake's first four bytes, wherever they lie.
        while (headBytes_ < 4 && headBytes_ >= handshakeBefore_ && headBytes_ - handshakeBefore_ < have) {
            head_[headBytes_] = bytes[fragment + headBytes_ - handshakeBefore_];
            ++headBytes_;
            ++examined_;
        }
        const size_t total = handshakeBefore_ + have;
        if (headBytes_ >= 1 && head_[0] != 1) return none();
        if (headBytes_ == 4) {
            helloLength_ = (size_t(head_[1]) << 16) | (size_t(head_[2]) << 8) | head_[3];
            if (total >= 4 + *helloLength_) return helloIn(bytes);
            // The rest: in this record, and past it in the next ones (each with its header).
            const size_t missing = 4 + *helloLength_ - total;
            const size_t inRecord = recordEnd > size ? recordEnd - size : 0;
            needed_ = std::max(needed_, missing <= inRecord ? size + missing
                                                            : std::max(recordEnd, size) + 5 + missing - inRecord);
        }
        // A record not yet whole is read again from its header next time.
        if (have < length) return begun(needed_);
        handshakeBefore_ += length;
        record_ = recordEnd;
        if (helloLength_ && size == record_) return begun(needed_);
    }
}

Result HostNameSniffer::helloIn(std::span<const uint8_t> bytes) {
    // Once, when the whole hello is there: its fragments joined.
    std::vector<uint8_t> handshake;
    handshake.reserve(4 + *helloLength_);
    for (size_t at = 0; handshake.size() < 4 + *helloLength_ && bytes.size() - at >= 5;) {
        const size_t length = (size_t(bytes[at + 3]) << 8) | bytes[at + 4];
        const size_t have = std::min(length, bytes.size() - at - 5);
        const size_t take = std::min(have, 4 + *helloLength_ - handshake.size());
        handshake.insert(handshake.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 5),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + 5 + take));
        at += 5 + length;
    }
    examined_ += handshake.size();
    return serverName(std::span(handshake).subspan(4));
}

Result HostNameSniffer::readHttp(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!requestLineRead_) {
        // Empty lines before the request line are skipped, as servers do
        // (a few bytes at most: looked at again while the line is not whole).
        size_t start = 0;
        while (start < text.size() && start <= maxLeadingEmptyBytes && (text[start] == '\r' || text[start] == '\n')) {
            ++start;
        }
        examined_ += start;
        if (start > maxLeadingEmptyBytes) return none();
        if (start == text.size()) return needMore();
        // Request line: an upper-case method token and a space.
        size_t i = 0;
        while (start + i < text.size() && i <= maxMethodLength && text[start + i] >= 'A' && text[start + i] <= 'Z') ++i;
        examined_ += i + 1;
        if (start + i == text.size()) return i <= maxMethodLength ? needMore() : none();
        if (i == 0 || text[start + i] != ' ') return none();
        // Lines end in CRLF or a bare LF.
        const size_t from = std::max(searched_, start + i);
        const size_t end = text.find('\n', from);
        examined_ += (end == std::string_view::npos ? text.size() : end + 1) - from;
        if (end == std::string_view::npos) {
            searched_ = text.size();
            return begun();
        }
        std::string_view requestLine = text.substr(start, end - start);
        if (!requestLine.empty() && requestLine.back() == '\r') requestLine.remove_suffix(1);
        // A target in absolute form (or CONNECT's authority) names the host a
        // server follows; a Host header that differs is a further name.
        std::string_view target = requestLine.substr(i + 1);
        target = target.substr(0, target.find(' '));
        targetHost_ = targetHost(requestLine.substr(0, i), target);
        requestLineRead_ = true;
        lineStart_ = end + 1;
        searched_ = lineStart_;
    }
    while (true) {
        const size_t from = std::max(searched_, lineStart_);
        const size_t end = text.find('\n', from);
        examined_ += (end == std::string_view::npos ? text.size() : end + 1) - from;
        if (end == std::string_view::npos) {
            searched_ = text.size();
            Result more = begun();
            if (targetHost_ && isPlausibleHost(*targetHost_)) more.host = targetHost_;
            return more;
        }
        std::string_view line = text.substr(lineStart_, end - lineStart_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lineStart_ = end + 1;
        searched_ = lineStart_;
        // The end of the head without a Host header.
        if (line.empty()) return targetHost_ ? found(*targetHost_) : none();
        if (line.size() > 4 && line[4] == ':' && line.substr(0, 4).find(':') == std::string_view::npos) {
            std::string name;
            for (char c : line.substr(0, 4)) name += lower(c);
            if (name == "host") return foundBoth(targetHost_, hostOfHeader(trim(line.substr(5))));
        }
    }
}

}  // namespace ferrow::platform
