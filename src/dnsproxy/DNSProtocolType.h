/*
 * Defines the upstream protocol choices and their conversion to and from text.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace ferrow::dnsproxy {

// The upstream protocol chosen by the provider configuration.
enum class DNSProtocolType { doh, dot, legacy, system };

// Parsing tries just these entries, so an enumerator left out here could not be read from text.
inline constexpr std::array<DNSProtocolType, 4> allDNSProtocolTypes = {DNSProtocolType::doh, DNSProtocolType::dot,
                                                                      DNSProtocolType::legacy, DNSProtocolType::system};

std::string_view rawValue(DNSProtocolType type);
std::optional<DNSProtocolType> dnsProtocolTypeFromRawValue(std::string_view text);

}  // namespace ferrow::dnsproxy
