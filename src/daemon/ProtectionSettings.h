#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/BlocklistService.h"
#include "daemon/ParentalLockGate.h"
#include "daemon/SettingsAccess.h"
#include "daemon/TrustedNetworks.h"
#include "platform/LogRateLimiter.h"
#include "shared/DaemonConfig.h"
#include "shared/SharedConfig.h"
#include "shared/StatsDatabase.h"
#include "shared/TolvaneDaemonProtocol.h"

namespace ferrow::daemon {

// The protection-state methods of the daemon's protocol service: the status
// getters, filtering on or off, the categories, the user's allow and block
// lists, the exception choices, the blocklist format and on-demand updates;
// and, for the daemon, config.json kept repaired and announced. A change of
// what is blocked flushes the DNS cache before its reply. A system-initiated
// switch-off is honoured only while the daemon itself has marked the current
// network as trusted (and, while locked, its own reading still shows it).
// Every method replies exactly once.
class ProtectionSettings {
public:
    using Protocol = shared::TolvaneDaemonProtocol;

    // Everything given must outlive this. Without `blocklist` an update is
    // answered as not available; getStatus reads today's counts from
    // `statistics` (0 without it).
    ProtectionSettings(SettingsAccess& access, ParentalLockGate& gate, TrustedNetworks& networks,
                       std::filesystem::path manifestPath, BlocklistService* blocklist,
                       shared::StatsDatabase* statistics);

    void getStatus(Protocol::StatusReply reply);
    void getBlocklistStats(Protocol::BlocklistStatsReply reply);
    void getEnabledCategories(Protocol::ListReply reply);
    void getUserAllowlist(Protocol::ListReply reply);
    void getUserBlocklist(Protocol::ListReply reply);
    void getExceptionPreferences(Protocol::ExceptionPreferencesReply reply);
    void setFilteringEnabled(bool enabled, bool systemInitiated, std::optional<std::string> pin,
                             Protocol::OutcomeReply reply);
    void setEnabledCategories(std::vector<std::string> categories, std::optional<std::string> presetId,
                              std::optional<std::string> pin, Protocol::OutcomeReply reply);
    void setUserAllowlist(std::vector<std::string> domains, std::optional<std::string> pin,
                          Protocol::OutcomeReply reply);
    void setUserBlocklist(std::vector<std::string> domains, std::optional<std::string> pin,
                          Protocol::OutcomeReply reply);
    void setExceptionBundle(std::string bundleIdentifier, bool enabled, bool defaultEnabled,
                            std::optional<std::string> pin, Protocol::OutcomeReply reply);
    void setBlocklistFormatVersion(int64_t version, Protocol::OutcomeReply reply);
    void triggerBlocklistUpdateWithForce(bool force, Protocol::OutcomeReply reply);
    void triggerBlocklistUpdate(Protocol::OutcomeReply reply);

    // At start and after every change of config.json announced by anyone: a
    // damaged config.json is repaired (SharedConfig::repairIfDamaged) and the
    // change posted; the daemon's record follows the filtering switch and the
    // categories config.json holds, so that it can stand in for the file.
    void reconcileSharedConfig();
    // The first start on a machine without any settings: the daemon's own
    // record is written (from then on a missing config.json is damage, which
    // readers take as filtering on), then config.json with filtering on.
    // Returns whether config.json is there now; the daemon calls it again
    // until it is. One that is written after failing is announced
    // (filteringStateChanged, categoriesChanged, configChanged), so that
    // every process follows; the first failure is logged.
    bool beginFreshInstallation();
    // Posts, once, every notification of what the DNS proxy and the content
    // filter enforce: a daemon killed between a write and its post leaves
    // nothing unannounced after its next start.
    void announceSettings();

    // The categories listed by the installed V4 manifest; empty without one.
    std::vector<std::string> manifestCategoryIDs() const;
    static bool isValidBundleID(std::string_view identifier);

private:
    // Gate, replace one user list, save, post userListsChanged and flush.
    void replaceUserList(std::vector<std::string> shared::DaemonConfig::*list, std::vector<std::string> domains,
                         const std::optional<std::string>& pin, const std::string& done, Protocol::OutcomeReply reply);
    void runUpdate(bool force, Protocol::OutcomeReply reply);
    // Copies the filtering switch, categories and preset of config.json into
    // daemon-config.json when they differ; callers hold the mutex.
    void recordSharedSettings(const shared::SharedConfig::Config& shared);

    SettingsAccess& access_;
    ParentalLockGate& gate_;
    TrustedNetworks& networks_;
    std::filesystem::path manifestPath_;
    BlocklistService* blocklist_;
    shared::StatsDatabase* statistics_;
    // getStatus's line about an unreadable stats.db.
    platform::LogRateLimiter statusLog_;
    // Failed writes of the first config.json.
    int firstConfigFailures_ = 0;
};

}  // namespace ferrow::daemon
