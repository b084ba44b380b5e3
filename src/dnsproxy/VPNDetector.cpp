/*
 * Judges from interface names and textual DNS server addresses whether a VPN is in use. Servers
 * with private addresses are collected first, but they are only reported and never mark a VPN by
 * themselves. An interface whose name begins with ipsec or ppp then settles the matter, and the
 * servers from 100.64 to 100.127 count only when no such interface exists.
 */
#include "dnsproxy/VPNDetector.h"

#include <charconv>

namespace ferrow::dnsproxy {

namespace {

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// The second dot-separated piece (empty pieces dropped) as a decimal integer.
std::optional<long> secondComponent(const std::string& address) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // A missing dot is treated as one at the end, so start finally becomes size + 1 and the loop
    // ends. An empty address takes one pass and yields no piece.
    while (start <= address.size()) {
        auto dot = address.find('.', start);
        if (dot == std::string::npos) dot = address.size();
        if (dot > start) pieces.push_back(address.substr(start, dot - start));
        start = dot + 1;
    }
    if (pieces.size() < 2) return std::nullopt;
    std::string_view piece = pieces[1];
    // from_chars accepts a minus sign but no plus, so a single plus is dropped first.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    long value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // The number must fill the whole piece: "172.16x.0.1" gives nothing rather than 16.
    if (piece.empty() || ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

bool inRange(const std::string& address, long low, long high) {
    auto second = secondComponent(address);
    return second && *second >= low && *second <= high;
}

std::string joined(const std::vector<std::string>& list) {
    std::string text;
    for (const auto& item : list) text += (text.empty() ? "" : ", ") + item;
    return text;
}

}  // namespace

VPNDetectionResult VPNDetector::detect(const std::vector<std::string>& interfaces,
                                       const std::vector<std::string>& dnsServers) const {
    VPNDetectionResult result;
    for (const auto& server : dnsServers) {
        if (startsWith(server, "10.") || startsWith(server, "192.168.") ||
            (startsWith(server, "172.") && inRange(server, 16, 31))) {
            result.privateDNSServers.push_back(server);
        }
    }
    // Set before the interface loop, which may return early, so private servers are reported with
    // either verdict.
    result.hasPrivateDNS = !result.privateDNSServers.empty();

    for (const auto& name : interfaces) {
        if (startsWith(name, "ipsec") || startsWith(name, "ppp")) {
            result.isVPNActive = true;
            result.reason = "interface: " + name;
            return result;
        }
    }
    std::vector<std::string> cgnat;
    for (const auto& server : dnsServers) {
        if (startsWith(server, "100.") && inRange(server, 64, 127)) cgnat.push_back(server);
    }
    if (!cgnat.empty()) {
        result.isVPNActive = true;
        result.reason = "CGNAT DNS: " + joined(cgnat);
    }
    return result;
}

}  // namespace ferrow::dnsproxy
