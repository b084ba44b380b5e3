#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Logger.h"
#include "shared/DNSIPMapReader.h"

namespace ferrow::shared {
class DarwinNotificationCenter;
}

namespace ferrow::filter {

// What the content filter asks of dns-ip-map.bin: which names recently
// resolved to a destination address. Wraps the shared reader, which follows
// the writer's commits and compactions.
class DNSIPMapReader {
public:
    using Now = shared::DNSIPMapReader::Now;

    DNSIPMapReader(std::filesystem::path supportDir, platform::Logger logger,
                   shared::DarwinNotificationCenter* notifications = nullptr,
                   Now now = shared::DNSIPMapReader::systemNow,
                   std::chrono::milliseconds replacementCheckInterval = std::chrono::seconds(5));

    // Idempotent.
    void start();
    void stop();
    bool isStarted() const { return reader_.isStarted(); }

    // The form under which addresses are indexed: an IPv6 address in its
    // canonical compressed text; anything else (or unparsable text) unchanged.
    static std::string normalizedIP(const std::string& ip, bool isIPv6);
    // Unexpired names for a normalised address, in index order.
    std::vector<std::string> domains(const std::string& ip) { return reader_.lookup(ip); }

    void handleMapUpdated() { reader_.handleMapUpdated(); }
    void handleMapCompacted() { reader_.handleMapCompacted(); }

    const shared::DNSIPMapReader& state() const { return reader_; }

private:
    shared::DNSIPMapReader reader_;
};

}  // namespace ferrow::filter
