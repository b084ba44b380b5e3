#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/AppNetworkMonitor.h"
#include "daemon/AuthService.h"
#include "daemon/BlocklistService.h"
#include "daemon/ConfigService.h"
#include "daemon/DaemonLog.h"
#include "daemon/DnsCacheFlusher.h"
#include "daemon/PinAttemptLimiter.h"
#include "daemon/TrustedNetworkApprovals.h"
#include "daemon/TrustedNetworkCheck.h"
#include "daemon/UninstallCleanupService.h"
#include "platform/LogRateLimiter.h"
#include "platform/WifiNetworkReader.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/SharedConfig.h"
#include "shared/TolvaneDaemonProtocol.h"

namespace ferrow::daemon {

// The object behind every connection to the daemon. Every method replies
// exactly once. All work on the settings (the lock gate, loading, changing and
// saving daemon-config.json or config.json, the PIN attempt record and the
// notification that follows) runs under one daemon-wide mutex; the DNS cache
// flush runs after it, before the reply.
//
// While parental control is on and locked, a guarded setter goes on only with
// the right PIN in its `pin` argument. Unlocking, and the uninstall clean-up
// while locked, need a successful validatePin on the same connection within
// the last 60 seconds (the connection of the call being served, see
// TolvaneDaemonProtocol::currentCall()); one validation allows one of them.
// While locked, a network report marks the network trusted only when it was
// added or enabled under parental control (TrustedNetworkApprovals) and the
// daemon's own reading of the Wi-Fi network (WifiNetworkReader) shows it on
// an access point stored then: adding or enabling a network under parental
// control stores the access points of it the daemon reads at that moment
// (TrustedNetworkCheck). A system-initiated switch-off is honoured only while
// that still holds.
// setBlocklistFormatVersion, setLoggingLevel and setBandwidthPollInterval have
// no PIN argument and are refused while locked.
// New PINs are 4 to 8 digits. Parental control on without a readable PIN (its
// files lost) takes no new PIN, removal or change: ferrow-helper's
// reset-parental-control, with an administrator's authorisation, ends it.
class DaemonService : public shared::TolvaneDaemonProtocol {
public:
    static constexpr std::chrono::seconds unlockWindow{60};
    // The product's version, as the application and the extensions report it.
    static constexpr const char* version = FERROW_DAEMON_VERSION;
    // The refusal of a new PIN, a removal or a change while parental control
    // is on without a readable PIN: only an administrator lifts that state.
    static constexpr const char* pinLostText =
        "Parental control is on, but its PIN could not be read. An administrator must reset parental control "
        "before a new PIN can be set.";

    using SystemNow = std::function<std::chrono::system_clock::time_point()>;

    // The services behind updates, traffic sampling and uninstalling; a
    // method whose service is missing answers that it is not available.
    // Without a Wi-Fi reader, network reports are not trusted while locked.
    // getStatus reads today's blocked and allowed counts from `statistics`
    // (best a reader of its own, so that no write waits ahead of it); without
    // it they are 0.
    struct Services {
        BlocklistService* blocklist;
        AppNetworkMonitor* networkMonitor;
        UninstallCleanupService* uninstall;
        platform::WifiNetworkReader* wifi = nullptr;
        shared::StatsDatabase* statistics = nullptr;
    };

    // Everything given must outlive the service; notifications may be null.
    DaemonService(ConfigService& configService, const AuthService& authService, PinAttemptLimiter& pinAttempts,
                  shared::SharedConfig& sharedConfig, shared::DarwinNotificationCenter* notifications,
                  const DnsCacheFlusher& flusher, const DaemonLog& log, std::filesystem::path manifestPath,
                  SystemNow now = std::chrono::system_clock::now);
    DaemonService(ConfigService& configService, const AuthService& authService, PinAttemptLimiter& pinAttempts,
                  shared::SharedConfig& sharedConfig, shared::DarwinNotificationCenter* notifications,
                  const DnsCacheFlusher& flusher, const DaemonLog& log, std::filesystem::path manifestPath,
                  SystemNow now, Services services);

    void getStatus(StatusReply reply) override;
    void getBlocklistStats(BlocklistStatsReply reply) override;
    void getEnabledCategories(ListReply reply) override;
    void isParentalControlEnabled(FlagReply reply) override;
    void setFilteringEnabled(bool enabled, bool systemInitiated, std::optional<std::string> pin,
                             OutcomeReply reply) override;
    void setEnabledCategories(std::vector<std::string> categories, std::optional<std::string> presetId,
                              std::optional<std::string> pin, OutcomeReply reply) override;
    void triggerBlocklistUpdateWithForce(bool force, OutcomeReply reply) override;
    void triggerBlocklistUpdate(OutcomeReply reply) override;
    void enableParentalControl(std::string pin, OutcomeReply reply) override;
    void disableParentalControl(std::string pin, OutcomeReply reply) override;
    void validatePin(std::string pin, FlagReply reply) override;
    void changePin(std::string currentPin, std::string newPin, OutcomeReply reply) override;
    void getParentalLockState(FlagReply reply) override;
    void setParentalLockState(bool locked, OutcomeReply reply) override;
    void getUserAllowlist(ListReply reply) override;
    void setUserAllowlist(std::vector<std::string> domains, std::optional<std::string> pin,
                          OutcomeReply reply) override;
    void getUserBlocklist(ListReply reply) override;
    void setUserBlocklist(std::vector<std::string> domains, std::optional<std::string> pin,
                          OutcomeReply reply) override;
    void getExceptionPreferences(ExceptionPreferencesReply reply) override;
    void setExceptionBundle(std::string bundleIdentifier, bool enabled, bool defaultEnabled,
                            std::optional<std::string> pin, OutcomeReply reply) override;
    void reportCurrentNetwork(std::string ssid, std::optional<std::string> bssid, bool isEnterprise,
                              NetworkReportReply reply) override;
    void networkHeartbeat(std::string ssid, OutcomeReply reply) override;
    void getTrustedNetworks(TrustedNetworksReply reply) override;
    void addTrustedNetwork(std::string ssid, std::optional<std::string> bssid, std::optional<std::string> pin,
                           OutcomeReply reply) override;
    void removeTrustedNetwork(std::string ssid, std::optional<std::string> pin, OutcomeReply reply) override;
    void setTrustedNetworkEnabled(std::string ssid, bool enabled, std::optional<std::string> pin,
                                  OutcomeReply reply) override;
    void clearTrustedNetworkFlag(OutcomeReply reply) override;
    void setLoggingLevel(int64_t level, OutcomeReply reply) override;
    void setBlocklistFormatVersion(int64_t version, OutcomeReply reply) override;
    void getBandwidthPollInterval(IntegerReply reply) override;
    void setBandwidthPollInterval(int64_t seconds, OutcomeReply reply) override;
    void getAppRules(AppRulesReply reply) override;
    void setAppRule(std::string signingIdentifier, std::string policy, std::optional<std::string> pin,
                    OutcomeReply reply) override;
    void removeAppRule(std::string signingIdentifier, std::optional<std::string> pin, OutcomeReply reply) override;
    void performUninstallCleanup(int64_t retentionLevel, std::string appPath, OutcomeReply reply) override;

    // Clears trustedNetworkActive when the daemon's own reading of the Wi-Fi
    // network no longer shows an enabled trusted one (as TrustedNetworkCheck
    // decides); true when it did. A report that arrives meanwhile wins.
    bool endTrustIfLeft();
    // At start and after every change of config.json announced by anyone: a
    // damaged config.json is repaired (SharedConfig::repairIfDamaged) and the
    // change posted; the daemon's record follows the filtering switch and the
    // categories config.json holds, so that it can stand in for the file.
    void reconcileSharedConfig();
    // Posts, once, every notification of what the DNS proxy and the content
    // filter enforce: a daemon killed between a write and its post leaves
    // nothing unannounced after its next start.
    void announceSettings();

    // The categories listed by the installed V4 manifest; empty without one.
    std::vector<std::string> manifestCategoryIDs() const;
    static bool isValidBundleID(std::string_view identifier);

private:
    enum class PinCheck { accepted, wrong, paused, notSet };
    struct PinVerdict {
        PinCheck result;
        std::chrono::seconds pause{0};
    };

    // Never throws; called without settingsMutex_.
    platform::WifiNetworkReader::Reading readWifi();
    // A reading while parental control is on (and, locked, a PIN came), else
    // nothing; called without settingsMutex_.
    std::optional<platform::WifiNetworkReader::Reading> readWifiUnderParentalControl(
        const std::optional<std::string>& pin);
    // Approves `network` under parental control and stores the access points
    // of it that `reading` shows: added to those stored when it was approved
    // already, else in their place. Callers hold settingsMutex_.
    void approveAccessPoints(shared::TrustedNetworkConfig& network,
                             const std::optional<platform::WifiNetworkReader::Reading>& reading, bool wasApproved);

    // Callers hold settingsMutex_.
    PinVerdict checkPin(const shared::DaemonConfig& config, std::string_view pin);
    std::optional<std::string> lockGate(const shared::DaemonConfig& config, const std::optional<std::string>& pin);
    // Gate, replace one user list, save, post userListsChanged and flush.
    void replaceUserList(std::vector<std::string> shared::DaemonConfig::*list, std::vector<std::string> domains,
                         const std::optional<std::string>& pin, const std::string& done, OutcomeReply reply);
    // The lost-PIN text while parental control is on without a PIN, else
    // the back-off's or "Invalid PIN".
    static std::string pinFailureText(const shared::DaemonConfig& config, const PinVerdict& verdict);
    // Parental control is on, but its PIN hash or salt could not be read.
    static bool hasLostPin(const shared::DaemonConfig& config);
    // Takes this connection's recent PIN validation, if there is one.
    bool takeRecentValidation();
    // Whether a guarded change may go on without a PIN argument.
    static bool isLocked(const shared::DaemonConfig& config);
    void post(const char* name);
    void runUpdate(bool force, OutcomeReply reply);
    // Copies the filtering switch, categories and preset of config.json into
    // daemon-config.json when they differ; callers hold settingsMutex_.
    void recordSharedSettings(const shared::SharedConfig::Config& shared);

    ConfigService& configService_;
    const AuthService& authService_;
    PinAttemptLimiter& pinAttempts_;
    shared::SharedConfig& sharedConfig_;
    shared::DarwinNotificationCenter* notifications_;
    const DnsCacheFlusher& flusher_;
    const DaemonLog& log_;
    std::filesystem::path manifestPath_;
    SystemNow now_;
    Services services_;
    TrustedNetworkApprovals approvals_;
    TrustedNetworkCheck trustCheck_;
    // Counts the changes of trustedNetworkActive by reports and clears.
    uint64_t trustGeneration_ = 0;
    // getStatus's line about an unreadable stats.db.
    platform::LogRateLimiter statusLog_;

    std::mutex settingsMutex_;
    // Time of the last successful validatePin per connection; spent by one unlock.
    std::map<uint64_t, std::chrono::system_clock::time_point> pinValidatedAt_;
};

}  // namespace ferrow::daemon
