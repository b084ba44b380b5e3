#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dnsproxy/DNSProtocolType.h"
#include "dnsproxy/ProviderConfigurationError.h"
#include "platform/Logger.h"
#include "platform/SocketAddress.h"

namespace ferrow::dnsproxy {

// The provider's start options: a JSON object whose keys are all optional.
// Values of the wrong kind are ignored with a log line and leave the default.
struct ProviderConfiguration {
    static constexpr const char* defaultProviderName = "Local Blocklist";
    static constexpr uint16_t defaultDotPort = 853;
    // Larger files are refused unread.
    static constexpr size_t maxFileSize = 1024 * 1024;
    // The mode the helper writes it with; a file of this process's user that
    // group or others may write gets it back (and a log line).
    static constexpr mode_t fileMode = 0644;

    nlohmann::json values = nlohmann::json::object();
    std::string providerName = defaultProviderName;
    DNSProtocolType protocol = DNSProtocolType::system;
    std::optional<std::string> dohURL;
    std::optional<std::string> dotHostname;
    uint16_t dotPort = defaultDotPort;
    // Plain DNS upstreams ("ADDR" on port 53, or "ADDR:PORT"); empty: the system's servers.
    std::vector<platform::SocketAddress> servers;
    // A CA file trusted for DoH and DoT besides the system's trust store.
    std::optional<std::filesystem::path> caFile;
    // The system's DNS servers from this file instead of the default one.
    std::optional<std::filesystem::path> upstreamResolvConf;
    // The system path's fall-backs; empty lists turn them off.
    std::optional<std::vector<std::string>> fallbackServers;
    std::optional<std::vector<std::string>> fallbackDoHURLs;
    // "queryTimeout" in seconds (0.1-60): how long a forwarded query waits for an answer.
    std::optional<std::chrono::milliseconds> queryTimeout;

    // Throws ProviderConfigurationError(malformed) when the value is no object.
    static ProviderConfiguration fromJson(const nlohmann::json& values, const platform::Logger& log);
    // Throws ProviderConfigurationError when the file cannot be read or parsed,
    // is no regular file or is larger than maxFileSize (refused unread).
    static ProviderConfiguration load(const std::filesystem::path& path, const platform::Logger& log);

    // The keys present, in order, joined with ", ".
    std::string keyList() const;
};

}  // namespace ferrow::dnsproxy
