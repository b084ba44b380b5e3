#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/TrustedNetworkApprovals.h"
#include "platform/WifiNetworkReader.h"
#include "shared/DaemonConfig.h"

namespace ferrow::daemon {

// Whether a reading of the Wi-Fi devices (NetworkManager's, taken by the
// daemon or by the helper) shows an enabled trusted network: the one named
// (and its access point), when one is named. Unlocked, the SSID decides, as
// for the application's reports (one device on a trusted network is
// enough), and a reading that could not be taken is not held against trust.
// While the settings are locked, a network counts only when it was approved
// under parental control, and then only on one of the access points the
// daemon itself read and stored for it then (a network trusted by its name
// alone does not count, nor does a BSSID a client sent); and every connected
// Wi-Fi device must be on such an access point, since protection pauses for
// the whole machine. A reading that could not be taken is no proof.
class TrustedNetworkCheck {
public:
    using Reading = platform::WifiNetworkReader::Reading;

    explicit TrustedNetworkCheck(const TrustedNetworkApprovals& approvals);

    // Nothing when the reading shows such a network; otherwise why not.
    std::optional<std::string> problem(const shared::DaemonConfig& config, bool locked,
                                       const std::optional<std::string>& ssid, const std::optional<std::string>& bssid,
                                       const std::optional<Reading>& reading) const;

    // BSSIDs as hexadecimal text, compared without regard to case.
    static bool sameBssid(std::string_view a, std::string_view b);
    // The BSSIDs of the reading's access points named `ssid`, each once.
    static std::vector<std::string> accessPointsOf(const Reading& reading, const std::string& ssid);
    // `stored` with those of `more` it lacks appended.
    static std::vector<std::string> merged(std::vector<std::string> stored, const std::vector<std::string>& more);

private:
    const TrustedNetworkApprovals& approvals_;
};

}  // namespace ferrow::daemon
