#pragma once

#include <optional>
#include <string>

#include "daemon/TrustedNetworkApprovals.h"
#include "platform/WifiNetworkReader.h"
#include "shared/DaemonConfig.h"

namespace ferrow::daemon {

// Whether a reading of the Wi-Fi devices (NetworkManager's, taken by the
// daemon or by the helper) shows an enabled trusted network: the one named
// (and its access point), when one is named. Unlocked, the SSID decides, as
// for the application's reports, and a reading that could not be taken is
// not held against trust. While the settings are locked, only networks
// approved under parental control count, a network stored with its access
// point counts on that access point only, and a reading that could not be
// taken is no proof.
class TrustedNetworkCheck {
public:
    using Reading = platform::WifiNetworkReader::Reading;

    explicit TrustedNetworkCheck(const TrustedNetworkApprovals& approvals);

    // Nothing when the reading shows such a network; otherwise why not.
    std::optional<std::string> problem(const shared::DaemonConfig& config, bool locked,
                                       const std::optional<std::string>& ssid, const std::optional<std::string>& bssid,
                                       const std::optional<Reading>& reading) const;

private:
    const TrustedNetworkApprovals& approvals_;
};

}  // namespace ferrow::daemon
