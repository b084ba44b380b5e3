#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ferrow::dnsproxy {

struct VPNDetectionResult {
    bool isVPNActive = false;
    std::optional<std::string> reason;
    bool hasPrivateDNS = false;
    std::vector<std::string> privateDNSServers;
};

// Classifies the network from the interface names and the DNS servers.
struct VPNDetector {
    VPNDetectionResult detect(const std::vector<std::string>& interfaces,
                              const std::vector<std::string>& dnsServers) const;
};

}  // namespace ferrow::dnsproxy
