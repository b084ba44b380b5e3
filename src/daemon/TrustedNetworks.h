#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "daemon/ParentalLockGate.h"
#include "daemon/SettingsAccess.h"
#include "daemon/TrustedNetworkApprovals.h"
#include "daemon/TrustedNetworkCheck.h"
#include "platform/WifiNetworkReader.h"
#include "shared/DaemonConfig.h"
#include "shared/TolvaneDaemonProtocol.h"

namespace ferrow::daemon {

// The trusted-network methods of the daemon's protocol service: the list of
// trusted Wi-Fi networks and the trustedNetworkActive flag of config.json.
// While locked, a network report marks the network trusted only when it was
// added or enabled under parental control (TrustedNetworkApprovals) and the
// daemon's own reading of the Wi-Fi network (WifiNetworkReader) shows it on
// an access point stored then: adding or enabling a network under parental
// control stores the access points of it the daemon reads at that moment
// (TrustedNetworkCheck). Without a Wi-Fi reader, reports are not trusted
// while locked. Readings, bus round trips, are taken outside the settings
// mutex. Every method replies exactly once.
class TrustedNetworks {
public:
    using Protocol = shared::TolvaneDaemonProtocol;
    using Reading = platform::WifiNetworkReader::Reading;

    // Everything given must outlive this; wifi may be null.
    TrustedNetworks(SettingsAccess& access, ParentalLockGate& gate, platform::WifiNetworkReader* wifi);

    void reportCurrentNetwork(std::string ssid, std::optional<std::string> bssid, bool isEnterprise,
                              Protocol::NetworkReportReply reply);
    void networkHeartbeat(std::string ssid, Protocol::OutcomeReply reply);
    void getTrustedNetworks(Protocol::TrustedNetworksReply reply);
    void addTrustedNetwork(std::string ssid, std::optional<std::string> bssid, std::optional<std::string> pin,
                           Protocol::OutcomeReply reply);
    void removeTrustedNetwork(std::string ssid, std::optional<std::string> pin, Protocol::OutcomeReply reply);
    void setTrustedNetworkEnabled(std::string ssid, bool enabled, std::optional<std::string> pin,
                                  Protocol::OutcomeReply reply);
    void clearTrustedNetworkFlag(Protocol::OutcomeReply reply);

    // Clears trustedNetworkActive when the daemon's own reading of the Wi-Fi
    // network no longer shows an enabled trusted one (as TrustedNetworkCheck
    // decides); true when it did. A report that arrives meanwhile wins.
    bool endTrustIfLeft();

    // The daemon's own reading; never throws; called without the mutex.
    Reading readWifi();
    // Why `reading` does not show, while locked, a trusted network the
    // parent approved; nothing when it does. Callers hold the mutex.
    std::optional<std::string> lockedTrustProblem(const shared::DaemonConfig& config,
                                                  const std::optional<Reading>& reading) const;

private:
    // A reading while parental control is on (and, locked, a PIN came), else
    // nothing; called without the mutex.
    std::optional<Reading> readWifiUnderParentalControl(const std::optional<std::string>& pin);
    // Approves `network` under parental control and stores the access points
    // of it that `reading` shows: added to those stored when it was approved
    // already, else in their place. Callers hold the mutex.
    void approveAccessPoints(shared::TrustedNetworkConfig& network, const std::optional<Reading>& reading,
                             bool wasApproved);

    SettingsAccess& access_;
    ParentalLockGate& gate_;
    platform::WifiNetworkReader* wifi_;
    TrustedNetworkApprovals approvals_;
    TrustedNetworkCheck trustCheck_;
    // Counts the changes of trustedNetworkActive by reports and clears.
    uint64_t trustGeneration_ = 0;
};

}  // namespace ferrow::daemon
