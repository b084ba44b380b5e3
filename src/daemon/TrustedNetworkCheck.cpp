#include "daemon/TrustedNetworkCheck.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace ferrow::daemon {

namespace {

// BSSIDs as hexadecimal text, compared without regard to case.
bool sameBssid(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

TrustedNetworkCheck::TrustedNetworkCheck(const TrustedNetworkApprovals& approvals) : approvals_(approvals) {}

std::optional<std::string> TrustedNetworkCheck::problem(const shared::DaemonConfig& config, bool locked,
                                                        const std::optional<std::string>& ssid,
                                                        const std::optional<std::string>& bssid,
                                                        const std::optional<Reading>& reading) const {
    if (!reading) {
        if (!locked) return std::nullopt;
        return std::string("the current Wi-Fi network was not read");
    }
    if (!reading->available) {
        if (!locked) return std::nullopt;
        return "cannot read the current Wi-Fi network (" + reading->problem + ")";
    }
    if (reading->accessPoints.empty()) return std::string("no Wi-Fi network is connected");
    for (const auto& network : config.trustedNetworks) {
        if (!network.enabled || (ssid && network.ssid != *ssid)) continue;
        if (locked && !approvals_.isApproved(network.ssid)) continue;
        for (const auto& accessPoint : reading->accessPoints) {
            if (accessPoint.ssid != network.ssid) continue;
            if (bssid && !bssid->empty() && !sameBssid(accessPoint.bssid, *bssid)) continue;
            // Locked, a network stored with its access point is that access point only.
            if (locked && network.bssid && !network.bssid->empty() && !sameBssid(accessPoint.bssid, *network.bssid)) {
                continue;
            }
            return std::nullopt;
        }
    }
    std::string connected;
    for (const auto& accessPoint : reading->accessPoints) {
        connected += (connected.empty() ? "'" : ", '") + accessPoint.ssid + "' (" + accessPoint.bssid + ")";
    }
    return "the connected Wi-Fi network is " + connected;
}

}  // namespace ferrow::daemon
