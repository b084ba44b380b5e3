#include "daemon/TrustedNetworkCheck.h"

#include <algorithm>
#include <cctype>

namespace ferrow::daemon {

TrustedNetworkCheck::TrustedNetworkCheck(const TrustedNetworkApprovals& approvals) : approvals_(approvals) {}

bool TrustedNetworkCheck::sameBssid(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::vector<std::string> TrustedNetworkCheck::accessPointsOf(const Reading& reading, const std::string& ssid) {
    std::vector<std::string> found;
    if (!reading.available) return found;
    for (const auto& accessPoint : reading.accessPoints) {
        if (accessPoint.ssid == ssid && !accessPoint.bssid.empty()) found.push_back(accessPoint.bssid);
    }
    return merged({}, found);
}

std::vector<std::string> TrustedNetworkCheck::merged(std::vector<std::string> stored,
                                                      const std::vector<std::string>& more) {
    for (const auto& bssid : more) {
        if (std::none_of(stored.begin(), stored.end(), [&](const auto& known) { return sameBssid(known, bssid); })) {
            stored.push_back(bssid);
        }
    }
    return stored;
}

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
    // While locked, why a network whose name shows does not count.
    std::optional<std::string> lockedReason;
    for (const auto& network : config.trustedNetworks) {
        if (!network.enabled || (ssid && network.ssid != *ssid)) continue;
        if (locked && !approvals_.isApproved(network.ssid)) continue;
        for (const auto& accessPoint : reading->accessPoints) {
            if (accessPoint.ssid != network.ssid) continue;
            if (bssid && !bssid->empty() && !sameBssid(accessPoint.bssid, *bssid)) continue;
            if (locked) {
                // Another access point may carry the same name: only those
                // stored under parental control count.
                const bool stored = std::any_of(network.accessPoints.begin(), network.accessPoints.end(),
                                                [&](const auto& known) { return sameBssid(known, accessPoint.bssid); });
                if (!stored) {
                    if (!lockedReason) {
                        lockedReason = network.accessPoints.empty()
                                           ? "'" + network.ssid + "' is trusted by its name only, which counts while "
                                                                  "locked once confirmed with the PIN on that network"
                                           : "the access point " + accessPoint.bssid + " of '" + network.ssid +
                                                 "' was not confirmed with the PIN";
                    }
                    continue;
                }
            }
            return std::nullopt;
        }
    }
    if (lockedReason) return lockedReason;
    std::string connected;
    for (const auto& accessPoint : reading->accessPoints) {
        connected += (connected.empty() ? "'" : ", '") + accessPoint.ssid + "' (" + accessPoint.bssid + ")";
    }
    return "the connected Wi-Fi network is " + connected;
}

}  // namespace ferrow::daemon
