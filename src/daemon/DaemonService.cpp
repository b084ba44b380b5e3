/*
 * Presents the daemon's whole protocol as one object while doing none of the work itself. The
 * constructor builds the parts around one shared settings access and one lock gate, and each
 * protocol method then makes a single call to the part in charge. Arguments and the reply callback
 * are moved along unchanged, so checks, locking and the answer belong to that part. A forwarder
 * must not call the reply as well, or the caller would be answered twice.
 */
#include "daemon/DaemonService.h"

namespace ferrow::daemon {

// Delegates with an empty Services, whose pointers are then all null: no blocklist updates,
// network monitor, uninstall service, Wi-Fi reader or statistics.
DaemonService::DaemonService(ConfigService& configService, const AuthService& authService,
                             PinAttemptLimiter& pinAttempts, shared::SharedConfig& sharedConfig,
                             shared::DarwinNotificationCenter* notifications, const DnsCacheFlusher& flusher,
                             const DaemonLog& log, std::filesystem::path manifestPath, SystemNow now)
    : DaemonService(configService, authService, pinAttempts, sharedConfig, notifications, flusher, log,
                    std::move(manifestPath), std::move(now), Services{}) {}

// Members are constructed in the order the header declares them, whatever the order written here.
// That order matters: gate_ takes access_, networks_ takes both, and protection_ takes networks_
// as well. Moving a declaration in the header could hand a part a reference to an object that is
// not constructed yet.
DaemonService::DaemonService(ConfigService& configService, const AuthService& authService,
                             PinAttemptLimiter& pinAttempts, shared::SharedConfig& sharedConfig,
                             shared::DarwinNotificationCenter* notifications, const DnsCacheFlusher& flusher,
                             const DaemonLog& log, std::filesystem::path manifestPath, SystemNow now,
                             Services services)
    : access_(configService, sharedConfig, notifications, flusher, log, std::move(now)),
      gate_(access_, authService, pinAttempts),
      networks_(access_, gate_, services.wifi),
      protection_(access_, gate_, networks_, std::move(manifestPath), services.blocklist, services.statistics),
      parental_(access_, gate_, authService),
      rules_(access_, gate_),
      tuning_(access_, gate_, services.networkMonitor),
      uninstall_(access_, gate_, services.uninstall) {
    // Runs after all parts exist, so the line is missing from the log if constructing one of them
    // threw.
    log.info("DaemonService initialized");
}

// --- Protection state ---

void DaemonService::getStatus(StatusReply reply) { protection_.getStatus(std::move(reply)); }
// Read-only queries such as this one carry no PIN; their only argument is the callback that
// receives the result.
void DaemonService::getBlocklistStats(BlocklistStatsReply reply) { protection_.getBlocklistStats(std::move(reply)); }
void DaemonService::getEnabledCategories(ListReply reply) { protection_.getEnabledCategories(std::move(reply)); }
void DaemonService::getUserAllowlist(ListReply reply) { protection_.getUserAllowlist(std::move(reply)); }
void DaemonService::getUserBlocklist(ListReply reply) { protection_.getUserBlocklist(std::move(reply)); }

void DaemonService::getExceptionPreferences(ExceptionPreferencesReply reply) {
    protection_.getExceptionPreferences(std::move(reply));
}

// Both the systemInitiated flag and the PIN go on as received; nothing is decided here about how
// they bear on each other. An absent PIN stays distinct from an empty one, as the optional is
// passed whole.
void DaemonService::setFilteringEnabled(bool enabled, bool systemInitiated, std::optional<std::string> pin,
                                        OutcomeReply reply) {
    protection_.setFilteringEnabled(enabled, systemInitiated, std::move(pin), std::move(reply));
}

// The list and the preset name travel together in one call, so ProtectionSettings can handle them
// as one change. A missing presetId is passed on as missing.
void DaemonService::setEnabledCategories(std::vector<std::string> categories, std::optional<std::string> presetId,
                                         std::optional<std::string> pin, OutcomeReply reply) {
    protection_.setEnabledCategories(std::move(categories), std::move(presetId), std::move(pin), std::move(reply));
}

// The list is taken by value and moved through, so a long one is not copied again here. Entries
// are not checked at this level.
void DaemonService::setUserAllowlist(std::vector<std::string> domains, std::optional<std::string> pin,
                                     OutcomeReply reply) {
    protection_.setUserAllowlist(std::move(domains), std::move(pin), std::move(reply));
}

void DaemonService::setUserBlocklist(std::vector<std::string> domains, std::optional<std::string> pin,
                                     OutcomeReply reply) {
    protection_.setUserBlocklist(std::move(domains), std::move(pin), std::move(reply));
}

// enabled and defaultEnabled are neighbouring bools, so swapping them would still compile; keep
// the order the same in the protocol, here and in ProtectionSettings.
void DaemonService::setExceptionBundle(std::string bundleIdentifier, bool enabled, bool defaultEnabled,
                                       std::optional<std::string> pin, OutcomeReply reply) {
    protection_.setExceptionBundle(std::move(bundleIdentifier), enabled, defaultEnabled, std::move(pin),
                                   std::move(reply));
}

// The number is passed on raw, and there is no PIN argument. The header names this parameter
// version, which is also the name of the class's static constant.
void DaemonService::setBlocklistFormatVersion(int64_t formatVersion, OutcomeReply reply) {
    protection_.setBlocklistFormatVersion(formatVersion, std::move(reply));
}

void DaemonService::triggerBlocklistUpdateWithForce(bool force, OutcomeReply reply) {
    protection_.triggerBlocklistUpdateWithForce(force, std::move(reply));
}

// Not routed through the variant with a force flag above: ProtectionSettings has a method of its
// own for the plain request, so what an unforced update means is settled there.
void DaemonService::triggerBlocklistUpdate(OutcomeReply reply) { protection_.triggerBlocklistUpdate(std::move(reply)); }

// --- Parental control ---

void DaemonService::isParentalControlEnabled(FlagReply reply) { parental_.isParentalControlEnabled(std::move(reply)); }

// The PIN is a plain string here, not an optional, so a caller has to supply one; whether it is
// acceptable is for ParentalControl to say.
void DaemonService::enableParentalControl(std::string pin, OutcomeReply reply) {
    parental_.enableParentalControl(std::move(pin), std::move(reply));
}

void DaemonService::disableParentalControl(std::string pin, OutcomeReply reply) {
    parental_.disableParentalControl(std::move(pin), std::move(reply));
}

// Answers with a bare flag, whereas the setters' outcome reply pairs a success flag with an
// optional message.
void DaemonService::validatePin(std::string pin, FlagReply reply) {
    parental_.validatePin(std::move(pin), std::move(reply));
}

// Two strings of the same type: current PIN first, new PIN second. A swap would compile unnoticed.
void DaemonService::changePin(std::string currentPin, std::string newPin, OutcomeReply reply) {
    parental_.changePin(std::move(currentPin), std::move(newPin), std::move(reply));
}

void DaemonService::getParentalLockState(FlagReply reply) { parental_.getParentalLockState(std::move(reply)); }

// Carries no PIN in either direction, so ParentalControl has to decide from its own state whether
// a change of the lock is allowed.
void DaemonService::setParentalLockState(bool locked, OutcomeReply reply) {
    parental_.setParentalLockState(locked, std::move(reply));
}

// --- Networks ---

void DaemonService::reportCurrentNetwork(std::string ssid, std::optional<std::string> bssid, bool isEnterprise,
                                         NetworkReportReply reply) {
    // The optional bssid and the enterprise flag accompany the name, and the answer uses a reply
    // type of its own instead of the plain outcome.
    networks_.reportCurrentNetwork(std::move(ssid), std::move(bssid), isEnterprise, std::move(reply));
}

// Only the network name is sent, so a heartbeat cannot tell two access points with the same ssid
// apart.
void DaemonService::networkHeartbeat(std::string ssid, OutcomeReply reply) {
    networks_.networkHeartbeat(std::move(ssid), std::move(reply));
}

void DaemonService::getTrustedNetworks(TrustedNetworksReply reply) { networks_.getTrustedNetworks(std::move(reply)); }

// A bssid can be given when adding, but removing and switching below name the network by ssid
// alone.
void DaemonService::addTrustedNetwork(std::string ssid, std::optional<std::string> bssid,
                                      std::optional<std::string> pin, OutcomeReply reply) {
    networks_.addTrustedNetwork(std::move(ssid), std::move(bssid), std::move(pin), std::move(reply));
}

void DaemonService::removeTrustedNetwork(std::string ssid, std::optional<std::string> pin, OutcomeReply reply) {
    networks_.removeTrustedNetwork(std::move(ssid), std::move(pin), std::move(reply));
}

void DaemonService::setTrustedNetworkEnabled(std::string ssid, bool enabled, std::optional<std::string> pin,
                                             OutcomeReply reply) {
    networks_.setTrustedNetworkEnabled(std::move(ssid), enabled, std::move(pin), std::move(reply));
}

// Unlike the other changes to trusted networks, this one takes no PIN.
void DaemonService::clearTrustedNetworkFlag(OutcomeReply reply) { networks_.clearTrustedNetworkFlag(std::move(reply)); }

// --- Application rules ---

void DaemonService::getAppRules(AppRulesReply reply) { rules_.getAppRules(std::move(reply)); }

// The policy arrives as text and is not interpreted here, so a new policy name needs no change in
// this class.
void DaemonService::setAppRule(std::string signingIdentifier, std::string policy, std::optional<std::string> pin,
                               OutcomeReply reply) {
    rules_.setAppRule(std::move(signingIdentifier), std::move(policy), std::move(pin), std::move(reply));
}

void DaemonService::removeAppRule(std::string signingIdentifier, std::optional<std::string> pin, OutcomeReply reply) {
    rules_.removeAppRule(std::move(signingIdentifier), std::move(pin), std::move(reply));
}

// --- Tuning ---

void DaemonService::setLoggingLevel(int64_t level, OutcomeReply reply) {
    // DaemonTuning turns the raw number into a level and refuses one it does not know, so no range
    // check belongs here.
    tuning_.setLoggingLevel(level, std::move(reply));
}

void DaemonService::getBandwidthPollInterval(IntegerReply reply) { tuning_.getBandwidthPollInterval(std::move(reply)); }

// Takes 0 or 10 to 300; other values are refused in DaemonTuning before any setting is read.
void DaemonService::setBandwidthPollInterval(int64_t seconds, OutcomeReply reply) {
    tuning_.setBandwidthPollInterval(seconds, std::move(reply));
}

// --- Uninstall ---

void DaemonService::performUninstallCleanup(int64_t retentionLevel, std::string appPath, OutcomeReply reply) {
    // The retention level is forwarded as a raw number and the path as plain text;
    // UninstallRequests has to interpret both.
    uninstall_.performUninstallCleanup(retentionLevel, std::move(appPath), std::move(reply));
}

}  // namespace ferrow::daemon
