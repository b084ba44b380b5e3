/*
 * Answers the protocol's protection requests from two stored records: config.json, reached through
 * access_.sharedConfig, and the daemon's own record, reached through access_.configs. A setter
 * holds access_.mutex while it asks the lock gate and writes, then releases it to flush the DNS
 * cache and report success; a gate refusal or a failed write is answered with the mutex still
 * held. Changes to the filtering switch and the categories go to config.json first and are then
 * mirrored into the daemon's record by recordSharedSettings. On-demand updates run without the
 * mutex and reply from the blocklist service's callback. The remaining methods start, repair and
 * announce the stored settings.
 */
#include "daemon/ProtectionSettings.h"

#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "shared/BlocklistCategory.h"
#include "shared/InstalledBlocklistInfo.h"
#include "shared/SharedConfigError.h"

namespace ferrow::daemon {

using shared::DaemonConfig;
using Code = shared::TolvaneDaemonError::Code;
using Names = shared::DarwinNotificationCenter::Name;

// The clock lambda captures the object behind `access`, not this one, so it relies on that object
// outliving the limiter. It relabels the service clock's time since its epoch as a steady_clock
// time point; such values can be compared with each other but not with steady_clock::now().
ProtectionSettings::ProtectionSettings(SettingsAccess& access, ParentalLockGate& gate, TrustedNetworks& networks,
                                       std::filesystem::path manifestPath, BlocklistService* blocklist,
                                       shared::StatsDatabase* statistics)
    : access_(access),
      gate_(gate),
      networks_(networks),
      manifestPath_(std::move(manifestPath)),
      blocklist_(blocklist),
      statistics_(statistics),
      statusLog_(platform::LogRateLimiter::defaultInterval, 1, [&access] {
          // The service's clock, so that tests move it.
          return std::chrono::steady_clock::time_point(
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(access.now().time_since_epoch()));
      }) {}

// Combines three sources: the switch from config.json, the parental flag from the daemon's record,
// and the counts from the statistics database. The mutex covers only the load of the daemon's
// record, so neither the database reads nor the reply hold up a setter.
void ProtectionSettings::getStatus(Protocol::StatusReply reply) {
    Protocol::Status status;
    status.filteringEnabled = access_.sharedConfig.readConfig().filteringEnabled;
    {
        std::lock_guard lock(access_.mutex);
        status.parentalControlEnabled = access_.configs.loadConfig().parentalControlEnabled;
    }
    status.daemonVersion = FERROW_DAEMON_VERSION;
    // Today's counts, as the application's home shows them; never a failure.
    if (shared::StatsDatabase* statistics = statistics_) {
        const shared::QueryStatsSnapshot today = statistics->getTodayStats();
        status.blockedCount = today.blockedQueries;
        status.allowedCount = today.allowedQueries;
        // No row for today reads as zeros too; a failed read is told apart by a
        // statement that needs only a readable table.
        std::error_code noFile;
        // The conditions run from cheap to costly and stop early: with 12 queries today the probe
        // never runs, and a database file that does not exist yet is no failure. An existing table
        // without rows lets the statement succeed, so a quiet day logs nothing. The error_code
        // overload makes exists() return false on an error instead of throwing out of a status
        // request.
        if (today.totalQueries == 0 && std::filesystem::exists(statistics->databaseURL(), noFile) &&
            !statistics->execute("SELECT date FROM daily_stats LIMIT 1")) {
            // Asked every few seconds: logged once per interval, with a count.
            if (auto line = statusLog_.admit("Cannot read today's counts from stats.db; reporting 0 blocked and 0 "
                                             "allowed")) {
                access_.log.warning(*line);
            }
        }
    }
    reply(status);
}

// The count and the date come from one read of config.json, the categories from a separate call.
// Like the other getters of config.json here, it does not take the mutex, which the getters use
// only around loading the daemon's record.
void ProtectionSettings::getBlocklistStats(Protocol::BlocklistStatsReply reply) {
    shared::SharedConfig::Config config = access_.sharedConfig.readConfig();
    Protocol::BlocklistStats stats;
    stats.totalDomains = config.blocklistDomainCount;
    stats.lastUpdated = config.lastBlocklistUpdate;
    for (const auto& category : access_.sharedConfig.enabledCategories()) {
        stats.categories.emplace_back(category.rawValue());
    }
    reply(std::move(stats));
}

void ProtectionSettings::getEnabledCategories(Protocol::ListReply reply) {
    std::vector<std::string> keys;
    for (const auto& category : access_.sharedConfig.enabledCategories()) keys.emplace_back(category.rawValue());
    reply(std::move(keys));
}

void ProtectionSettings::getUserAllowlist(Protocol::ListReply reply) {
    std::vector<std::string> domains;
    {
        // The inner scope ends the lock once the list is copied, so the reply runs without the
        // mutex.
        std::lock_guard lock(access_.mutex);
        domains = access_.configs.loadConfig().userAllowlist;
    }
    reply(std::move(domains));
}

void ProtectionSettings::getUserBlocklist(Protocol::ListReply reply) {
    std::vector<std::string> domains;
    {
        std::lock_guard lock(access_.mutex);
        domains = access_.configs.loadConfig().userBlocklist;
    }
    reply(std::move(domains));
}

void ProtectionSettings::getExceptionPreferences(Protocol::ExceptionPreferencesReply reply) {
    DaemonConfig config;
    {
        std::lock_guard lock(access_.mutex);
        config = access_.configs.loadConfig();
    }
    // The opted-out list goes first. An absent list and an empty one look the same to the caller,
    // which matches setExceptionBundle storing an emptied set as absent.
    reply(config.exceptionBundlesOptedOut.value_or(std::vector<std::string>{}),
          config.exceptionBundlesOptedIn.value_or(std::vector<std::string>{}));
}

// Works in two locked steps with the Wi-Fi reading between them. A system-initiated switch-on
// skips the gate; a system-initiated switch-off skips it only if the trust checks hold; a user's
// call goes through the gate in both directions. Failing a trust check does not refuse the call,
// it only sends it to the gate with whatever PIN it carries.
void ProtectionSettings::setFilteringEnabled(bool enabled, bool systemInitiated, std::optional<std::string> pin,
                                             Protocol::OutcomeReply reply) {
    access_.log.info(std::string("setFilteringEnabled(") + SettingsAccess::boolText(enabled) +
                     ", systemInitiated: " + SettingsAccess::boolText(systemInitiated) + ") called");
    // Switching off for a trusted network while locked needs the daemon's own
    // reading of the Wi-Fi network, taken outside the mutex (a bus round trip).
    std::optional<TrustedNetworks::Reading> reading;
    if (systemInitiated && !enabled) {
        // Decided under the mutex but acted on after its release. The reading is skipped when the
        // settings are not locked, because the second step then does not consult it, and when no
        // network is marked as trusted, because the call goes to the gate anyway.
        bool wanted;
        {
            std::lock_guard lock(access_.mutex);
            wanted = SettingsAccess::isLocked(access_.configs.loadConfig()) &&
                     access_.sharedConfig.reload().trustedNetworkActive;
        }
        if (wanted) reading = networks_.readWifi();
    }
    {
        std::lock_guard lock(access_.mutex);
        // Loaded again instead of kept from the first step: another request may have changed the
        // record while the mutex was free for the Wi-Fi reading.
        DaemonConfig config = access_.configs.loadConfig();
        // A system-initiated call may switch filtering on, or off while the
        // daemon itself has marked the current network as trusted; while
        // locked, only when its own reading still shows that network.
        bool skipGate = systemInitiated && (enabled || access_.sharedConfig.reload().trustedNetworkActive);
        if (skipGate && !enabled && SettingsAccess::isLocked(config)) {
            // A returned text is the reason why the trust does not hold; no value means that the
            // switch-off may go on without the gate.
            if (auto problem = networks_.lockedTrustProblem(config, reading)) {
                access_.log.info("systemInitiated not honoured while locked: " + *problem);
                skipGate = false;
            }
        } else if (!skipGate && systemInitiated) {
            access_.log.info("systemInitiated not honoured: no trusted network is active");
        }
        // Calls turned down above arrive here too. They keep systemInitiated set, so even when the
        // gate lets them through they are not recorded as a manual pause.
        if (!skipGate) {
            if (auto refusal = gate_.lockGate(config, pin)) {
                reply(false, std::move(refusal));
                return;
            }
        }
        try {
            // A user's switch records the manual pause for the application,
            // which cannot write config.json; written first, so the post of
            // the switch announces both.
            if (!systemInitiated) access_.sharedConfig.setWasManuallyPaused(!enabled);
            if (enabled) {
                access_.sharedConfig.enableFiltering(!systemInitiated);
            } else {
                access_.sharedConfig.disableFiltering(!systemInitiated);
            }
        } catch (const shared::SharedConfigError& error) {
            access_.log.error("Failed to write config.json: " + std::string(error.what()));
            reply(false, SettingsAccess::text(Code::configWriteFailed));
            return;
        }
        // Reads config.json back after the writes, so the daemon's record copies what is stored
        // and not what was asked for. It has to stay inside this scope, as recordSharedSettings
        // expects the mutex to be held. If that copy cannot be saved, the request still succeeds,
        // because config.json already holds the change.
        recordSharedSettings(access_.sharedConfig.readConfig());
    }
    access_.flusher.flushDNSCache();
    access_.log.info(std::string("Filtering ") + (enabled ? "enabled" : "disabled") +
                     " via SharedConfig - DNS cache flushed");
    reply(true, std::nullopt);
}

// Unknown identifiers are logged and dropped without failing the request. Given x, x and y with
// only x known, it stores {x} and replies with success; an empty list, or one with no known
// identifier, stores the empty set.
void ProtectionSettings::setEnabledCategories(std::vector<std::string> categories, std::optional<std::string> presetId,
                                              std::optional<std::string> pin, Protocol::OutcomeReply reply) {
    std::string listed = "[";
    for (size_t i = 0; i < categories.size(); ++i) {
        if (i) listed += ", ";
        listed += "\"" + categories[i] + "\"";
    }
    listed += "]";
    access_.log.info("setEnabledCategories called with " + std::to_string(categories.size()) +
                     " categories: " + listed);
    {
        std::lock_guard lock(access_.mutex);
        if (auto refusal = gate_.lockGate(access_.configs.loadConfig(), pin)) {
            reply(false, std::move(refusal));
            return;
        }
        // Read once before the loop, so that a long request does not parse the manifest again for
        // each identifier.
        std::vector<std::string> manifest = manifestCategoryIDs();
        // A set merges duplicates in the request.
        std::set<std::string> kept;
        for (const auto& identifier : categories) {
            // An identifier counts as known if the program defines it or the installed manifest
            // lists it, so a category that comes only with a manifest can be enabled too.
            if (shared::BlocklistCategory::fromRawValue(identifier) ||
                std::find(manifest.begin(), manifest.end(), identifier) != manifest.end()) {
                kept.insert(identifier);
            } else {
                access_.log.error("Unknown category ID: " + identifier);
            }
        }
        try {
            access_.sharedConfig.setEnabledCategories(kept, presetId);
        } catch (const shared::SharedConfigError& error) {
            access_.log.error("Failed to write config.json: " + std::string(error.what()));
            reply(false, SettingsAccess::text(Code::configWriteFailed));
            return;
        }
        // The readers enforce the change once told, whoever asked for it.
        access_.post(Names::categoriesChanged);
        recordSharedSettings(access_.sharedConfig.readConfig());
    }
    access_.flusher.flushDNSCache();
    access_.log.info("Categories updated via SharedConfig - DNS cache flushed");
    reply(true, std::nullopt);
}

void ProtectionSettings::setUserAllowlist(std::vector<std::string> domains, std::optional<std::string> pin,
                                          Protocol::OutcomeReply reply) {
    access_.log.info("setUserAllowlist called with " + std::to_string(domains.size()) + " domains");
    replaceUserList(&DaemonConfig::userAllowlist, std::move(domains), pin, "User allowlist updated", std::move(reply));
}

void ProtectionSettings::setUserBlocklist(std::vector<std::string> domains, std::optional<std::string> pin,
                                          Protocol::OutcomeReply reply) {
    access_.log.info("setUserBlocklist called with " + std::to_string(domains.size()) + " domains");
    replaceUserList(&DaemonConfig::userBlocklist, std::move(domains), pin, "User blocklist updated", std::move(reply));
}

// Shared by both list setters; the member pointer selects the field to replace. The whole record
// is loaded, changed in that one field and saved under a single lock, since a setter running in
// between would otherwise have its change overwritten. The new list replaces the old one
// completely, so an empty vector clears it.
void ProtectionSettings::replaceUserList(std::vector<std::string> DaemonConfig::*list, std::vector<std::string> domains,
                                         const std::optional<std::string>& pin, const std::string& done,
                                         Protocol::OutcomeReply reply) {
    {
        std::lock_guard lock(access_.mutex);
        DaemonConfig config = access_.configs.loadConfig();
        if (auto refusal = gate_.lockGate(config, pin)) {
            reply(false, std::move(refusal));
            return;
        }
        config.*list = std::move(domains);
        if (!access_.configs.saveConfig(config)) {
            reply(false, SettingsAccess::text(Code::configWriteFailed));
            return;
        }
        access_.log.info(done);
        // Posted only after the save succeeded, so whoever reacts by reading the record finds the
        // new list.
        access_.post(Names::userListsChanged);
    }
    access_.flusher.flushDNSCache();
    reply(true, std::nullopt);
}

// Stores only departures from the default, in two lists: one for bundles switched on against it
// and one for those switched off against it. A bundle that matches its default appears in neither.
void ProtectionSettings::setExceptionBundle(std::string bundleIdentifier, bool enabled, bool defaultEnabled,
                                            std::optional<std::string> pin, Protocol::OutcomeReply reply) {
    access_.log.info("setExceptionBundle called: " + bundleIdentifier + " enabled=" +
                     SettingsAccess::boolText(enabled) + " default=" + SettingsAccess::boolText(defaultEnabled));
    {
        std::lock_guard lock(access_.mutex);
        DaemonConfig config = access_.configs.loadConfig();
        if (auto refusal = gate_.lockGate(config, pin)) {
            reply(false, std::move(refusal));
            return;
        }
        // Comes after the gate, so a caller without the right to change settings gets the gate's
        // refusal whether or not the identifier is well formed.
        if (!isValidBundleID(bundleIdentifier)) {
            reply(false, SettingsAccess::text(Code::invalidInput));
            return;
        }
        auto asSet = [](const std::optional<std::vector<std::string>>& list) {
            return list ? std::set<std::string>(list->begin(), list->end()) : std::set<std::string>{};
        };
        std::set<std::string> optedIn = asSet(config.exceptionBundlesOptedIn);
        std::set<std::string> optedOut = asSet(config.exceptionBundlesOptedOut);
        // Removed from both sets before the new choice is added, which keeps an identifier from
        // ever standing in both and makes a repeated call harmless.
        optedIn.erase(bundleIdentifier);
        optedOut.erase(bundleIdentifier);
        // With enabled true and default false the identifier joins optedIn; with enabled false and
        // default true it joins optedOut; when the two are equal it was just erased and stays out.
        if (enabled != defaultEnabled) (enabled ? optedIn : optedOut).insert(bundleIdentifier);
        auto asList = [](const std::set<std::string>& set) -> std::optional<std::vector<std::string>> {
            if (set.empty()) return std::nullopt;
            return std::vector<std::string>(set.begin(), set.end());
        };
        config.exceptionBundlesOptedIn = asList(optedIn);
        config.exceptionBundlesOptedOut = asList(optedOut);
        if (!access_.configs.saveConfig(config)) {
            reply(false, SettingsAccess::text(Code::configWriteFailed));
            return;
        }
        access_.log.info("Exception preferences updated");
        access_.post(Names::exceptionsChanged);
    }
    access_.flusher.flushDNSCache();
    reply(true, std::nullopt);
}

void ProtectionSettings::setBlocklistFormatVersion(int64_t formatVersion, Protocol::OutcomeReply reply) {
    access_.log.info("setBlocklistFormatVersion(" + std::to_string(formatVersion) + ") called");
    // Checked before the mutex is taken, so an unsupported number changes nothing and is answered
    // the same way whether or not the settings are locked.
    if (formatVersion != 3 && formatVersion != 4) {
        reply(false, "Unsupported blocklist format version: " + std::to_string(formatVersion));
        return;
    }
    {
        std::lock_guard lock(access_.mutex);
        // The method has no PIN argument: while locked it is refused outright,
        // as a format without an installed list would change what is blocked.
        if (auto refusal = gate_.lockGate(access_.configs.loadConfig(), std::nullopt)) {
            reply(false, std::move(refusal));
            return;
        }
        try {
            access_.sharedConfig.setBlocklistFormatVersion(formatVersion);
        } catch (const shared::SharedConfigError& error) {
            access_.log.error("Failed to write config.json: " + std::string(error.what()));
            reply(false, SettingsAccess::text(Code::configWriteFailed));
            return;
        }
    }
    // A run already in progress makes this a silent no-op.
    if (blocklist_) blocklist_->runUpdate(false);
    access_.flusher.flushDNSCache();
    // Success means that the version was stored. The outcome of the update requested above is not
    // part of this reply, and without a blocklist service no update is requested at all.
    reply(true, std::nullopt);
}

// Common path of both trigger methods. The callback keeps `this` and owns the reply, so this
// object must still exist when the run ends, and the reply is sent from wherever the service
// invokes the callback. A failed run passes its message on and leaves the DNS cache alone.
void ProtectionSettings::runUpdate(bool force, Protocol::OutcomeReply reply) {
    access_.log.info(std::string("triggerBlocklistUpdate(force: ") + SettingsAccess::boolText(force) + ") called");
    if (!blocklist_) {
        reply(false, "Blocklist updates are not available");
        return;
    }
    blocklist_->runUpdate(force, [this, reply = std::move(reply)](bool success, std::optional<std::string> message) {
        if (success) {
            access_.flusher.flushDNSCache();
            access_.log.info("Blocklist update complete - DNS cache flushed");
        }
        reply(success, std::move(message));
    });
}

void ProtectionSettings::triggerBlocklistUpdateWithForce(bool force, Protocol::OutcomeReply reply) {
    runUpdate(force, std::move(reply));
}

void ProtectionSettings::triggerBlocklistUpdate(Protocol::OutcomeReply reply) { runUpdate(false, std::move(reply)); }

void ProtectionSettings::reconcileSharedConfig() {
    bool repaired = false;
    {
        std::lock_guard lock(access_.mutex);
        try {
            // If the repair throws, `repaired` stays false and nothing is announced, but the copy
            // below is still attempted.
            repaired = access_.sharedConfig.repairIfDamaged();
        } catch (const shared::SharedConfigError& error) {
            access_.log.error("Failed to repair config.json: " + std::string(error.what()));
        }
        // An empty result leaves the daemon's record as it was, so its last known settings are not
        // overwritten when config.json yields none.
        if (auto stored = access_.sharedConfig.reloadFromFile()) recordSharedSettings(*stored);
    }
    // Posts only after a real repair. This method also runs in response to announced changes, so
    // posting each time would make it set itself off again; after a repair the next run finds
    // nothing to repair and the chain ends.
    if (!repaired) return;
    access_.log.error("config.json was damaged and has been repaired");
    for (const char* name :
         {Names::filteringStateChanged, Names::categoriesChanged, Names::configChanged, Names::loggingLevelChanged}) {
        access_.post(name);
    }
}

bool ProtectionSettings::beginFreshInstallation() {
    {
        std::lock_guard lock(access_.mutex);
        // A reader that finds the daemon's record without config.json filters,
        // should the daemon stop before config.json is written.
        struct stat info {};
        // Only ENOENT counts as a missing record: any other error, such as denied access, must not
        // lead to defaults being written over existing settings. lstat does not follow links, so a
        // dangling symbolic link counts as present.
        if (::lstat(access_.configs.configPath().c_str(), &info) != 0 && errno == ENOENT) {
            access_.sharedConfig.awaitFirstWrite();
            access_.configs.saveConfig(access_.configs.loadConfig());
        }
        try {
            // The empty function leaves the initial settings unchanged. A false result means that
            // this call had nothing to write, which counts as done: no log line and no posts.
            if (!access_.sharedConfig.writeFirst([](shared::SharedConfig::Config&) {})) return true;
        } catch (const shared::SharedConfigError& error) {
            // Later failures are only counted. With three failed calls before a success, the log
            // gets one error line, and the closing warning reports 3 failed attempts.
            if (firstConfigFailures_++ == 0) {
                access_.log.error("Failed to write the first config.json: " + std::string(error.what()) +
                                  "; trying again until it is written");
            }
            return false;
        }
    }
    if (firstConfigFailures_ == 0) {
        access_.log.warning("A fresh installation: wrote config.json with filtering on");
        return true;
    }
    access_.log.warning("A fresh installation: wrote config.json with filtering on after " +
                        std::to_string(firstConfigFailures_) + " failed attempts");
    // Reached only after at least one failure. The posts come after the mutex is released and the
    // file is written, so a process that reacts finds config.json in place.
    for (const char* name : {Names::filteringStateChanged, Names::categoriesChanged, Names::configChanged}) {
        access_.post(name);
    }
    return true;
}

void ProtectionSettings::announceSettings() {
    // Posts without looking at the settings, as it cannot know which post was lost. A new
    // notification about enforced settings belongs in this list too, or a change whose post was
    // lost would stay unannounced after a restart.
    for (const char* name : {Names::filteringStateChanged, Names::categoriesChanged, Names::userListsChanged,
                             Names::exceptionsChanged, Names::appRulesChanged, Names::loggingLevelChanged,
                             Names::configChanged, Names::blocklistUpdated, Names::parentalControlChanged}) {
        access_.post(name);
    }
}

// Loads the full record itself and saves it whole, which is why callers must hold the mutex: a
// concurrent setter's save between the two would be lost.
void ProtectionSettings::recordSharedSettings(const shared::SharedConfig::Config& shared) {
    DaemonConfig config = access_.configs.loadConfig();
    std::vector<std::string> categories(shared.enabledCategoryKeys.begin(), shared.enabledCategoryKeys.end());
    std::vector<std::string> stored = config.enabledCategories;
    // Sorts a copy, so a record that differs only in order counts as equal: stored b, a matches
    // shared a, b. The shared keys are compared in their own iteration order, so this relies on
    // that order being ascending.
    std::sort(stored.begin(), stored.end());
    // Returning early spares a write when nothing differs, which matters because
    // reconcileSharedConfig comes through here after every announced change.
    if (config.filteringEnabled == shared.filteringEnabled && stored == categories &&
        config.activePresetId == shared.basePresetId) {
        return;
    }
    config.filteringEnabled = shared.filteringEnabled;
    config.enabledCategories = std::move(categories);
    config.activePresetId = shared.basePresetId;
    // A failed save is only logged. config.json still holds the settings, and the next call
    // compares the two again.
    if (!access_.configs.saveConfig(config))
        access_.log.error("Failed to record the filtering settings in daemon-config.json");
}

std::vector<std::string> ProtectionSettings::manifestCategoryIDs() const {
    // Missing, unreadable or larger than any manifest: no categories of its own.
    std::string problem;
    // The returned manifest and the problem text are looked at separately: without either, the
    // result is an empty list and nothing is logged.
    auto manifest = shared::InstalledBlocklistInfo::readManifest(manifestPath_, &problem);
    if (!problem.empty()) access_.log.error("Failed to decode V4 manifest at " + manifestPath_.string() + ": " + problem);
    // The move takes the list out of the local manifest, which is discarded on return, and saves a
    // copy.
    return manifest ? std::move(manifest->categories) : std::vector<std::string>{};
}

// Accepts 1 to 64 bytes of lowercase ASCII letters, digits and hyphens: "maps-2" passes, "Maps"
// and "a.b" do not. Comparing ranges directly keeps the result independent of the locale and
// refuses every byte of a non-ASCII character.
bool ProtectionSettings::isValidBundleID(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > 64) return false;
    return std::all_of(identifier.begin(), identifier.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

}  // namespace ferrow::daemon
