#include "daemon/DaemonService.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "format/V4Manifest.h"
#include "shared/BlocklistCategory.h"
#include "shared/Localization.h"
#include "shared/LoggingLevel.h"
#include "shared/SharedConfigError.h"
#include "shared/TolvaneDaemonError.h"

namespace ferrow::daemon {

using shared::DaemonConfig;
using shared::TolvaneDaemonError;
using Code = TolvaneDaemonError::Code;
using Names = shared::DarwinNotificationCenter::Name;
using shared::UninstallRetention;

namespace {

std::string text(Code code) { return std::string(TolvaneDaemonError::description(code)); }
const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

DaemonService::DaemonService(ConfigService& configService, const AuthService& authService,
                             PinAttemptLimiter& pinAttempts, shared::SharedConfig& sharedConfig,
                             shared::DarwinNotificationCenter* notifications, const DnsCacheFlusher& flusher,
                             const DaemonLog& log, std::filesystem::path manifestPath, SystemNow now)
    : DaemonService(configService, authService, pinAttempts, sharedConfig, notifications, flusher, log,
                    std::move(manifestPath), std::move(now), Services{}) {}

DaemonService::DaemonService(ConfigService& configService, const AuthService& authService,
                             PinAttemptLimiter& pinAttempts, shared::SharedConfig& sharedConfig,
                             shared::DarwinNotificationCenter* notifications, const DnsCacheFlusher& flusher,
                             const DaemonLog& log, std::filesystem::path manifestPath, SystemNow now,
                             Services services)
    : configService_(configService),
      authService_(authService),
      pinAttempts_(pinAttempts),
      sharedConfig_(sharedConfig),
      notifications_(notifications),
      flusher_(flusher),
      log_(log),
      manifestPath_(std::move(manifestPath)),
      now_(std::move(now)),
      services_(services),
      approvals_(configService.configPath().parent_path(), log),
      trustCheck_(approvals_),
      statusLog_(platform::LogRateLimiter::defaultInterval, 1, [this] {
          // The service's clock, so that tests move it.
          return std::chrono::steady_clock::time_point(
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(now_().time_since_epoch()));
      }) {
    log_.info("DaemonService initialized");
}

void DaemonService::post(const char* name) {
    if (notifications_) notifications_->post(name);
}

bool DaemonService::isLocked(const DaemonConfig& config) {
    return config.parentalControlEnabled && config.isParentalLocked;
}

platform::WifiNetworkReader::Reading DaemonService::readWifi() {
    if (!services_.wifi) {
        platform::WifiNetworkReader::Reading none;
        none.problem = "no Wi-Fi reader is configured";
        return none;
    }
    return services_.wifi->activeAccessPoints();
}

std::optional<platform::WifiNetworkReader::Reading> DaemonService::readWifiUnderParentalControl(
    const std::optional<std::string>& pin) {
    {
        std::lock_guard lock(settingsMutex_);
        const DaemonConfig config = configService_.loadConfig();
        // Locked without a PIN the gate refuses anyway.
        if (!config.parentalControlEnabled || (isLocked(config) && !pin)) return std::nullopt;
    }
    return readWifi();
}

void DaemonService::approveAccessPoints(shared::TrustedNetworkConfig& network,
                                        const std::optional<platform::WifiNetworkReader::Reading>& reading,
                                        bool wasApproved) {
    const auto current =
        reading ? TrustedNetworkCheck::accessPointsOf(*reading, network.ssid) : std::vector<std::string>{};
    // Access points stored before the approval were not the parent's choice.
    network.accessPoints = wasApproved ? TrustedNetworkCheck::merged(network.accessPoints, current) : current;
    approvals_.setApproved(network.ssid, true);
    if (current.empty()) {
        log_.info("No access point of '" + network.ssid + "' is connected; " +
                  (network.accessPoints.empty() ? "trusted by its name only, which does not count while locked"
                                                : "its stored access points stay"));
        return;
    }
    std::string list;
    for (const auto& bssid : network.accessPoints) list += (list.empty() ? "" : ", ") + bssid;
    log_.info("Access points of '" + network.ssid + "' trusted while locked: " + list);
}

bool DaemonService::takeRecentValidation() {
    auto found = pinValidatedAt_.find(currentCall().connectionId);
    if (found == pinValidatedAt_.end()) return false;
    auto validatedAt = found->second;
    pinValidatedAt_.erase(found);  // one validation, one use
    auto now = now_();
    return now >= validatedAt && now - validatedAt <= unlockWindow;
}

bool DaemonService::isValidBundleID(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > 64) return false;
    return std::all_of(identifier.begin(), identifier.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::vector<std::string> DaemonService::manifestCategoryIDs() const {
    std::ifstream in(manifestPath_, std::ios::binary);
    if (!in) return {};
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return {};
    try {
        return format::V4Manifest::decode(bytes.str()).categories;
    } catch (const std::exception& error) {
        log_.error("Failed to decode V4 manifest at " + manifestPath_.string() + ": " + error.what());
        return {};
    }
}

// --- PIN and lock gate ---

DaemonService::PinVerdict DaemonService::checkPin(const DaemonConfig& config, std::string_view pin) {
    if (!config.parentalControlEnabled || !config.parentalControlPinHash || !config.parentalControlSalt) {
        return {PinCheck::notSet};
    }
    if (auto pause = pinAttempts_.pauseRemaining()) return {PinCheck::paused, *pause};
    if (authService_.verifyPin(pin, *config.parentalControlPinHash, *config.parentalControlSalt)) {
        pinAttempts_.recordSuccess();
        return {PinCheck::accepted};
    }
    pinAttempts_.recordFailure();
    return {PinCheck::wrong};
}

bool DaemonService::hasLostPin(const DaemonConfig& config) {
    return config.parentalControlEnabled && (!config.parentalControlPinHash || !config.parentalControlSalt);
}

std::string DaemonService::pinFailureText(const DaemonConfig& config, const PinVerdict& verdict) {
    if (hasLostPin(config)) return pinLostText;
    if (verdict.result == PinCheck::paused) {
        return "Too many incorrect PIN attempts. Try again in " + std::to_string(verdict.pause.count()) + " seconds.";
    }
    return text(Code::invalidPin);
}

std::optional<std::string> DaemonService::lockGate(const DaemonConfig& config, const std::optional<std::string>& pin) {
    if (!config.parentalControlEnabled || !config.isParentalLocked) return std::nullopt;
    if (!pin || pin->empty()) {
        log_.info("Operation rejected: parental controls are locked");
        return text(Code::settingsLocked);
    }
    PinVerdict verdict = checkPin(config, *pin);
    switch (verdict.result) {
        case PinCheck::accepted: return std::nullopt;
        case PinCheck::notSet:
            log_.info("Operation rejected: parental controls are locked");
            return text(Code::settingsLocked);
        case PinCheck::wrong:
        case PinCheck::paused:
            log_.info("Operation rejected: parental controls are locked and the PIN was not accepted");
            return pinFailureText(config, verdict);
    }
    return text(Code::settingsLocked);
}

// --- config.json and the daemon's record ---

void DaemonService::recordSharedSettings(const shared::SharedConfig::Config& shared) {
    DaemonConfig config = configService_.loadConfig();
    std::vector<std::string> categories(shared.enabledCategoryKeys.begin(), shared.enabledCategoryKeys.end());
    std::vector<std::string> stored = config.enabledCategories;
    std::sort(stored.begin(), stored.end());
    if (config.filteringEnabled == shared.filteringEnabled && stored == categories &&
        config.activePresetId == shared.basePresetId) {
        return;
    }
    config.filteringEnabled = shared.filteringEnabled;
    config.enabledCategories = std::move(categories);
    config.activePresetId = shared.basePresetId;
    if (!configService_.saveConfig(config)) log_.error("Failed to record the filtering settings in daemon-config.json");
}

void DaemonService::reconcileSharedConfig() {
    bool repaired = false;
    {
        std::lock_guard lock(settingsMutex_);
        try {
            repaired = sharedConfig_.repairIfDamaged();
        } catch (const shared::SharedConfigError& error) {
            log_.error("Failed to repair config.json: " + std::string(error.what()));
        }
        if (auto stored = sharedConfig_.reloadFromFile()) recordSharedSettings(*stored);
    }
    if (!repaired) return;
    log_.error("config.json was damaged and has been repaired");
    for (const char* name : {Names::filteringStateChanged, Names::categoriesChanged, Names::configChanged,
                             Names::loggingLevelChanged}) {
        post(name);
    }
}

void DaemonService::announceSettings() {
    for (const char* name : {Names::filteringStateChanged, Names::categoriesChanged, Names::userListsChanged,
                             Names::exceptionsChanged, Names::appRulesChanged, Names::loggingLevelChanged,
                             Names::configChanged, Names::blocklistUpdated, Names::parentalControlChanged}) {
        post(name);
    }
}

// --- Getters ---

void DaemonService::getStatus(StatusReply reply) {
    Status status;
    status.filteringEnabled = sharedConfig_.readConfig().filteringEnabled;
    {
        std::lock_guard lock(settingsMutex_);
        status.parentalControlEnabled = configService_.loadConfig().parentalControlEnabled;
    }
    status.daemonVersion = version;
    // Today's counts, as the application's home shows them; never a failure.
    if (shared::StatsDatabase* statistics = services_.statistics) {
        const shared::QueryStatsSnapshot today = statistics->getTodayStats();
        status.blockedCount = today.blockedQueries;
        status.allowedCount = today.allowedQueries;
        // No row for today reads as zeros too; a failed read is told apart by a
        // statement that needs only a readable table.
        std::error_code noFile;
        if (today.totalQueries == 0 && std::filesystem::exists(statistics->databaseURL(), noFile) &&
            !statistics->execute("SELECT date FROM daily_stats LIMIT 1")) {
            // Asked every few seconds: logged once per interval, with a count.
            if (auto line = statusLog_.admit("Cannot read today's counts from stats.db; reporting 0 blocked and 0 "
                                             "allowed")) {
                log_.warning(*line);
            }
        }
    }
    reply(status);
}

void DaemonService::getBlocklistStats(BlocklistStatsReply reply) {
    shared::SharedConfig::Config config = sharedConfig_.readConfig();
    BlocklistStats stats;
    stats.totalDomains = config.blocklistDomainCount;
    stats.lastUpdated = config.lastBlocklistUpdate;
    for (const auto& category : sharedConfig_.enabledCategories()) {
        stats.categories.emplace_back(category.rawValue());
    }
    reply(std::move(stats));
}

void DaemonService::getEnabledCategories(ListReply reply) {
    std::vector<std::string> keys;
    for (const auto& category : sharedConfig_.enabledCategories()) keys.emplace_back(category.rawValue());
    reply(std::move(keys));
}

void DaemonService::getUserAllowlist(ListReply reply) {
    std::vector<std::string> domains;
    {
        std::lock_guard lock(settingsMutex_);
        domains = configService_.loadConfig().userAllowlist;
    }
    reply(std::move(domains));
}

void DaemonService::getUserBlocklist(ListReply reply) {
    std::vector<std::string> domains;
    {
        std::lock_guard lock(settingsMutex_);
        domains = configService_.loadConfig().userBlocklist;
    }
    reply(std::move(domains));
}

void DaemonService::getExceptionPreferences(ExceptionPreferencesReply reply) {
    DaemonConfig config;
    {
        std::lock_guard lock(settingsMutex_);
        config = configService_.loadConfig();
    }
    reply(config.exceptionBundlesOptedOut.value_or(std::vector<std::string>{}),
          config.exceptionBundlesOptedIn.value_or(std::vector<std::string>{}));
}

// --- Protection state ---

void DaemonService::setFilteringEnabled(bool enabled, bool systemInitiated, std::optional<std::string> pin,
                                        OutcomeReply reply) {
    log_.info(std::string("setFilteringEnabled(") + boolText(enabled) + ", systemInitiated: " +
              boolText(systemInitiated) + ") called");
    // Switching off for a trusted network while locked needs the daemon's own
    // reading of the Wi-Fi network, taken outside the mutex (a bus round trip).
    std::optional<platform::WifiNetworkReader::Reading> reading;
    if (systemInitiated && !enabled) {
        bool wanted;
        {
            std::lock_guard lock(settingsMutex_);
            wanted = isLocked(configService_.loadConfig()) && sharedConfig_.reload().trustedNetworkActive;
        }
        if (wanted) reading = readWifi();
    }
    {
        std::lock_guard lock(settingsMutex_);
        DaemonConfig config = configService_.loadConfig();
        // A system-initiated call may switch filtering on, or off while the
        // daemon itself has marked the current network as trusted; while
        // locked, only when its own reading still shows that network.
        bool skipGate = systemInitiated && (enabled || sharedConfig_.reload().trustedNetworkActive);
        if (skipGate && !enabled && isLocked(config)) {
            if (auto problem = trustCheck_.problem(config, true, std::nullopt, std::nullopt, reading)) {
                log_.info("systemInitiated not honoured while locked: " + *problem);
                skipGate = false;
            }
        } else if (!skipGate && systemInitiated) {
            log_.info("systemInitiated not honoured: no trusted network is active");
        }
        if (!skipGate) {
            if (auto refusal = lockGate(config, pin)) {
                reply(false, std::move(refusal));
                return;
            }
        }
        try {
            // A user's switch records the manual pause for the application,
            // which cannot write config.json; written first, so the post of
            // the switch announces both.
            if (!systemInitiated) sharedConfig_.setWasManuallyPaused(!enabled);
            if (enabled) {
                sharedConfig_.enableFiltering(!systemInitiated);
            } else {
                sharedConfig_.disableFiltering(!systemInitiated);
            }
        } catch (const shared::SharedConfigError& error) {
            log_.error("Failed to write config.json: " + std::string(error.what()));
            reply(false, text(Code::configWriteFailed));
            return;
        }
        recordSharedSettings(sharedConfig_.readConfig());
    }
    flusher_.flushDNSCache();
    log_.info(std::string("Filtering ") + (enabled ? "enabled" : "disabled") + " via SharedConfig - DNS cache flushed");
    reply(true, std::nullopt);
}

void DaemonService::setEnabledCategories(std::vector<std::string> categories, std::optional<std::string> presetId,
                                         std::optional<std::string> pin, OutcomeReply reply) {
    std::string listed = "[";
    for (size_t i = 0; i < categories.size(); ++i) {
        if (i) listed += ", ";
        listed += "\"" + categories[i] + "\"";
    }
    listed += "]";
    log_.info("setEnabledCategories called with " + std::to_string(categories.size()) + " categories: " + listed);
    {
        std::lock_guard lock(settingsMutex_);
        if (auto refusal = lockGate(configService_.loadConfig(), pin)) {
            reply(false, std::move(refusal));
            return;
        }
        std::vector<std::string> manifest = manifestCategoryIDs();
        std::set<std::string> kept;
        for (const auto& identifier : categories) {
            if (shared::BlocklistCategory::fromRawValue(identifier) ||
                std::find(manifest.begin(), manifest.end(), identifier) != manifest.end()) {
                kept.insert(identifier);
            } else {
                log_.error("Unknown category ID: " + identifier);
            }
        }
        try {
            sharedConfig_.setEnabledCategories(kept, presetId);
        } catch (const shared::SharedConfigError& error) {
            log_.error("Failed to write config.json: " + std::string(error.what()));
            reply(false, text(Code::configWriteFailed));
            return;
        }
        // The readers enforce the change once told, whoever asked for it.
        post(Names::categoriesChanged);
        recordSharedSettings(sharedConfig_.readConfig());
    }
    flusher_.flushDNSCache();
    log_.info("Categories updated via SharedConfig - DNS cache flushed");
    reply(true, std::nullopt);
}

void DaemonService::setUserAllowlist(std::vector<std::string> domains, std::optional<std::string> pin,
                                     OutcomeReply reply) {
    log_.info("setUserAllowlist called with " + std::to_string(domains.size()) + " domains");
    replaceUserList(&DaemonConfig::userAllowlist, std::move(domains), pin, "User allowlist updated", std::move(reply));
}

void DaemonService::setUserBlocklist(std::vector<std::string> domains, std::optional<std::string> pin,
                                     OutcomeReply reply) {
    log_.info("setUserBlocklist called with " + std::to_string(domains.size()) + " domains");
    replaceUserList(&DaemonConfig::userBlocklist, std::move(domains), pin, "User blocklist updated", std::move(reply));
}

void DaemonService::replaceUserList(std::vector<std::string> DaemonConfig::*list, std::vector<std::string> domains,
                                    const std::optional<std::string>& pin, const std::string& done,
                                    OutcomeReply reply) {
    {
        std::lock_guard lock(settingsMutex_);
        DaemonConfig config = configService_.loadConfig();
        if (auto refusal = lockGate(config, pin)) {
            reply(false, std::move(refusal));
            return;
        }
        config.*list = std::move(domains);
        if (!configService_.saveConfig(config)) {
            reply(false, text(Code::configWriteFailed));
            return;
        }
        log_.info(done);
        post(Names::userListsChanged);
    }
    flusher_.flushDNSCache();
    reply(true, std::nullopt);
}

void DaemonService::setExceptionBundle(std::string bundleIdentifier, bool enabled, bool defaultEnabled,
                                       std::optional<std::string> pin, OutcomeReply reply) {
    log_.info("setExceptionBundle called: " + bundleIdentifier + " enabled=" + boolText(enabled) +
              " default=" + boolText(defaultEnabled));
    {
        std::lock_guard lock(settingsMutex_);
        DaemonConfig config = configService_.loadConfig();
        if (auto refusal = lockGate(config, pin)) {
            reply(false, std::move(refusal));
            return;
        }
        if (!isValidBundleID(bundleIdentifier)) {
            reply(false, text(Code::invalidInput));
            return;
        }
        auto asSet = [](const std::optional<std::vector<std::string>>& list) {
            return list ? std::set<std::string>(list->begin(), list->end()) : std::set<std::string>{};
        };
        std::set<std::string> optedIn = asSet(config.exceptionBundlesOptedIn);
        std::set<std::string> optedOut = asSet(config.exceptionBundlesOptedOut);
        optedIn.erase(bundleIdentifier);
        optedOut.erase(bundleIdentifier);
        if (enabled != defaultEnabled) (enabled ? optedIn : optedOut).insert(bundleIdentifier);
        auto asList = [](const std::set<std::string>& set) -> std::optional<std::vector<std::string>> {
            if (set.empty()) return std::nullopt;
            return std::vector<std::string>(set.begin(), set.end());
        };
        config.exceptionBundlesOptedIn = asList(optedIn);
        config.exceptionBundlesOptedOut = asList(optedOut);
        if (!configService_.saveConfig(config)) {
            reply(false, text(Code::configWriteFailed));
            return;
        }
        log_.info("Exception preferences updated");
        post(Names::exceptionsChanged);
    }
    flusher_.flushDNSCache();
    reply(true, std::nullopt);
}

void DaemonService::setBlocklistFormatVersion(int64_t formatVersion, OutcomeReply reply) {
    log_.info("setBlocklistFormatVersion(" + std::to_string(formatVersion) + ") called");
    if (formatVersion != 3 && formatVersion != 4) {
        reply(false, "Unsupported blocklist format version: " + std::to_string(formatVersion));
        return;
    }
    {
        std::lock_guard lock(settingsMutex_);
        // The method has no PIN argument: while locked it is refused outright,
        // as a format without an installed list would change what is blocked.
        if (auto refusal = lockGate(configService_.loadConfig(), std::nullopt)) {
            reply(false, std::move(refusal));
            return;
        }
        try {
            sharedConfig_.setBlocklistFormatVersion(formatVersion);
        } catch (const shared::SharedConfigError& error) {
            log_.error("Failed to write config.json: " + std::string(error.what()));
            reply(false, text(Code::configWriteFailed));
            return;
        }
    }
    // A run already in progress makes this a silent no-op.
    if (services_.blocklist) services_.blocklist->runUpdate(false);
    flusher_.flushDNSCache();
    reply(true, std::nullopt);
}

void DaemonService::runUpdate(bool force, OutcomeReply reply) {
    log_.info(std::string("triggerBlocklistUpdate(force: ") + boolText(force) + ") called");
    if (!services_.blocklist) {
        reply(false, "Blocklist updates are not available");
        return;
    }
    services_.blocklist->runUpdate(force, [this, reply = std::move(reply)](bool success,
                                                                            std::optional<std::string> message) {
        if (success) {
            flusher_.flushDNSCache();
            log_.info("Blocklist update complete - DNS cache flushed");
        }
        reply(success, std::move(message));
    });
}

void DaemonService::triggerBlocklistUpdateWithForce(bool force, OutcomeReply reply) { runUpdate(force, std::move(reply)); }

void DaemonService::triggerBlocklistUpdate(OutcomeReply reply) { runUpdate(false, std::move(reply)); }

// --- Parental control ---

void DaemonService::isParentalControlEnabled(FlagReply reply) {
    bool enabled;
    {
        std::lock_guard lock(settingsMutex_);
        enabled = configService_.loadConfig().parentalControlEnabled;
    }
    reply(enabled);
}

void DaemonService::enableParentalControl(std::string pin, OutcomeReply reply) {
    log_.info("enableParentalControl called");
    if (pin.empty()) {
        reply(false, text(Code::invalidInput));
        return;
    }
    if (!AuthService::isWellFormedPin(pin)) {
        log_.info("Operation rejected: the PIN is not 4 to 8 digits");
        reply(false, AuthService::pinFormText);
        return;
    }
    {
        std::lock_guard lock(settingsMutex_);
        DaemonConfig config = configService_.loadConfig();
        // Replacing the PIN is changePin's work, which asks for the current
        // one. A lock whose PIN was lost with its files takes no new one from
        // whoever asks first: an administrator resets it through the helper.
        if (hasLostPin(config)) {
            log_.warning("Operation rejected: parental control is on without a readable PIN; an administrator must "
                         "reset it");
            reply(false, pinLostText);
            return;
        }
        if (config.parentalControlEnabled) {
            log_.info("Operation rejected: parental control is already enabled");
            reply(false, text(Code::invalidPin));
            return;
        }
        AuthService::HashedPin hashed;
        try {
            hashed = authService_.hashPin(pin);
        } catch (const std::exception& error) {
            log_.error("Failed to hash PIN: " + std::string(error.what()));
            reply(false, text(Code::configWriteFailed));
            return;
        }
        config.parentalControlEnabled = true;
        // Switching parental control on always locks, whatever a previous
        // unlock left in the lock flag.
        config.isParentalLocked = true;
        config.parentalControlPinHash = hashed.hash;
        config.parentalControlSalt = hashed.salt;
        if (!configService_.saveConfig(config)) {
            reply(false, text(Code::configWriteFailed));
            return;
        }
        pinValidatedAt_.clear();
    }
    log_.info("Parental control enabled");
    post(Names::parentalControlChanged);
    reply(true, std::nullopt);
}

void DaemonService::disableParentalControl(std::string pin, OutcomeReply reply) {
    log_.info("disableParentalControl called");
    {
        std::lock_guard lock(settingsMutex_);
        DaemonConfig config = configService_.loadConfig();
        PinVerdict verdict = checkPin(config, pin);
        if (verdict.result != PinCheck::accepted) {
            reply(false, pinFailureText(config, verdict));
            return;
        }
        config.parentalControlEnabled = false;
        config.parentalControlPinHash.reset();
        config.parentalControlSalt.reset();
        if (!configService_.saveConfig(config)) {
            reply(false, text(Code::configWriteFailed));
            return;
        }
        pinValidatedAt_.clear();
    }
    log_.info("Parental control disabled");
    post(Names::parentalControlChanged);
    reply(true, std::nullopt);
}

void DaemonService::validatePin(std::string pin, FlagReply reply) {
    bool valid;
    {
        std::lock_guard lock(settingsMutex_);
        valid = checkPin(configService_.loadConfig(), pin).result == PinCheck::accepted;
        const uint64_t connection = currentCall().connectionId;
        auto now = now_();
        // Validations that can no longer be used are dropped, so the table
        // stays as small as the number of recent validations.
        std::erase_if(pinValidatedAt_, [&](const auto& entry) {
            return entry.first == connection || now < entry.second || now - entry.second > unlockWindow;
        });
        if (valid) pinValidatedAt_[connection] = now;
    }
    reply(valid);
}

void DaemonService::changePin(std::string currentPin, std::string newPin, OutcomeReply reply) {
    log_.info("changePin called");
    {
        std::lock_guard lock(settingsMutex_);
        DaemonConfig config = configService_.loadConfig();
        PinVerdict verdict = checkPin(config, currentPin);
        if (verdict.result != PinCheck::accepted) {
            reply(false, pinFailureText(config, verdict));
            return;
        }
        if (newPin.empty()) {
            reply(false, text(Code::invalidInput));
            return;
        }
        if (!AuthService::isWellFormedPin(newPin)) {
            log_.info("Operation rejected: the new PIN is not 4 to 8 digits");
            reply(false, AuthService::pinFormText);
            return;
        }
        AuthService::HashedPin hashed;
        try {
            hashed = authService_.hashPin(newPin);
        } catch (const std::exception& error) {
            log_.error("Failed to hash PIN: " + std::string(error.what()));
            reply(false, text(Code::configWriteFailed));
            return;
        }
        config.parentalControlPinHash = hashed.hash;
        config.parentalControlSalt = hashed.salt;
        if (!configService_.saveConfig(config)) {
            reply(false, text(Code::configWriteFailed));
            return;
        }
    }
    log_.info("PIN changed");
    reply(true, std::nullopt);
}

void DaemonService::getParentalLockState(FlagReply reply) {
    DaemonConfig config;
    {
        std::lock_guard lock(settingsMutex_);
        config = configService_.loadConfig();
    }
    reply(!config.parentalControlEnabled || config.isParentalLocked);
}

void DaemonService::setParentalLockState(bool locked, OutcomeReply reply) {
    log_.info(std::string("setParentalLockState(") + boolText(locked) + ") called");
    {
        std::lock_guard lock(settingsMutex_);
        DaemonConfig config = configService_.loadConfig();
        if (!config.parentalControlEnabled) {
            reply(false, text(Code::parentalControlNotEnabled));
            return;
        }
        if (!locked) {
            if (!takeRecentValidation()) {
                log_.info("Operation rejected: unlocking needs a PIN validated within the last 60 seconds");
                reply(false, text(Code::pinRequired));
                return;
            }
        }
        config.isParentalLocked = locked;
        if (!configService_.saveConfig(config)) {
            reply(false, text(Code::configWriteFailed));
            return;
        }
        if (locked) pinValidatedAt_.clear();
    }
    log_.info(std::string("Parental lock state set to ") + (locked ? "locked" : "unlocked"));
    post(Names::parentalControlChanged);
    reply(true, std::nullopt);
}

// --- Networks ---

void DaemonService::reportCurrentNetwork(std::string ssid, std::optional<std::string> bssid, bool isEnterprise,
                                         NetworkReportReply reply) {
    log_.info("reportCurrentNetwork: ssid='" + ssid + "', bssid=" + bssid.value_or("nil") +
              ", enterprise=" + boolText(isEnterprise));
    // While locked the report is checked against the daemon's own reading of
    // the Wi-Fi network, taken outside the mutex (a bus round trip).
    std::optional<platform::WifiNetworkReader::Reading> reading;
    bool locked;
    {
        std::lock_guard lock(settingsMutex_);
        locked = isLocked(configService_.loadConfig());
    }
    if (locked) reading = readWifi();
    bool trusted = false;
    {
        std::lock_guard lock(settingsMutex_);
        DaemonConfig config = configService_.loadConfig();
        trusted = std::any_of(config.trustedNetworks.begin(), config.trustedNetworks.end(),
                              [&](const shared::TrustedNetworkConfig& network) {
                                  return network.ssid == ssid && network.enabled;
                              });
        if (trusted && isLocked(config)) {
            if (!approvals_.isApproved(ssid)) {
                log_.info("Network '" + ssid + "' was not added under parental control; not trusted while locked");
                trusted = false;
            } else if (auto problem = trustCheck_.problem(config, true, ssid, bssid, reading)) {
                log_.info("Network '" + ssid + "' not trusted while locked: " + *problem);
                trusted = false;
            }
        }
        log_.info("Network '" + ssid + (trusted ? "' is TRUSTED" : "' is NOT trusted"));
        ++trustGeneration_;
        try {
            sharedConfig_.setTrustedNetworkActive(trusted);
        } catch (const shared::SharedConfigError& error) {
            log_.error("Failed to write config.json: " + std::string(error.what()));
        }
    }
    reply(trusted, std::nullopt);
}

void DaemonService::networkHeartbeat(std::string, OutcomeReply reply) { reply(true, std::nullopt); }

void DaemonService::getTrustedNetworks(TrustedNetworksReply reply) {
    DaemonConfig config;
    {
        std::lock_guard lock(settingsMutex_);
        config = configService_.loadConfig();
    }
    std::vector<TrustedNetwork> networks;
    for (const auto& network : config.trustedNetworks) {
        networks.push_back({network.ssid, network.enabled, network.bssid, network.accessPoints});
    }
    reply(std::move(networks));
}

void DaemonService::addTrustedNetwork(std::string ssid, std::optional<std::string> bssid,
                                      std::optional<std::string> pin, OutcomeReply reply) {
    log_.info("addTrustedNetwork: ssid='" + ssid + "'");
    const auto reading = readWifiUnderParentalControl(pin);
    {
        std::lock_guard lock(settingsMutex_);
        DaemonConfig config = configService_.loadConfig();
        if (auto refusal = lockGate(config, pin)) {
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
        if (!configService_.saveConfig(config)) {
            reply(false, text(Code::configWriteFailed));
            return;
        }
        log_.info("Trusted network '" + ssid + "' added");
        post(Names::trustedNetworksChanged);
    }
    reply(true, std::nullopt);
}

void DaemonService::removeTrustedNetwork(std::string ssid, std::optional<std::string> pin, OutcomeReply reply) {
    log_.info("removeTrustedNetwork: ssid='" + ssid + "'");
    {
        std::lock_guard lock(settingsMutex_);
        DaemonConfig config = configService_.loadConfig();
        if (auto refusal = lockGate(config, pin)) {
            reply(false, std::move(refusal));
            return;
        }
        std::erase_if(config.trustedNetworks, [&](const auto& network) { return network.ssid == ssid; });
        if (!configService_.saveConfig(config)) {
            reply(false, text(Code::configWriteFailed));
            return;
        }
        approvals_.setApproved(ssid, false);
        log_.info("Trusted network '" + ssid + "' removed");
        post(Names::trustedNetworksChanged);
    }
    reply(true, std::nullopt);
}

void DaemonService::setTrustedNetworkEnabled(std::string ssid, bool enabled, std::optional<std::string> pin,
                                             OutcomeReply reply) {
    log_.info("setTrustedNetworkEnabled: ssid='" + ssid + "', enabled=" + boolText(enabled));
    const auto reading = enabled ? readWifiUnderParentalControl(pin) : std::nullopt;
    {
        std::lock_guard lock(settingsMutex_);
        DaemonConfig config = configService_.loadConfig();
        if (auto refusal = lockGate(config, pin)) {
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
            approveAccessPoints(*found, reading, approvals_.isApproved(ssid));
        }
        if (!configService_.saveConfig(config)) {
            reply(false, text(Code::configWriteFailed));
            return;
        }
        log_.info("Trusted network '" + ssid + "' enabled=" + boolText(enabled));
        post(Names::trustedNetworksChanged);
    }
    reply(true, std::nullopt);
}

void DaemonService::clearTrustedNetworkFlag(OutcomeReply reply) {
    log_.info("clearTrustedNetworkFlag called");
    {
        std::lock_guard lock(settingsMutex_);
        ++trustGeneration_;
        try {
            sharedConfig_.setTrustedNetworkActive(false);
        } catch (const shared::SharedConfigError& error) {
            log_.error("Failed to write config.json: " + std::string(error.what()));
        }
    }
    reply(true, std::nullopt);
}

bool DaemonService::endTrustIfLeft() {
    uint64_t generation;
    {
        std::lock_guard lock(settingsMutex_);
        if (!sharedConfig_.reload().trustedNetworkActive) return false;
        generation = trustGeneration_;
    }
    // A bus round trip, outside the mutex.
    const auto reading = readWifi();
    std::lock_guard lock(settingsMutex_);
    if (generation != trustGeneration_ || !sharedConfig_.reload().trustedNetworkActive) return false;
    const DaemonConfig config = configService_.loadConfig();
    auto problem = trustCheck_.problem(config, isLocked(config), std::nullopt, std::nullopt, reading);
    if (!problem) return false;
    ++trustGeneration_;
    try {
        sharedConfig_.setTrustedNetworkActive(false);
    } catch (const shared::SharedConfigError& error) {
        log_.error("Failed to write config.json: " + std::string(error.what()));
        return false;
    }
    log_.warning("Trusted network left (" + *problem + "): trustedNetworkActive cleared");
    return true;
}

// --- Application rules ---

void DaemonService::getAppRules(AppRulesReply reply) {
    DaemonConfig config;
    {
        std::lock_guard lock(settingsMutex_);
        config = configService_.loadConfig();
    }
    std::vector<AppRuleEntry> rules;
    for (const auto& rule : config.appRules) {
        rules.push_back({rule.signingIdentifier, std::string(shared::rawValue(rule.policy))});
    }
    reply(std::move(rules));
}

void DaemonService::setAppRule(std::string signingIdentifier, std::string policy, std::optional<std::string> pin,
                               OutcomeReply reply) {
    log_.info("setAppRule called: " + signingIdentifier + " -> " + policy);
    auto parsed = shared::appRulePolicyFromRawValue(policy);
    if (!parsed) {
        reply(false, "Invalid policy: " + policy);
        return;
    }
    {
        std::lock_guard lock(settingsMutex_);
        DaemonConfig config = configService_.loadConfig();
        if (auto refusal = lockGate(config, pin)) {
            reply(false, std::move(refusal));
            return;
        }
        std::erase_if(config.appRules, [&](const auto& rule) { return rule.signingIdentifier == signingIdentifier; });
        if (*parsed != shared::AppRulePolicy::useGlobal) config.appRules.push_back({signingIdentifier, *parsed});
        config.lastModified = now_();
        if (!configService_.saveConfig(config)) {
            reply(false, "Failed to save config");
            return;
        }
        post(Names::appRulesChanged);
    }
    log_.info("App rule set: " + signingIdentifier + " -> " + policy);
    reply(true, std::nullopt);
}

void DaemonService::removeAppRule(std::string signingIdentifier, std::optional<std::string> pin, OutcomeReply reply) {
    log_.info("removeAppRule called: " + signingIdentifier);
    {
        std::lock_guard lock(settingsMutex_);
        DaemonConfig config = configService_.loadConfig();
        if (auto refusal = lockGate(config, pin)) {
            reply(false, std::move(refusal));
            return;
        }
        std::erase_if(config.appRules, [&](const auto& rule) { return rule.signingIdentifier == signingIdentifier; });
        config.lastModified = now_();
        if (!configService_.saveConfig(config)) {
            reply(false, "Failed to save config");
            return;
        }
        post(Names::appRulesChanged);
    }
    log_.info("App rule removed: " + signingIdentifier);
    reply(true, std::nullopt);
}

// --- Tuning ---

void DaemonService::setLoggingLevel(int64_t level, OutcomeReply reply) {
    log_.info("setLoggingLevel called with level=" + std::to_string(level));
    auto parsed = shared::loggingLevelFromRawValue(level);
    if (!parsed) {
        log_.error("Invalid logging level: " + std::to_string(level));
        reply(false, text(Code::invalidInput));
        return;
    }
    {
        std::lock_guard lock(settingsMutex_);
        // No PIN argument: refused outright while locked (the level decides
        // what the parent finds in the logs).
        if (auto refusal = lockGate(configService_.loadConfig(), std::nullopt)) {
            reply(false, std::move(refusal));
            return;
        }
        try {
            sharedConfig_.setLoggingLevel(*parsed);
        } catch (const shared::SharedConfigError& error) {
            log_.error("Failed to write config.json: " + std::string(error.what()));
            reply(false, text(Code::configWriteFailed));
            return;
        }
        post(Names::loggingLevelChanged);
    }
    static constexpr const char* names[] = {"Minimal", "Normal", "Verbose"};
    log_.info("Logging level set to " + shared::Localization::shared().localized(names[shared::rawValue(*parsed)]));
    reply(true, std::nullopt);
}

void DaemonService::getBandwidthPollInterval(IntegerReply reply) {
    int64_t seconds;
    {
        std::lock_guard lock(settingsMutex_);
        seconds = configService_.loadConfig().bandwidthPollIntervalSeconds;
    }
    reply(seconds);
}

void DaemonService::setBandwidthPollInterval(int64_t seconds, OutcomeReply reply) {
    log_.info("setBandwidthPollInterval called with " + std::to_string(seconds) + "s");
    if (seconds != 0 && (seconds < 10 || seconds > 300)) {
        reply(false, "Interval must be 0 (disabled) or 10-300 seconds");
        return;
    }
    {
        std::lock_guard lock(settingsMutex_);
        DaemonConfig config = configService_.loadConfig();
        // No PIN argument: refused outright while locked (0 stops the
        // per-application figures the parent sees).
        if (auto refusal = lockGate(config, std::nullopt)) {
            reply(false, std::move(refusal));
            return;
        }
        config.bandwidthPollIntervalSeconds = seconds;
        config.lastModified = now_();
        if (!configService_.saveConfig(config)) {
            reply(false, "Failed to save config");
            return;
        }
    }
    if (services_.networkMonitor) services_.networkMonitor->updateInterval(seconds);
    log_.info("Bandwidth poll interval set to " + std::to_string(seconds) + "s");
    reply(true, std::nullopt);
}

// --- Uninstall ---

void DaemonService::performUninstallCleanup(int64_t retentionLevel, std::string appPath, OutcomeReply reply) {
    log_.info("performUninstallCleanup called with retentionLevel=" + std::to_string(retentionLevel) +
              ", appPath=" + appPath);
    auto level = shared::uninstallRetentionFromRawValue(retentionLevel);
    if (!level) {
        log_.error("Invalid retention level: " + std::to_string(retentionLevel));
        reply(false, text(Code::invalidInput));
        return;
    }
    {
        std::lock_guard lock(settingsMutex_);
        if (isLocked(configService_.loadConfig()) && !takeRecentValidation()) {
            log_.info("Operation rejected: parental controls are locked");
            reply(false, text(Code::settingsLocked));
            return;
        }
    }
    if (!services_.uninstall) {
        reply(false, "Uninstall is not available");
        return;
    }
    if (auto problem = services_.uninstall->appPathProblem(appPath)) {
        log_.error("Refused uninstall of " + appPath + ": " + *problem);
        reply(false, text(Code::invalidInput));
        return;
    }
    // The uninstall switched filtering off first; its observers re-read the
    // state on the daemon's word (the application cannot post in the run folder).
    post(Names::filteringStateChanged);
    services_.uninstall->performCleanup(*level, appPath, std::move(reply));
}

}  // namespace ferrow::daemon
