/*
 * Switches the DNS proxy's network configuration on and off through a NetworkConfigurationStore
 * and mirrors the stored state in the isEnabled and isConfigured flags. Enabling runs as a chain
 * of callbacks: each attempt loads the configurations, then either switches on the stored one or
 * saves a default one, and reloads to refresh the flags. Failed attempts are repeated after a
 * growing wait until the limit is reached. The cancellation token takes effect in the timed waits,
 * not in the store calls between them. A successful completion means that the store calls went
 * through, so isEnabled has to be read to learn whether the proxy is on.
 */
#include "app/core/system/DNSProxyManager.h"

#include <chrono>

#include "app/core/system/NetworkConfigurationStore.h"
#include "shared/DebugLogService.h"

namespace ferrow::app {

namespace {

using Level = shared::DebugLogEntry::LogLevel;
using Record = shared::NetworkConfigurationRecord;

const char* boolText(bool value) { return value ? "true" : "false"; }
std::string text(const QString& value) { return value.toStdString(); }

}  // namespace

// The first load is started with an empty callback because nothing waits for it; its outcome shows
// up in the two flags and their change signals.
DNSProxyManager::DNSProxyManager(NetworkConfigurationStore& store, Scheduler& scheduler, platform::Logger logger,
                                 shared::DebugLogService* debugLog, QObject* parent)
    : QObject(parent), store_(store), scheduler_(scheduler), logger_(std::move(logger)), debugLog_(debugLog) {
    loadConfiguration([] {});
}

// Signals only on a real change, so repeated loads with the same result stay silent. The field is
// assigned before the signal so that slots read the new value.
void DNSProxyManager::setEnabled(bool value) {
    if (isEnabled_ == value) return;
    isEnabled_ = value;
    emit isEnabledChanged();
}

void DNSProxyManager::setConfigured(bool value) {
    if (isConfigured_ == value) return;
    isConfigured_ = value;
    emit isConfiguredChanged();
}

// Without a debug log the message is dropped; the entries sent to logger_ do not depend on it.
void DNSProxyManager::debug(Level level, const std::string& message) const {
    if (debugLog_) debugLog_->log(level, debugCategory, message);
}

// Matches by kind alone, and the first match wins; an empty list or one without a match gives
// nullopt. The provider is not looked at here, so runAttempt compares it separately before it
// reuses a record.
std::optional<NetworkConfiguration> DNSProxyManager::own(const std::vector<NetworkConfiguration>& configurations) {
    for (const auto& configuration : configurations) {
        if (configuration.record.kind == Record::Kind::dnsProxy) return configuration;
    }
    return std::nullopt;
}

// A failed load is logged and leaves both flags as they were. The callback runs either way, so it
// tells the caller that loading has ended, not that it worked.
void DNSProxyManager::loadConfiguration(std::function<void()> done) {
    store_.loadAll([this, done = std::move(done)](ControlResult<std::vector<NetworkConfiguration>> result) {
        if (!result.ok()) {
            logger_.error("Failed to load DNS proxy configuration: %s", text(result.error().description()).c_str());
            return done();
        }
        auto configuration = own(result.value());
        setEnabled(configuration && configuration->isEnabled);
        setConfigured(configuration.has_value());
        logger_.info("Loaded DNS proxy configuration: enabled=%s, configured=%s", boolText(isEnabled_),
                     boolText(isConfigured_));
        done();
    });
}

// Numbering starts at 1 because attempt() uses the number both against the limit and as the length
// of the wait in seconds.
void DNSProxyManager::enableProxy(CancellationToken token, ControlCompletion completion) {
    logger_.info("Enabling DNS proxy with local blocklist filtering");
    debug(Level::info, "enableProxy() called");
    attempt(1, std::move(token), std::move(completion));
}

// Runs one attempt and, on failure, schedules the next by calling itself with number + 1. The
// completion moves along from callback to callback, so it is called once, with success, the last
// error or a cancellation.
void DNSProxyManager::attempt(int number, CancellationToken token, ControlCompletion completion) {
    runAttempt(token, [this, number, token, completion = std::move(completion)](std::optional<ControlError> error) mutable {
        if (!error) {
            if (number >= 2) {
                logger_.info("DNS proxy enabled on attempt %d", number);
                debug(Level::success, "Enabled on attempt " + std::to_string(number));
            }
            return completion(std::nullopt);
        }
        // A cancellation ends the chain at once and is not logged as a failed attempt.
        if (error->kind() == ControlError::Kind::cancelled) return completion(error);
        const std::string description = text(error->description());
        logger_.error("Enable proxy attempt %d/%d failed: %s", number, maxProxyRetries, description.c_str());
        debug(Level::warning, "Attempt " + std::to_string(number) + "/" +
                                                    std::to_string(maxProxyRetries) + " failed: " + description);
        if (number >= maxProxyRetries) return completion(error);
        // The wait grows with the attempt number: 1 second after attempt 1, 2 seconds after
        // attempt 2. After the last allowed attempt there is no wait, as the check above has
        // already returned its error.
        token.delay(scheduler_, std::chrono::seconds(number),
                    [this, number, token, completion = std::move(completion)](bool cancelled) mutable {
                        if (cancelled) return completion(ControlError::cancelled());
                        attempt(number + 1, std::move(token), std::move(completion));
                    });
    });
}

// Refreshes the flags from the list read after a save. If that list holds no DNS proxy record, the
// fast path ends with isEnabled=false and isConfigured=true, while the slow path ends with both
// false.
void DNSProxyManager::reloadAfterSave(const std::vector<NetworkConfiguration>& configurations, bool fastPath) {
    auto configuration = own(configurations);
    setEnabled(configuration && configuration->isEnabled);
    setConfigured(fastPath || configuration.has_value());
}

// Any load or save error goes to the completion unchanged, which lets attempt() decide on a retry.
// Each attempt loads afresh, so a record saved by an earlier one can send the next down the fast
// path.
void DNSProxyManager::runAttempt(const CancellationToken& token, ControlCompletion completion) {
    debug(Level::info, "Loading preferences...");
    store_.loadAll([this, token, completion = std::move(completion)](
                       ControlResult<std::vector<NetworkConfiguration>> loaded) mutable {
        if (!loaded.ok()) {
            debug(Level::error, "loadFromPreferences() failed: " + text(loaded.error().description()));
            return completion(loaded.error());
        }
        auto current = own(loaded.value());
        debug(Level::info, std::string("Loaded - isEnabled=") +
                                                 boolText(current && current->isEnabled) + ", proto=" +
                                                 boolText(current.has_value()));
        if (current && current->record.providerBundleIdentifier == std::string(extensionBundleID)) {
            // Fast path: the stored configuration is switched on as it is.
            debug(Level::info, "Fast path: existing config found, toggling isEnabled");
            // Works on a copy of the loaded record and changes only the enabled field, so its
            // other settings are saved back as they were.
            Record record = current->record;
            record.enabled = true;
            store_.save(record, [this, completion = std::move(completion)](std::optional<ControlError> saved) mutable {
                if (saved) return completion(saved);
                store_.loadAll([this, completion = std::move(completion)](
                                   ControlResult<std::vector<NetworkConfiguration>> reloaded) {
                    if (!reloaded.ok()) return completion(reloaded.error());
                    reloadAfterSave(reloaded.value(), true);
                    // The flag comes from the configuration's own isEnabled, not from the record
                    // field just written, so a save can succeed and still read back as off. This
                    // is logged but not treated as an error, hence no retry follows.
                    if (!isEnabled_) {
                        debug(Level::warning,
                              "Fast path: save completed but isEnabled=false — check the DNS proxy service");
                    }
                    debug(Level::info, std::string("Fast path complete: isEnabled=") + boolText(isEnabled_));
                    completion(std::nullopt);
                });
            });
            return;
        }
        // Slow path: the configuration this system creates.
        Record record = Record::dnsProxyDefault();
        debug(Level::info, std::string("Created protocol with bundleID: ") + extensionBundleID);
        logger_.info("Configuration set via providerConfiguration: {providerName = \"Local Blocklist\"; protocol = system}");
        debug(Level::info, "Config passed via providerConfiguration (no App Group)");
        debug(Level::info, "Set providerProtocol and isEnabled=true on manager");
        logger_.info("Saving DNS proxy preferences to system...");
        debug(Level::info, "Calling saveToPreferences()...");
        store_.save(record, [this, token, completion = std::move(completion)](std::optional<ControlError> saved) mutable {
            if (saved) {
                debug(Level::error, "saveToPreferences() FAILED: " + text(saved->description()));
                return completion(saved);
            }
            debug(Level::success, "saveToPreferences() succeeded");
            logger_.info("saveToPreferences() completed");
            // The reload that verifies the save happens one second later. A cancellation during
            // this wait reports cancelled, but the record is already saved and the flags keep
            // their earlier values until the next load.
            token.delay(scheduler_, std::chrono::seconds(1),
                        [this, completion = std::move(completion)](bool cancelled) mutable {
                            if (cancelled) return completion(ControlError::cancelled());
                            debug(Level::info, "Slept 1 second, now reloading to verify...");
                            store_.loadAll([this, completion = std::move(completion)](
                                               ControlResult<std::vector<NetworkConfiguration>> reloaded) {
                                if (!reloaded.ok()) return completion(reloaded.error());
                                reloadAfterSave(reloaded.value(), false);
                                debug(Level::info, std::string("After reload: isEnabled=") +
                                                                         boolText(isEnabled_) + ", isConfigured=" +
                                                                         boolText(isConfigured_));
                                if (isEnabled_) {
                                    logger_.info("DNS proxy enabled successfully - verified isEnabled=true");
                                    debug(Level::success, "DNS proxy ENABLED and VERIFIED");
                                } else {
                                    logger_.error("DNS proxy save completed but isEnabled=false - the resolver does "
                                                  "not point at the proxy");
                                    debug(Level::warning,
                                          "Save completed but isEnabled=false - check the DNS proxy service");
                                }
                                // Success is reported in both cases above, since only a store
                                // error or a cancellation counts as failure.
                                completion(std::nullopt);
                            });
                        });
        });
    });
}

// Makes a single try, with no retries and no token. A load or save error leaves isEnabled
// unchanged, and isConfigured is not touched because the record stays stored.
void DNSProxyManager::disableProxy(ControlCompletion completion) {
    logger_.info("Disabling DNS proxy");
    store_.loadAll([this, completion = std::move(completion)](ControlResult<std::vector<NetworkConfiguration>> loaded) mutable {
        if (!loaded.ok()) return completion(loaded.error());
        auto current = own(loaded.value());
        // Takes over the completion so that the path with a save and the one without end the same
        // way. The flag is cleared only after the save has succeeded, and without a reload.
        auto finish = [this, completion = std::move(completion)](std::optional<ControlError> saved) {
            if (saved) return completion(saved);
            setEnabled(false);
            logger_.info("DNS proxy disabled");
            completion(std::nullopt);
        };
        // With no record there is nothing to save; the flag is still cleared and the call
        // succeeds, so disabling twice or before any setup is not an error.
        if (!current) return finish(std::nullopt);
        Record record = current->record;
        record.enabled = false;
        store_.save(record, std::move(finish));
    });
}

}  // namespace ferrow::app
