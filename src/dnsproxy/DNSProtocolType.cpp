/*
 * Maps protocol values to their text and back; parsing searches rawValue's own output, so the two
 * directions agree.
 */
#include "dnsproxy/DNSProtocolType.h"

namespace ferrow::dnsproxy {

std::string_view rawValue(DNSProtocolType type) {
    switch (type) {
        case DNSProtocolType::doh: return "doh";
        case DNSProtocolType::dot: return "dot";
        case DNSProtocolType::legacy: return "legacy";
        case DNSProtocolType::system: return "system";
    }
    return "system";
}

// Matching is exact: "doh" gives a value, "DoH" gives nothing.
std::optional<DNSProtocolType> dnsProtocolTypeFromRawValue(std::string_view text) {
    for (auto type : allDNSProtocolTypes) {
        if (rawValue(type) == text) return type;
    }
    return std::nullopt;
}

}  // namespace ferrow::dnsproxy
