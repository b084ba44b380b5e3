#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/AppNetworkMonitor.h"
#include "daemon/ApplicationRules.h"
#include "daemon/AuthService.h"
#include "daemon/BlocklistService.h"
#include "daemon/ConfigService.h"
#include "daemon/DaemonLog.h"
#include "daemon/DaemonTuning.h"
#include "daemon/DnsCacheFlusher.h"
#include "daemon/ParentalControl.h"
#include "daemon/ParentalLockGate.h"
#include "daemon/PinAttemptLimiter.h"
#include "daemon/ProtectionSettings.h"
#include "daemon/SettingsAccess.h"
#include "daemon/TrustedNetworks.h"
#include "daemon/UninstallCleanupService.h"
#include "daemon/UninstallRequests.h"
#include "platform/WifiNetworkReader.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/SharedConfig.h"
#include "shared/TolvaneDaemonProtocol.h"

namespace ferrow::daemon {

// The object behind every connection to the daemon: each method goes to the
// part that does it (ProtectionSettings, ParentalControl, TrustedNetworks,
// ApplicationRules, DaemonTuning, UninstallRequests), all behind one
// ParentalLockGate and on one SettingsAccess. Every method replies exactly
// once. All work on the settings (the lock gate, loading, changing and saving
// daemon-config.json or config.json, the PIN attempt record and the
// notification that follows) runs under one daemon-wide mutex; the DNS cache
// flush runs after it, before the reply.
class DaemonService : public shared::TolvaneDaemonProtocol {
public:
    static constexpr std::chrono::seconds unlockWindow = ParentalLockGate::unlockWindow;
    // The product's version, as the application and the extensions report it.
    static constexpr const char* version = FERROW_DAEMON_VERSION;
    static constexpr const char* pinLostText = ParentalLockGate::pinLostText;

    using SystemNow = SettingsAccess::SystemNow;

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

    // ParentalLockGate::pendingCheck(): the PIN check a call is about to make.
    std::optional<ParentalLockGate::PendingCheck> pendingPinCheck(bool guardedSetter, std::optional<uid_t> peer) {
        return gate_.pendingCheck(guardedSetter, peer);
    }
    // TrustedNetworks::endTrustIfLeft().
    bool endTrustIfLeft() { return networks_.endTrustIfLeft(); }
    // ProtectionSettings::reconcileSharedConfig().
    void reconcileSharedConfig() { protection_.reconcileSharedConfig(); }
    // ProtectionSettings::beginFreshInstallation().
    bool beginFreshInstallation() { return protection_.beginFreshInstallation(); }
    // ProtectionSettings::announceSettings().
    void announceSettings() { protection_.announceSettings(); }

    // The categories listed by the installed V4 manifest; empty without one.
    std::vector<std::string> manifestCategoryIDs() const { return protection_.manifestCategoryIDs(); }
    static bool isValidBundleID(std::string_view identifier) { return ProtectionSettings::isValidBundleID(identifier); }

private:
    SettingsAccess access_;
    ParentalLockGate gate_;
    TrustedNetworks networks_;
    ProtectionSettings protection_;
    ParentalControl parental_;
    ApplicationRules rules_;
    DaemonTuning tuning_;
    UninstallRequests uninstall_;
};

}  // namespace ferrow::daemon
