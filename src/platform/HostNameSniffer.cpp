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

Result HostNameSniffer::sniff(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return needMore();
    if (bytes[0] == 0x16) return sniffTls(bytes);
    return sniffHttp(bytes);
}

Result HostNameSniffer::sniffTls(std::span<const uint8_t> bytes) {
    // Joins the fragments of consecutive handshake records until the whole
    // ClientHello is there.
    std::vector<uint8_t> handshake;
    Reader r(bytes);
    // Bytes up to the end of the last record header read, and what the records tell the hello takes.
    size_t recordEnd = 0;
    size_t needed = 0;
    while (true) {
        size_t type = 0;
        size_t major = 0;
        size_t minor = 0;
        size_t len = 0;
        const bool first = recordEnd == 0;
        auto more = [&] { return first && bytes.size() < 2 ? needMore() : begun(needed); };
        if (r.remaining() == 0) return more();
        if (!r.u8(type)) return more();
        if (type != 0x16) return none();
        if (!r.u8(major)) return more();
        if (major != 3) return none();
        if (!r.u8(minor) || !r.u16(len)) return more();
        recordEnd = bytes.size() - r.remaining() + len;
        needed = std::max(needed, recordEnd);
        std::span<const uint8_t> fragment;
        if (!r.take(len, fragment)) {
            // Use what arrived of this record too: a short hello may be whole.
            handshake.insert(handshake.end(), bytes.end() - static_cast<std::ptrdiff_t>(r.remaining()), bytes.end());
            r.skip(r.remaining());
        } else {
            handshake.insert(handshake.end(), fragment.begin(), fragment.end());
        }
        Reader h(handshake);
        size_t hsType = 0;
        size_t hsLen = 0;
        if (!h.u8(hsType)) continue;
        if (hsType != 1) return none();
        if (!h.u24(hsLen)) continue;
        std::span<const uint8_t> hello;
        if (h.take(hsLen, hello)) return serverName(hello);
        // The rest of the hello: in this record, and past it in the next ones (each with its header).
        const size_t missing = 4 + hsLen - handshake.size();
        const size_t inRecord = recordEnd > bytes.size() ? recordEnd - bytes.size() : 0;
        needed = std::max(needed, missing <= inRecord ? bytes.size() + missing
                                                       : std::max(recordEnd, bytes.size()) + 5 + missing - inRecord);
        if (r.remaining() == 0) return begun(needed);
    }
}

Result HostNameSniffer::sniffHttp(std::span<const uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Empty lines before the request line are skipped, as servers do.
    size_t start = 0;
    while (start < text.size() && (text[start] == '\r' || text[start] == '\n')) ++start;
    if (start == text.size()) return start > maxLeadingEmptyBytes ? none() : needMore();
    if (start > maxLeadingEmptyBytes) return none();
    text.remove_prefix(start);
    // Request line: an upper-case method token and a space.
    size_t i = 0;
    while (i < text.size() && i <= maxMethodLength && text[i] >= 'A' && text[i] <= 'Z') ++i;
    if (i == text.size()) return i <= maxMethodLength ? needMore() : none();
    if (i == 0 || text[i] != ' ') return none();
    // Lines end in CRLF or a bare LF.
    auto lineAt = [&](size_t pos, size_t& next) -> std::optional<std::string_view> {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) return std::nullopt;
        next = end + 1;
        if (end > pos && text[end - 1] == '\r') --end;
        return text.substr(pos, end - pos);
    };
    size_t pos = 0;
    auto requestLine = lineAt(0, pos);
    if (!requestLine) return begun();
    // A target in absolute form (or CONNECT's authority) names the host a
    // server follows; a Host header that differs is a further name.
    const std::string_view method = requestLine->substr(0, i);
    std::string_view target = requestLine->substr(i + 1);
    target = target.substr(0, target.find(' '));
    const auto fromTarget = targetHost(method, target);
    while (true) {
        size_t next = 0;
        auto line = lineAt(pos, next);
        if (!line) {
            Result more = begun();
            if (fromTarget && isPlausibleHost(*fromTarget)) more.host = fromTarget;
            return more;
        }
        // The end of the head without a Host header.
        if (line->empty()) return fromTarget ? found(*fromTarget) : none();
        size_t colon = line->find(':');
        if (colon == 4) {
            std::string name;
            for (char c : line->substr(0, 4)) name += lower(c);
            if (name == "host") return foundBoth(fromTarget, hostOfHeader(trim(line->substr(colon + 1))));
        }
        pos = next;
    }
}

}  // namespace ferrow::platform
