#include "daemon/DaemonService.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "format/V4Manifest.h"
#include "shared/BlocklistCategory.h"
#include "shared/SharedConfigError.h"
#include "shared/TolvaneDaemonError.h"

namespace ferrow::daemon {

using shared::DaemonConfig;
using shared::TolvaneDaemonError;
using Code = TolvaneDaemonError::Code;
using Names = shared::DarwinNotificationCenter::Name;

namespace {

std::string text(Code code) { return std::string(TolvaneDaemonError::description(code)); }
const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

DaemonService::DaemonService(ConfigService& configService, const AuthService& authService,
                             PinAttemptLimiter& pinAttempts, shared::SharedConfig& sharedConfig,
                             shared::DarwinNotificationCenter* notifications, const DnsCacheFlusher& flusher,
                             const DaemonLog& log, std::filesystem::path manifestPath, SystemNow now)
    : configService_(configService),
      authService_(authService),
      pinAttempts_(pinAttempts),
      sharedConfig_(sharedConfig),
      notifications_(notifications),
      flusher_(flusher),
      log_(log),
      manifestPath_(std::move(manifestPath)),
      now_(std::move(now)) {
    log_.info("DaemonService initialized");
}

void DaemonService::post(const char* name) {
    if (notifications_) notifications_->post(name);
}

void DaemonService::notAvailable(Method method) {
    throw std::runtime_error(std::string(spec(method).selector) + " is not available in this daemon");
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

std::string DaemonService::pinFailureText(const PinVerdict& verdict) {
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
            return pinFailureText(verdict);
    }
    return text(Code::settingsLocked);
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
    {
        std::lock_guard lock(settingsMutex_);
        // A system-initiated call may switch filtering on, or off while the
        // daemon itself has marked the current network as trusted.
        bool skipGate = systemInitiated && (enabled || sharedConfig_.reload().trustedNetworkActive);
        if (!skipGate) {
            if (systemInitiated) log_.info("systemInitiated not honoured: no trusted network is active");
            if (auto refusal = lockGate(configService_.loadConfig(), pin)) {
                reply(false, std::move(refusal));
                return;
            }
        }
        try {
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
    }
    flusher_.flushDNSCache();
    log_.info("Categories updated via SharedConfig - DNS cache flushed");
    reply(true, std::nullopt);
}

void DaemonService::setUserAllowlist(std::vector<std::string> domains, std::optional<std::string> pin,
                                     OutcomeReply reply) {
    log_.info("setUserAllowlist called with " + std::to_string(domains.size()) + " domains");
    {
        std::lock_guard lock(settingsMutex_);
        DaemonConfig config = configService_.loadConfig();
        if (auto refusal = lockGate(config, pin)) {
            reply(false, std::move(refusal));
            return;
        }
        config.userAllowlist = std::move(domains);
        if (!configService_.saveConfig(config)) {
            reply(false, text(Code::configWriteFailed));
            return;
        }
        log_.info("User allowlist updated");
        post(Names::userListsChanged);
    }
    flusher_.flushDNSCache();
    reply(true, std::nullopt);
}

void DaemonService::setUserBlocklist(std::vector<std::string> domains, std::optional<std::string> pin,
                                     OutcomeReply reply) {
    log_.info("setUserBlocklist called with " + std::to_string(domains.size()) + " domains");
    {
        std::lock_guard lock(settingsMutex_);
        DaemonConfig config = configService_.loadConfig();
        if (auto refusal = lockGate(config, pin)) {
            reply(false, std::move(refusal));
            return;
        }
        config.userBlocklist = std::move(domains);
        if (!configService_.saveConfig(config)) {
            reply(false, text(Code::configWriteFailed));
            return;
        }
        log_.info("User blocklist updated");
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
        try {
            sharedConfig_.setBlocklistFormatVersion(formatVersion);
        } catch (const shared::SharedConfigError& error) {
            log_.error("Failed to write config.json: " + std::string(error.what()));
            reply(false, text(Code::configWriteFailed));
            return;
        }
    }
    flusher_.flushDNSCache();
    reply(true, std::nullopt);
}

void DaemonService::triggerBlocklistUpdateWithForce(bool, OutcomeReply) {
    notAvailable(Method::triggerBlocklistUpdateWithForce);
}

void DaemonService::triggerBlocklistUpdate(OutcomeReply) { notAvailable(Method::triggerBlocklistUpdate); }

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
    {
        std::lock_guard lock(settingsMutex_);
        DaemonConfig config = configService_.loadConfig();
        if (config.parentalControlEnabled) {
            // Replacing the PIN is changePin's work, which asks for the current one.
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
        config.parentalControlPinHash = hashed.hash;
        config.parentalControlSalt = hashed.salt;
        if (!configService_.saveConfig(config)) {
            reply(false, text(Code::configWriteFailed));
            return;
        }
        pinValidatedAt_.reset();
    }
    log_.info("Parental control enabled");
    reply(true, std::nullopt);
}

void DaemonService::disableParentalControl(std::string pin, OutcomeReply reply) {
    log_.info("disableParentalControl called");
    {
        std::lock_guard lock(settingsMutex_);
        DaemonConfig config = configService_.loadConfig();
        PinVerdict verdict = checkPin(config, pin);
        if (verdict.result != PinCheck::accepted) {
            reply(false, pinFailureText(verdict));
            return;
        }
        config.parentalControlEnabled = false;
        config.parentalControlPinHash.reset();
        config.parentalControlSalt.reset();
        if (!configService_.saveConfig(config)) {
            reply(false, text(Code::configWriteFailed));
            return;
        }
        pinValidatedAt_.reset();
    }
    log_.info("Parental control disabled");
    reply(true, std::nullopt);
}

void DaemonService::validatePin(std::string pin, FlagReply reply) {
    bool valid;
    {
        std::lock_guard lock(settingsMutex_);
        valid = checkPin(configService_.loadConfig(), pin).result == PinCheck::accepted;
        if (valid) {
            pinValidatedAt_ = now_();
        } else {
            pinValidatedAt_.reset();
        }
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
            reply(false, pinFailureText(verdict));
            return;
        }
        if (newPin.empty()) {
            reply(false, text(Code::invalidInput));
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
            auto now = now_();
            bool recent = pinValidatedAt_ && now >= *pinValidatedAt_ && now - *pinValidatedAt_ <= unlockWindow;
            pinValidatedAt_.reset();  // one validation, one unlock
            if (!recent) {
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
        if (locked) pinValidatedAt_.reset();
    }
    log_.info(std::string("Parental lock state set to ") + (locked ? "locked" : "unlocked"));
    reply(true, std::nullopt);
}

// --- Methods served by services that are not part of this daemon yet ---

void DaemonService::reportCurrentNetwork(std::string, std::optional<std::string>, bool, NetworkReportReply) {
    notAvailable(Method::reportCurrentNetwork);
}
void DaemonService::networkHeartbeat(std::string, OutcomeReply) { notAvailable(Method::networkHeartbeat); }
void DaemonService::getTrustedNetworks(TrustedNetworksReply) { notAvailable(Method::getTrustedNetworks); }
void DaemonService::addTrustedNetwork(std::string, std::optional<std::string>, std::optional<std::string>,
                                      OutcomeReply) {
    notAvailable(Method::addTrustedNetwork);
}
void DaemonService::removeTrustedNetwork(std::string, std::optional<std::string>, OutcomeReply) {
    notAvailable(Method::removeTrustedNetwork);
}
void DaemonService::setTrustedNetworkEnabled(std::string, bool, std::optional<std::string>, OutcomeReply) {
    notAvailable(Method::setTrustedNetworkEnabled);
}
void DaemonService::clearTrustedNetworkFlag(OutcomeReply) { notAvailable(Method::clearTrustedNetworkFlag); }
void DaemonService::setLoggingLevel(int64_t, OutcomeReply) { notAvailable(Method::setLoggingLevel); }
void DaemonService::getBandwidthPollInterval(IntegerReply) { notAvailable(Method::getBandwidthPollInterval); }
void DaemonService::setBandwidthPollInterval(int64_t, OutcomeReply) { notAvailable(Method::setBandwidthPollInterval); }
void DaemonService::getAppRules(AppRulesReply) { notAvailable(Method::getAppRules); }
void DaemonService::setAppRule(std::string, std::string, std::optional<std::string>, OutcomeReply) {
    notAvailable(Method::setAppRule);
}
void DaemonService::removeAppRule(std::string, std::optional<std::string>, OutcomeReply) {
    notAvailable(Method::removeAppRule);
}
void DaemonService::performUninstallCleanup(int64_t, std::string, OutcomeReply) {
    notAvailable(Method::performUninstallCleanup);
}

}  // namespace ferrow::daemon
