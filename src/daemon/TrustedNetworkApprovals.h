#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "daemon/DaemonLog.h"

namespace ferrow::daemon {

// The trusted networks that were added or enabled under parental control
// (unlocked, or with the PIN), kept as a sorted JSON array of SSIDs in
// trusted-network-approvals.json. While the lock is on, only these may mark
// the current network as trusted. A missing or damaged file approves none.
// Callers serialise their changes.
class TrustedNetworkApprovals {
public:
    static constexpr const char* fileName = "trusted-network-approvals.json";

    TrustedNetworkApprovals(std::filesystem::path supportDir, const DaemonLog& log);

    std::set<std::string> load() const;
    bool isApproved(const std::string& ssid) const;
    // False when the file could not be written.
    bool setApproved(const std::string& ssid, bool approved);

private:
    std::filesystem::path path_;
    const DaemonLog& log_;
};

}  // namespace ferrow::daemon
