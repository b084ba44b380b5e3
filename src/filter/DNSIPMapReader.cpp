/*
 * Passes the content filter's calls on to the shared reader, and brings IPv6 text to one spelling
 * so that an address matches however it was written.
 */
#include "filter/DNSIPMapReader.h"

#include <arpa/inet.h>

namespace ferrow::filter {

DNSIPMapReader::DNSIPMapReader(std::filesystem::path supportDir, platform::Logger logger,
                               shared::DarwinNotificationCenter* notifications, Now now,
                               std::chrono::milliseconds replacementCheckInterval)
    : reader_(std::move(supportDir), std::move(logger), notifications, std::move(now), replacementCheckInterval) {}

void DNSIPMapReader::start() { reader_.start(); }

void DNSIPMapReader::stop() { reader_.stop(); }

std::string DNSIPMapReader::normalizedIP(const std::string& ip, bool isIPv6) {
    if (!isIPv6) return ip;
    in6_addr address{};
    // Parsing and printing again unifies case and zero runs: 2001:DB8:0:0:0:0:0:1 becomes
    // 2001:db8::1.
    if (::inet_pton(AF_INET6, ip.c_str(), &address) != 1) return ip;
    char text[INET6_ADDRSTRLEN];
    if (::inet_ntop(AF_INET6, &address, text, sizeof text) == nullptr) return ip;
    return text;
}

}  // namespace ferrow::filter
