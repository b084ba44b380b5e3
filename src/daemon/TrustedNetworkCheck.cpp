/*
 * Decides whether the Wi-Fi networks the machine is on bear out a claim to be on a trusted
 * network. Without the parental lock a matching name is enough, and a reading that could not be
 * had is no objection. With the lock, every connected device must be on a confirmed access point
 * of an approved network. The same address comparison serves this decision and the lists of access
 * points to store.
 */
#include "daemon/TrustedNetworkCheck.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace ferrow::daemon {

TrustedNetworkCheck::TrustedNetworkCheck(const TrustedNetworkApprovals& approvals) : approvals_(approvals) {}

// Hex digits may differ in case. The sizes are compared first because std::equal reads as many
// characters of `b` as `a` has, and the casts are there because tolower is undefined for negative
// values.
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
    // Merging into an empty list drops repeats, as when two devices are on one access point.
    return merged({}, found);
}

// Keeps the stored order and spelling: merging "AA:01" and "aa:02" into "aa:01" gives "aa:01",
// "aa:02".
std::vector<std::string> TrustedNetworkCheck::merged(std::vector<std::string> stored,
                                                      const std::vector<std::string>& more) {
    for (const auto& bssid : more) {
        if (std::none_of(stored.begin(), stored.end(), [&](const auto& known) { return sameBssid(known, bssid); })) {
            stored.push_back(bssid);
        }
    }
    return stored;
}

namespace {

std::string describe(const platform::WifiNetworkReader::AccessPoint& accessPoint) {
    return "'" + accessPoint.ssid + "' (" + accessPoint.bssid + ")";
}

}  // namespace

// Returns nothing when the claim holds, otherwise the reason it does not. A missing or failed
// reading counts against the claim only while locked; a reading without any connection always
// does.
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
    std::string connected;
    for (const auto& accessPoint : reading->accessPoints) {
        connected += (connected.empty() ? "" : ", ") + describe(accessPoint);
    }
    auto named = [&](const platform::WifiNetworkReader::AccessPoint& accessPoint) {
        // A missing name or address matches every access point, and so does an empty address. An
        // empty name is compared as it is.
        return (!ssid || accessPoint.ssid == *ssid) &&
               (!bssid || bssid->empty() || sameBssid(accessPoint.bssid, *bssid));
    };
    if (!locked) {
        // The name decides: one device on an enabled trusted network is enough.
        for (const auto& network : config.trustedNetworks) {
            if (!network.enabled || (ssid && network.ssid != *ssid)) continue;
            for (const auto& accessPoint : reading->accessPoints) {
                if (accessPoint.ssid == network.ssid && named(accessPoint)) return std::nullopt;
            }
        }
        return "the connected Wi-Fi network is " + connected;
    }

    // While locked every Wi-Fi device counts: protection pauses for the whole
    // machine, so each must be on an access point stored under parental
    // control for an enabled, approved network of its name (another access
    // point may carry the same name), and the one named must be among them.
    if (std::none_of(reading->accessPoints.begin(), reading->accessPoints.end(), named)) {
        return "the connected Wi-Fi network is " + connected;
    }
    // Read once, so all devices are judged by the same list.
    const std::set<std::string> approved = approvals_.load();
    size_t trustedDevices = 0;
    std::optional<std::string> firstReason;
    for (const auto& accessPoint : reading->accessPoints) {
        std::optional<std::string> reason;
        bool trusted = false;
        for (const auto& network : config.trustedNetworks) {
            // Several entries may carry the same name. The first that holds this access point
            // settles it; otherwise the reason comes from the last one tried.
            if (!network.enabled || network.ssid != accessPoint.ssid || !approved.count(network.ssid)) continue;
            trusted = std::any_of(network.accessPoints.begin(), network.accessPoints.end(),
                                  [&](const auto& known) { return sameBssid(known, accessPoint.bssid); });
            if (trusted) break;
            reason = network.accessPoints.empty()
                         ? "'" + network.ssid + "' is trusted by its name only, which counts while locked once "
                                                "confirmed with the PIN on that network"
                         : "the access point " + accessPoint.bssid + " of '" + network.ssid +
                               "' was not confirmed with the PIN";
        }
        if (trusted) {
            ++trustedDevices;
        } else if (!firstReason) {
            // No enabled and approved network has this device's name. Only the first untrusted
            // device's reason is kept.
            firstReason = reason ? *reason : "another Wi-Fi device is connected to " + describe(accessPoint) +
                                                  ", which is not a trusted network";
        }
    }
    if (trustedDevices == reading->accessPoints.size()) return std::nullopt;
    // A reason is set here, since at least one device failed. "Another" would mislead when no
    // device is trusted: with only 'Cafe' connected the answer names the connected network, while
    // with 'Home' trusted beside it the text about another device stands. The prefix must stay the
    // same as in the message built above.
    if (trustedDevices == 0 && firstReason->starts_with("another Wi-Fi device")) {
        return "the connected Wi-Fi network is " + connected;
    }
    return firstReason;
}

}  // namespace ferrow::daemon
