/*
 * Answers client requests about trusted Wi-Fi networks and decides when the trustedNetworkActive
 * flag is set or cleared. Requests that change the list load the configuration under the settings
 * mutex, pass the lock gate, change the loaded copy, save it and post a notification. Where a
 * Wi-Fi reading is needed, it is taken first without the mutex, and the settings are loaded again
 * afterwards, so the decision rests on what holds after the wait. trustGeneration_ ties reports
 * and clears to endTrustIfLeft(), which drops its finding when either happened during its reading.
 */
#include "daemon/TrustedNetworks.h"

#include <algorithm>

#include "shared/SharedConfigError.h"

namespace ferrow::daemon {

using shared::DaemonConfig;
using Code = shared::TolvaneDaemonError::Code;
using Names = shared::DarwinNotificationCenter::Name;

// trustCheck_ is given a reference to approvals_, so approvals_ must stay declared before it in
// the class: members are built in declaration order and destroyed in reverse.
TrustedNetworks::TrustedNetworks(SettingsAccess& access, ParentalLockGate& gate, platform::WifiNetworkReader* wifi)
    : access_(access),
      gate_(gate),
      wifi_(wifi),
      approvals_(access.configs.configPath().parent_path(), access.log),
      trustCheck_(approvals_) {}

// Unlocked, a name that matches an enabled entry is enough and the reported BSSID is not compared.
// Locked, the name must also be approved and trustCheck_ must find no problem in the reading. A
// report that fails writes the flag as false, so it also ends trust that was on.
void TrustedNetworks::reportCurrentNetwork(std::string ssid, std::optional<std::string> bssid, bool isEnterprise,
                                           Protocol::NetworkReportReply reply) {
    access_.log.info("reportCurrentNetwork: ssid='" + ssid + "', bssid=" + bssid.value_or("nil") +
                     ", enterprise=" + SettingsAccess::boolText(isEnterprise));
    // While locked the report is checked against the daemon's own reading of
    // the Wi-Fi network, taken outside the mutex (a bus round trip).
    std::optional<Reading> reading;
    bool locked;
    {
        std::lock_guard lock(access_.mutex);
        locked = SettingsAccess::isLocked(access_.configs.loadConfig());
    }
    if (locked) reading = readWifi();
    bool trusted = false;
    {
        // Loaded again because the list or the lock may have changed during the reading. If the
        // settings became locked only in between, reading is still empty, which is no proof, and
        // the network is not trusted.
        std::lock_guard lock(access_.mutex);
        DaemonConfig config = access_.configs.loadConfig();
        trusted = std::any_of(
            config.trustedNetworks.begin(), config.trustedNetworks.end(),
            [&](const shared::TrustedNetworkConfig& network) { return network.ssid == ssid && network.enabled; });
        if (trusted && SettingsAccess::isLocked(config)) {
            if (!approvals_.isApproved(ssid)) {
                access_.log.info("Network '" + ssid +
                                 "' was not added under parental control; not trusted while locked");
                trusted = false;
            } else if (auto problem = trustCheck_.problem(config, true, ssid, bssid, reading)) {
                access_.log.info("Network '" + ssid + "' not trusted while locked: " + *problem);
                trusted = false;
            }
        }
        access_.log.info("Network '" + ssid + (trusted ? "' is TRUSTED" : "' is NOT trusted"));
        // Counted even when the flag keeps its value, so that an endTrustIfLeft() still waiting
        // for an older reading gives way to this report.
        ++trustGeneration_;
        try {
            access_.sharedConfig.setTrustedNetworkActive(trusted);
        } catch (const shared::SharedConfigError& error) {
            access_.log.error("Failed to write config.json: " + std::string(error.what()));
        }
    }
    reply(trusted, std::nullopt);
}

void TrustedNetworks::networkHeartbeat(std::string, Protocol::OutcomeReply reply) { reply(true, std::nullopt); }

void TrustedNetworks::getTrustedNetworks(Protocol::TrustedNetworksReply reply) {
    DaemonConfig config;
    {
        std::lock_guard lock(access_.mutex);
        config = access_.configs.loadConfig();
    }
    std::vector<Protocol::TrustedNetwork> networks;
    for (const auto& network : config.trustedNetworks) {
        networks.push_back({network.ssid, network.enabled, network.bssid, network.accessPoints});
    }
    reply(std::move(networks));
}

void TrustedNetworks::addTrustedNetwork(std::string ssid, std::optional<std::string> bssid,
                                        std::optional<std::string> pin, Protocol::OutcomeReply reply) {
    access_.log.info("addTrustedNetwork: ssid='" + ssid + "'");
    // Taken before the gate has judged the PIN, since the gate runs under the mutex and the
    // reading must not. With a wrong PIN the reading is simply thrown away.
    const auto reading = readWifiUnderParentalControl(pin);
    {
        std::lock_guard lock(access_.mutex);
        DaemonConfig config = access_.configs.loadConfig();
        if (auto refusal = gate_.lockGate(config, pin)) {
            reply(false, std::move(refusal));
            return;
        }
        for (const auto& network : config.trustedNetworks) {
            if (network.ssid == ssid) {
                reply(false, "Network '" + ssid + "' is already in the trusted list");
                return;
            }
        }
        config.trustedNetworks.push_back({ssid, bssid, true});
        // Approved first: a network saved without its approval would stay
        // untrusted while locked, which is the safe side.
        if (config.parentalControlEnabled) approveAccessPoints(config.trustedNetworks.back(), reading, false);
        if (!access_.configs.saveConfig(config)) {
            reply(false, SettingsAccess::text(Code::configWriteFailed));
            return;
        }
        access_.log.info("Trusted network '" + ssid + "' added");
        access_.post(Names::trustedNetworksChanged);
    }
    reply(true, std::nullopt);
}

void TrustedNetworks::removeTrustedNetwork(std::string ssid, std::optional<std::string> pin,
                                           Protocol::OutcomeReply reply) {
    access_.log.info("removeTrustedNetwork: ssid='" + ssid + "'");
    {
        std::lock_guard lock(access_.mutex);
        DaemonConfig config = access_.configs.loadConfig();
        if (auto refusal = gate_.lockGate(config, pin)) {
            reply(false, std::move(refusal));
            return;
        }
        // A name that is not in the list is no error: the configuration is saved and the
        // notification posted all the same.
        std::erase_if(config.trustedNetworks, [&](const auto& network) { return network.ssid == ssid; });
        if (!access_.configs.saveConfig(config)) {
            reply(false, SettingsAccess::text(Code::configWriteFailed));
            return;
        }
        // Withdrawn only after the save, so a failed save leaves both the entry and its approval.
        // If the approval stayed behind, the same name added later without parental control would
        // inherit it.
        approvals_.setApproved(ssid, false);
        access_.log.info("Trusted network '" + ssid + "' removed");
        access_.post(Names::trustedNetworksChanged);
    }
    reply(true, std::nullopt);
}

void TrustedNetworks::setTrustedNetworkEnabled(std::string ssid, bool enabled, std::optional<std::string> pin,
                                               Protocol::OutcomeReply reply) {
    access_.log.info("setTrustedNetworkEnabled: ssid='" + ssid + "', enabled=" + SettingsAccess::boolText(enabled));
    const auto reading = enabled ? readWifiUnderParentalControl(pin) : std::nullopt;
    {
        std::lock_guard lock(access_.mutex);
        DaemonConfig config = access_.configs.loadConfig();
        if (auto refusal = gate_.lockGate(config, pin)) {
            reply(false, std::move(refusal));
            return;
        }
        auto found = std::find_if(config.trustedNetworks.begin(), config.trustedNetworks.end(),
                                  [&](const auto& network) { return network.ssid == ssid; });
        if (found == config.trustedNetworks.end()) {
            reply(false, "Network '" + ssid + "' not found in trusted list");
            return;
        }
        found->enabled = enabled;
        // Enabled under parental control: the parent confirms the network on
        // the access points it shows now.
        if (enabled && config.parentalControlEnabled) {
            // The old approval is looked up here, before approveAccessPoints sets it; it decides
            // whether stored access points are kept or replaced.
            approveAccessPoints(*found, reading, approvals_.isApproved(ssid));
        }
        if (!access_.configs.saveConfig(config)) {
            reply(false, SettingsAccess::text(Code::configWriteFailed));
            return;
        }
        access_.log.info("Trusted network '" + ssid + "' enabled=" + SettingsAccess::boolText(enabled));
        access_.post(Names::trustedNetworksChanged);
    }
    reply(true, std::nullopt);
}

void TrustedNetworks::clearTrustedNetworkFlag(Protocol::OutcomeReply reply) {
    access_.log.info("clearTrustedNetworkFlag called");
    {
        std::lock_guard lock(access_.mutex);
        ++trustGeneration_;
        try {
            access_.sharedConfig.setTrustedNetworkActive(false);
        } catch (const shared::SharedConfigError& error) {
            access_.log.error("Failed to write config.json: " + std::string(error.what()));
        }
    }
    reply(true, std::nullopt);
}

// Works in three steps: note the generation while the flag is set, read the Wi-Fi without the
// mutex, then judge the reading only if nothing changed meanwhile. For example, if the generation
// was 7 and a report made it 8 during the reading, the result is false and the report's flag
// stays.
bool TrustedNetworks::endTrustIfLeft() {
    uint64_t generation;
    {
        std::lock_guard lock(access_.mutex);
        if (!access_.sharedConfig.reload().trustedNetworkActive) return false;
        generation = trustGeneration_;
    }
    // A bus round trip, outside the mutex.
    const auto reading = readWifi();
    std::lock_guard lock(access_.mutex);
    if (generation != trustGeneration_ || !access_.sharedConfig.reload().trustedNetworkActive) return false;
    const DaemonConfig config = access_.configs.loadConfig();
    // No SSID or BSSID is named, so any enabled trusted network in the reading will do, not just
    // the one that was last reported.
    auto problem = trustCheck_.problem(config, SettingsAccess::isLocked(config), std::nullopt, std::nullopt, reading);
    if (!problem) return false;
    ++trustGeneration_;
    try {
        access_.sharedConfig.setTrustedNetworkActive(false);
    } catch (const shared::SharedConfigError& error) {
        access_.log.error("Failed to write config.json: " + std::string(error.what()));
        // The flag could not be written, so the end of trust is not announced; a later call finds
        // the flag still set and tries again.
        return false;
    }
    access_.log.warning("Trusted network left (" + *problem + "): trustedNetworkActive cleared");
    return true;
}

TrustedNetworks::Reading TrustedNetworks::readWifi() {
    // A missing reader yields a reading with its problem text set, so callers handle it like other
    // readings and need no null check.
    if (!wifi_) {
        Reading none;
        none.problem = "no Wi-Fi reader is configured";
        return none;
    }
    return wifi_->activeAccessPoints();
}

std::optional<std::string> TrustedNetworks::lockedTrustProblem(const DaemonConfig& config,
                                                               const std::optional<Reading>& reading) const {
    return trustCheck_.problem(config, true, std::nullopt, std::nullopt, reading);
}

std::optional<TrustedNetworks::Reading> TrustedNetworks::readWifiUnderParentalControl(
    const std::optional<std::string>& pin) {
    {
        std::lock_guard lock(access_.mutex);
        // The mutex is released again before readWifi(), so this answer may be out of date by the
        // time the caller locks. The caller's own load and lockGate() call are what decide.
        const DaemonConfig config = access_.configs.loadConfig();
        // Locked without a PIN the gate refuses anyway.
        if (!config.parentalControlEnabled || (SettingsAccess::isLocked(config) && !pin)) return std::nullopt;
    }
    return readWifi();
}

// With access point A stored and B in the reading, an already approved network ends up with A and
// B, any other with B alone. The change is made in the caller's configuration and lasts only once
// the caller saves it, while the approval goes to approvals_ directly.
void TrustedNetworks::approveAccessPoints(shared::TrustedNetworkConfig& network, const std::optional<Reading>& reading,
                                          bool wasApproved) {
    const auto current =
        reading ? TrustedNetworkCheck::accessPointsOf(*reading, network.ssid) : std::vector<std::string>{};
    // Access points stored before the approval were not the parent's choice.
    network.accessPoints = wasApproved ? TrustedNetworkCheck::merged(network.accessPoints, current) : current;
    approvals_.setApproved(network.ssid, true);
    // Reached when there is no reading or when it shows no access point of this name. A newly
    // approved network then has an empty list, and one approved before keeps what it had.
    if (current.empty()) {
        access_.log.info("No access point of '" + network.ssid + "' is connected; " +
                         (network.accessPoints.empty() ? "trusted by its name only, which does not count while locked"
                                                       : "its stored access points stay"));
        return;
    }
    std::string list;
    for (const auto& bssid : network.accessPoints) list += (list.empty() ? "" : ", ") + bssid;
    access_.log.info("Access points of '" + network.ssid + "' trusted while locked: " + list);
}

}  // namespace ferrow::daemon
