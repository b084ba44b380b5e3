/*
 * Keeps the application's transparent proxy record in the configuration store in order and mirrors
 * its state through change signals. Each operation is a chain of store callbacks that loads the
 * list, picks records by kind, description and bundle ID, changes them where needed and updates
 * the fields here. The completion is moved along the chain or shared between its branches, so that
 * each path ends in it once. enableProxy wraps such a chain in retries, and ensureConnected builds
 * on loadConfiguration. The fields only copy what the store or the status source last reported, so
 * operations load again before they decide.
 */
#include "app/core/system/AppProxyManager.h"

#include <QPointer>
#include <chrono>
#include <memory>

#include "app/core/system/ConnectionStatusSource.h"
#include "app/core/system/NetworkConfigurationStore.h"
#include "shared/DebugLogService.h"

namespace ferrow::app {

namespace {

using Level = shared::DebugLogEntry::LogLevel;
using Record = shared::NetworkConfigurationRecord;
using Loaded = ControlResult<std::vector<NetworkConfiguration>>;

const char* boolText(bool value) { return value ? "true" : "false"; }
std::string text(const QString& value) { return value.toStdString(); }
std::string identifierText(const Record& record) { return record.providerBundleIdentifier.value_or("nil"); }

}  // namespace

AppProxyManager::AppProxyManager(NetworkConfigurationStore& store, Scheduler& scheduler, platform::Logger logger,
                                 shared::DebugLogService* debugLog, ConnectionStatusSource* statusSource,
                                 QObject* parent)
    : QObject(parent),
      store_(store),
      scheduler_(scheduler),
      logger_(std::move(logger)),
      debugLog_(debugLog),
      statusSource_(statusSource) {
    // The first load runs at construction and may already delete misconfigured records; its
    // outcome shows only in the change signals and the log.
    loadConfiguration([] {});
}

AppProxyManager::~AppProxyManager() = default;

// The match needs the exact identifier; a record without one never matches, because an empty
// optional equals no string.
bool AppProxyManager::isMatching(const Record& record) {
    return record.kind == Record::Kind::transparentProxy && record.providerBundleIdentifier == std::string(extensionBundleID);
}

// A case-sensitive search anywhere in the description; a missing description counts as empty and
// so as not branded.
bool AppProxyManager::isBranded(const Record& record) {
    return record.localizedDescription.value_or("").find("Ferrow") != std::string::npos;
}

// Picks proxy records that carry the application's name but not its extension. One described as
// "Ferrow Proxy" with no identifier at all qualifies, since an empty optional differs from every
// string; one without the name is left alone whatever its identifier. A record can never be both
// this and a match.
bool AppProxyManager::isMisconfigured(const Record& record) {
    return record.kind == Record::Kind::transparentProxy && isBranded(record) &&
           record.providerBundleIdentifier != std::string(extensionBundleID);
}

void AppProxyManager::setEnabled(bool value) {
    if (isEnabled_ == value) return;
    isEnabled_ = value;
    emit isEnabledChanged();
}

void AppProxyManager::setConfigured(bool value) {
    if (isConfigured_ == value) return;
    isConfigured_ = value;
    emit isConfiguredChanged();
}

// isConnected_ is derived from the status, so the two are updated together here. Going from
// disconnected to connecting sends the first signal alone; connecting to connected sends both, the
// status first.
void AppProxyManager::setStatus(VpnConnectionStatus status) {
    if (connectionStatus_ != status) {
        connectionStatus_ = status;
        emit connectionStatusChanged();
    }
    const bool connected = status == VpnConnectionStatus::connected;
    if (isConnected_ != connected) {
        isConnected_ = connected;
        emit isConnectedChanged();
    }
}

void AppProxyManager::debug(Level level, const std::string& message) const {
    if (debugLog_) debugLog_->log(level, debugCategory, message);
}

std::optional<NetworkConfiguration> AppProxyManager::matching(const std::vector<NetworkConfiguration>& configurations) {
    for (const auto& configuration : configurations) {
        if (isMatching(configuration.record)) return configuration;
    }
    return std::nullopt;
}

// The setters run before the observer starts, so a status reported on registration is compared
// with the loaded one and not with an older value.
void AppProxyManager::adopt(const NetworkConfiguration& configuration) {
    setEnabled(configuration.isEnabled);
    setConfigured(true);
    setStatus(configuration.connectionStatus);
    currentManager_ = configuration;
    setupStatusObserver();
}

void AppProxyManager::setupStatusObserver() {
    if (!statusSource_) return;
    // The earlier registration ends before the new one starts.
    statusObserver_.reset();
    QPointer<AppProxyManager> self(this);
    statusObserver_ = statusSource_->observe([self](VpnConnectionStatus status) {
        // The weak pointer covers a report that comes after the manager has gone. A repeated
        // status is dropped here, which keeps it out of the log as well.
        if (!self || self->connectionStatus_ == status) return;
        self->setStatus(status);
        self->logger_.info("Connection status changed: %s", text(vpnConnectionStatusName(status)).c_str());
    });
}

// Leaves currentManager_ alone; the caller decides whether to drop it.
void AppProxyManager::reset() {
    setEnabled(false);
    setConfigured(false);
    setStatus(VpnConnectionStatus::invalid);
}

// Removes the records one after another. With three records of which only the second fails,
// stopAtFailure gives done(true, error) and leaves the third in place; without it the third is
// still tried and done gets true and no error, the failure being only logged. An empty list calls
// done with false and no error at once.
void AppProxyManager::removeEach(std::vector<Record> records, bool stopAtFailure,
                                 std::function<void(bool anyRemoved, std::optional<ControlError> error)> done) {
    // Shared because each store callback needs the position and the result after this call has
    // returned.
    auto removal = std::make_shared<Removal>();
    removal->records = std::move(records);
    removal->stopAtFailure = stopAtFailure;
    removal->done = std::move(done);
    removeNext(removal);
}

void AppProxyManager::removeNext(const std::shared_ptr<Removal>& removal) {
    if (removal->next >= removal->records.size()) return removal->done(removal->anyRemoved, std::nullopt);
    // The index moves on before the request, so the callback's next call takes the following
    // record. The copy serves the log text in the callback.
    const Record record = removal->records[removal->next++];
    store_.remove(record, [this, removal, record](std::optional<ControlError> error) {
        if (error) {
            logger_.error("Failed to remove misconfigured manager '%s': %s",
                          record.localizedDescription.value_or("").c_str(), text(error->description()).c_str());
            if (removal->stopAtFailure) return removal->done(removal->anyRemoved, error);
        } else {
            removal->anyRemoved = true;
        }
        removeNext(removal);
    });
}

// Loads, deletes misconfigured records, then adopts the match or clears the state. done runs on
// every path and carries no error, so a caller must look at isConfigured_ and isEnabled_ to learn
// the outcome.
void AppProxyManager::loadConfiguration(std::function<void()> done) {
    auto select = [this, done](const std::vector<NetworkConfiguration>& configurations) {
        if (auto found = matching(configurations)) {
            adopt(*found);
            logger_.info("Loaded transparent proxy configuration: enabled=%s, configured=%s, connected=%s, status=%s",
                         boolText(isEnabled_), boolText(isConfigured_), boolText(isConnected_),
                         text(vpnConnectionStatusName(connectionStatus_)).c_str());
        } else {
            reset();
            currentManager_.reset();
            logger_.info("No transparent proxy configuration found with correct bundle ID");
        }
        done();
    };
    auto failed = [this, done](const ControlError& error) {
        logger_.error("Failed to load transparent proxy configuration: %s", text(error.description()).c_str());
        // currentManager_ is kept on a failed load, but isConfigured_ is now false, and
        // ensureConnected() checks that first.
        reset();
        done();
    };
    store_.loadAll([this, select, failed](Loaded loaded) {
        if (!loaded.ok()) return failed(loaded.error());
        std::vector<Record> misconfigured;
        for (const auto& configuration : loaded.value()) {
            if (isMisconfigured(configuration.record)) {
                logger_.error("Removing misconfigured Ferrow proxy manager with bundle ID: %s",
                              identifierText(configuration.record).c_str());
                misconfigured.push_back(configuration.record);
            }
        }
        auto configurations = loaded.value();
        // Failures do not stop the load: a record that could not be removed is no match, so select
        // passes over it. The first list is carried along because it still holds when nothing was
        // removed.
        removeEach(misconfigured, false, [this, select, failed, configurations](bool anyRemoved, std::optional<ControlError>) {
            if (!anyRemoved) return select(configurations);
            logger_.info("Reloading managers after cleanup...");
            store_.loadAll([select, failed](Loaded reloaded) {
                if (!reloaded.ok()) return failed(reloaded.error());
                select(reloaded.value());
            });
        });
    });
}

// The start call reports only an error or none, so the resulting status is read from the store
// before done. After an error nothing is read, and the status stays as it was.
void AppProxyManager::startTunnel(std::function<void(std::optional<ControlError>)> done) {
    store_.startTunnel([this, done = std::move(done)](std::optional<ControlError> error) mutable {
        if (error) return done(error);
        readStatus([done = std::move(done)]() mutable { done(std::nullopt); });
    });
}

// Refreshes the status alone. A failed load or a missing record leaves the old value, and done is
// called all the same, so this step cannot turn a success into a failure.
void AppProxyManager::readStatus(std::function<void()> done) {
    store_.loadAll([this, done = std::move(done)](Loaded loaded) {
        if (loaded.ok()) {
            if (auto found = matching(loaded.value())) setStatus(found->connectionStatus);
        }
        done();
    });
}

// Loads first because the copy in currentManager_ keeps the status of its load; later reports from
// the status source go to connectionStatus_ only. Failures are logged and not passed on, as done
// takes no argument.
void AppProxyManager::ensureConnected(std::function<void()> done) {
    loadConfiguration([this, done = std::move(done)]() mutable {
        if (!isConfigured_ || !isEnabled_) {
            logger_.info("Proxy not configured or not enabled - skipping connection start");
            return done();
        }
        if (!currentManager_) {
            logger_.error("No manager available to start connection");
            return done();
        }
        const VpnConnectionStatus status = currentManager_->connectionStatus;
        logger_.info("Current connection status: %s", text(vpnConnectionStatusName(status)).c_str());
        switch (status) {
            case VpnConnectionStatus::invalid:
            case VpnConnectionStatus::disconnected:
            // A tunnel on its way down counts as inactive, so a start is requested for it too.
            case VpnConnectionStatus::disconnecting:
                logger_.info("Connection not active - starting tunnel...");
                startTunnel([this, done = std::move(done)](std::optional<ControlError> error) {
                    if (error) {
                        logger_.error("Failed to start tunnel: %s", text(error->description()).c_str());
                    } else {
                        logger_.info("startVPNTunnel called successfully");
                    }
                    done();
                });
                // done now belongs to the tunnel callback. Leaving the switch with break would
                // reach the call at the end with a moved-from function.
                return;
            case VpnConnectionStatus::connecting:
            case VpnConnectionStatus::connected:
                logger_.info("Connection already connected or connecting - no action needed");
                break;
            case VpnConnectionStatus::reasserting:
                logger_.info("Connection reasserting - waiting...");
                break;
        }
        done();
    });
}

void AppProxyManager::enableProxy(CancellationToken token, ControlCompletion completion) {
    logger_.info("Enabling transparent proxy for transport-layer blocking");
    debug(Level::info, "enableProxy() called");
    attempt(1, std::move(token), std::move(completion));
}

// Each attempt runs the whole chain again, cleanup included. The wait in seconds equals the number
// of the attempt that failed: 1 s after the first, 2 s after the second. Once number reaches
// maxRetries the last error is passed on without a wait.
void AppProxyManager::attempt(int number, CancellationToken token, ControlCompletion completion) {
    enableProxyAttempt(token, [this, number, token, completion = std::move(completion)](std::optional<ControlError> error) mutable {
        if (!error) {
            if (number >= 2) {
                logger_.info("Transparent proxy enabled on attempt %d", number);
                debug(Level::success, "Enabled on attempt " + std::to_string(number));
            }
            return completion(std::nullopt);
        }
        // A cancellation is final and is not retried.
        if (error->kind() == ControlError::Kind::cancelled) return completion(error);
        const std::string description = text(error->description());
        logger_.error("Enable proxy attempt %d/%d failed: %s", number, maxRetries, description.c_str());
        debug(Level::warning, "Attempt " + std::to_string(number) + "/3 failed: " + description);
        if (number >= maxRetries) return completion(error);
        token.delay(scheduler_, std::chrono::seconds(number),
                    [this, number, token, completion = std::move(completion)](bool cancelled) mutable {
                        if (cancelled) return completion(ControlError::cancelled());
                        attempt(number + 1, std::move(token), std::move(completion));
                    });
    });
}

// Clears out tunnel records that carry the application's name. The first one that cannot be
// removed ends the cleanup, and its error goes to the completion; with none to remove, it succeeds
// right after the load.
void AppProxyManager::cleanupOldVPNConfigs(ControlCompletion completion) {
    store_.loadAll([this, completion = std::move(completion)](Loaded loaded) mutable {
        if (!loaded.ok()) return completion(loaded.error());
        std::vector<Record> old;
        for (const auto& configuration : loaded.value()) {
            // Tunnel records only: the content filter's own record is never one.
            if (configuration.record.kind != Record::Kind::tunnel || !isBranded(configuration.record)) continue;
            const std::string description = configuration.record.localizedDescription.value_or("");
            debug(Level::info, "Removing old VPN config: '" + description + "'");
            logger_.info("Removing old VPN config: '%s'", description.c_str());
            old.push_back(configuration.record);
        }
        removeEach(old, true, [completion = std::move(completion)](bool, std::optional<ControlError> error) {
            completion(error);
        });
    });
}

// One full attempt: clean up tunnel records, remove misconfigured proxies, load again, then either
// switch on the existing record or create one. The order matters: the match is looked up only in a
// list read after the removals. The token is consulted just at the wait after a new record is
// saved; the store calls are made without it.
void AppProxyManager::enableProxyAttempt(const CancellationToken& token, ControlCompletion completion) {
    debug(Level::info, "Cleaning up old VPN configs...");
    cleanupOldVPNConfigs([this, token, completion = std::move(completion)](std::optional<ControlError> cleaned) mutable {
        if (cleaned) return completion(cleaned);
        debug(Level::info, "Loading existing transparent proxy managers...");
        store_.loadAll([this, token, completion = std::move(completion)](Loaded loaded) mutable {
            if (!loaded.ok()) return completion(loaded.error());
            std::vector<Record> misconfigured;
            for (const auto& configuration : loaded.value()) {
                if (!isMisconfigured(configuration.record)) continue;
                debug(Level::warning, "Removing misconfigured manager: '" +
                                          configuration.record.localizedDescription.value_or("") +
                                          "' with bundle ID: " + identifierText(configuration.record));
                logger_.error("Removing misconfigured Ferrow proxy manager with wrong bundle ID: %s",
                              identifierText(configuration.record).c_str());
                misconfigured.push_back(configuration.record);
            }
            // Unlike in loadConfiguration(), a failed removal ends the attempt here, and attempt()
            // may try again.
            removeEach(misconfigured, true, [this, token, completion = std::move(completion)](
                                                bool, std::optional<ControlError> removed) mutable {
                if (removed) return completion(removed);
                store_.loadAll([this, token, completion = std::move(completion)](Loaded reloaded) mutable {
                    if (!reloaded.ok()) return completion(reloaded.error());
                    auto found = matching(reloaded.value());
                    if (found) {
                        debug(Level::info, "Fast path: existing config found, toggling isEnabled");
                        // The stored record is copied and only its enabled flag set, so its other
                        // settings go back as they were.
                        Record record = found->record;
                        record.enabled = true;
                        store_.save(record, [this, completion = std::move(completion)](std::optional<ControlError> saved) mutable {
                            if (saved) return completion(saved);
                            // The state is taken from what the store now holds, not from the
                            // record sent to it.
                            store_.loadAll([this, completion = std::move(completion)](Loaded after) mutable {
                                if (!after.ok()) return completion(after.error());
                                auto configuration = matching(after.value());
                                if (!configuration) return completion(ControlError::failed("the saved configuration is gone"));
                                adopt(*configuration);
                                debug(Level::info, std::string("Fast path complete: isEnabled=") + boolText(isEnabled_));
                                if (!isEnabled_) {
                                    debug(Level::warning, "Fast path: save completed but isEnabled=false — check the content filter");
                                    // The save succeeded but the configuration is still off. That
                                    // is reported as no error, so attempt() does not retry it;
                                    // isEnabled_ is what tells the two outcomes apart.
                                    return completion(std::nullopt);
                                }
                                auto enabled = [this, completion = std::move(completion)]() {
                                    debug(Level::success, "Fast path: proxy ENABLED");
                                    completion(std::nullopt);
                                };
                                const auto status = configuration->connectionStatus;
                                // A tunnel that is up or coming up is not started again; every
                                // other status goes on to startTunnel().
                                if (status == VpnConnectionStatus::connecting || status == VpnConnectionStatus::connected) {
                                    return enabled();
                                }
                                // A failed start is only logged: the configuration is enabled, and
                                // that is what the completion reports.
                                startTunnel([this, enabled = std::move(enabled)](std::optional<ControlError> error) {
                                    if (error) {
                                        debug(Level::warning, "Fast path startVPNTunnel: " + text(error->description()));
                                    } else {
                                        debug(Level::success, "Fast path: tunnel started");
                                    }
                                    enabled();
                                });
                            });
                        });
                        // The save callback finishes the attempt; without this return the code
                        // below would save a default record as well.
                        return;
                    }
                    Record record = Record::transparentProxyDefault();
                    debug(Level::info, "Creating new transparent proxy manager");
                    debug(Level::info, "Saving configuration...");
                    store_.save(record, [this, token, completion = std::move(completion)](std::optional<ControlError> saved) mutable {
                        if (saved) return completion(saved);
                        debug(Level::success, "Configuration saved");
                        // The saved record is read back after one second. A cancellation in that
                        // second ends with an error, yet the saved record stays in the store.
                        token.delay(scheduler_, std::chrono::seconds(1), [this, completion = std::move(completion)](bool cancelled) mutable {
                            if (cancelled) return completion(ControlError::cancelled());
                            store_.loadAll([this, completion = std::move(completion)](Loaded after) mutable {
                                if (!after.ok()) return completion(after.error());
                                auto configuration = matching(after.value());
                                setEnabled(configuration && configuration->isEnabled);
                                setConfigured(true);
                                debug(Level::info, std::string("After reload: isEnabled=") + boolText(isEnabled_));
                                if (!isEnabled_) {
                                    logger_.error("Transparent proxy save completed but isEnabled=false - the content "
                                                  "filter is not activated");
                                    debug(Level::warning, "Save completed but isEnabled=false - check the content filter");
                                    return completion(std::nullopt);
                                }
                                debug(Level::info, "Starting tunnel connection...");
                                // As on the fast path, a failed start does not fail the attempt;
                                // the status is read again only when the start succeeded.
                                startTunnel([this, completion = std::move(completion)](std::optional<ControlError> error) {
                                    if (error) {
                                        debug(Level::warning, "startVPNTunnel threw: " + text(error->description()));
                                        logger_.error("startVPNTunnel error (may be expected): %s", text(error->description()).c_str());
                                    } else {
                                        debug(Level::success, "Tunnel connection started");
                                        logger_.info("Transparent proxy enabled and started successfully");
                                    }
                                    debug(Level::success, "Transparent proxy ENABLED and VERIFIED");
                                    completion(std::nullopt);
                                });
                            });
                        });
                    });
                });
            });
        });
    });
}

// Switches the record off but keeps it, so isConfigured_ is not touched. With no matching record
// there is nothing to save, and finish runs at once as a success.
void AppProxyManager::disableProxy(ControlCompletion completion) {
    logger_.info("Disabling transparent proxy");
    store_.loadAll([this, completion = std::move(completion)](Loaded loaded) mutable {
        if (!loaded.ok()) return completion(loaded.error());
        auto finish = [this, completion = std::move(completion)](std::optional<ControlError> saved) mutable {
            if (saved) return completion(saved);
            // Set only after the save went through: a failed one leaves isEnabled_ as it was.
            setEnabled(false);
            logger_.info("Transparent proxy disabled");
            // Its unit stopped with it: read so, not left as it was.
            readStatus([completion = std::move(completion)]() mutable { completion(std::nullopt); });
        };
        auto found = matching(loaded.value());
        if (!found) return finish(std::nullopt);
        Record record = found->record;
        record.enabled = false;
        store_.save(record, std::move(finish));
    });
}

// Deletes the matching record, where disableProxy() keeps it. An absent record counts as removed,
// so both flags end up false in that case too; a failed load or removal leaves them as they were.
void AppProxyManager::removeConfiguration(ControlCompletion completion) {
    logger_.info("Removing transparent proxy configuration");
    store_.loadAll([this, completion = std::move(completion)](Loaded loaded) mutable {
        if (!loaded.ok()) return completion(loaded.error());
        auto finish = [this, completion = std::move(completion)](std::optional<ControlError> removed) {
            if (removed) return completion(removed);
            setEnabled(false);
            setConfigured(false);
            logger_.info("Transparent proxy configuration removed");
            completion(std::nullopt);
        };
        auto found = matching(loaded.value());
        if (!found) return finish(std::nullopt);
        store_.remove(found->record, std::move(finish));
    });
}

}  // namespace ferrow::app
