/*
 * Switches the DNS proxy's and the app proxy's configurations on or off as one operation, and at
 * startup brings them into line with the shared configuration. Each switch is a Toggle with its
 * own generation and token: setAllManagersEnabled creates it, runToggle asks both managers and
 * joins their answers, and endToggle starts what waits behind it. The startup and background calls
 * take the same path. The callbacks hold a plain `this`, so the orchestrator has to outlive the
 * work it starts.
 */
#include "app/core/system/NEManagerOrchestrator.h"

#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/system/AppProxyManager.h"
#include "app/core/system/DNSProxyManager.h"
#include "app/core/system/NetworkConfigurationStore.h"

namespace ferrow::app {

namespace {

using Record = shared::NetworkConfigurationRecord;

const char* boolText(bool value) { return value ? "true" : "false"; }
std::string text(const QString& value) { return value.toStdString(); }

}  // namespace

NEManagerOrchestrator::NEManagerOrchestrator(Options options, DNSProxyManager& dnsProxy, AppProxyManager& appProxy,
                                             NetworkConfigurationStore& store, Preferences& preferences,
                                             platform::Logger logger, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      dnsProxy_(dnsProxy),
      appProxy_(appProxy),
      store_(store),
      preferences_(preferences),
      logger_(std::move(logger)) {}

// The flag is stored before the signal goes out, so a slot reads the new value; setting the same
// value again emits nothing.
void NEManagerOrchestrator::setToggling(bool value) {
    if (isToggling_ == value) return;
    isToggling_ = value;
    emit isTogglingChanged();
}

// The shared configuration is read once, at the call; a change made while the steps below run does
// not alter the decision. The steps are chained because both managers' flags are read only after
// both have loaded.
void NEManagerOrchestrator::reconcileOnStartup(std::function<void()> done) {
    const auto config = options_.readConfig ? options_.readConfig() : shared::SharedConfig::Config{};
    const bool filtering = config.filteringEnabled;
    const bool trusted = config.trustedNetworkActive;
    cleanUpOrphanedFilterManager([this, filtering, trusted, done = std::move(done)]() mutable {
        dnsProxy_.loadConfiguration([this, filtering, trusted, done = std::move(done)]() mutable {
            appProxy_.loadConfiguration([this, filtering, trusted, done = std::move(done)]() mutable {
                const bool dns = dnsProxy_.isEnabled();
                const bool proxy = appProxy_.isEnabled();
                logger_.info("Startup reconciliation: filtering=%s, trusted=%s, dnsManager=%s, proxyManager=%s",
                             boolText(filtering), boolText(trusted), boolText(dns), boolText(proxy));
                // One manager out of step is enough to switch both: with filtering on, no trusted
                // network, DNS on and the app proxy off, both are enabled again.
                if (filtering && !trusted) {
                    if (dns && proxy) return done();
                    logger_.error("Managers disabled but filtering is on — enabling managers");
                    setAllManagersEnabled(true, [this, done = std::move(done)](ControlResult<ToggleResult> result) {
                        // A manager's own error still gives an ok result and is logged by
                        // runToggle; what lands here is the cancellation by a newer switch.
                        if (!result.ok()) {
                            logger_.error("Failed to enable managers on startup: %s",
                                          text(result.error().description()).c_str());
                        }
                        done();
                    });
                    return;
                }
                // Also reached with filtering on while a trusted network is active: the managers
                // are wanted off then too.
                if (!dns && !proxy) return done();
                logger_.error("Managers enabled but filtering is off — disabling managers");
                setAllManagersEnabled(false, [this, done = std::move(done)](ControlResult<ToggleResult> result) {
                    if (!result.ok()) {
                        logger_.error("Failed to disable managers on startup: %s", text(result.error().description()).c_str());
                    }
                    done();
                });
            });
        });
    });
}

// Switches form a chain. With A running, B cancels A and waits for it; if C then comes, it cancels
// B and waits for B. When A ends, B starts, finds its token cancelled, reports that without
// touching a manager, and its end starts C.
void NEManagerOrchestrator::setAllManagersEnabled(bool enabled, ToggleCompletion completion) {
    auto previous = currentToggle_;
    auto toggle = std::make_shared<Toggle>();
    toggle->generation = ++toggleGeneration_;
    currentToggle_ = toggle;
    // Set before any waiting, so the flag stays true across the handover from the old switch to
    // this one.
    setToggling(true);
    auto start = [this, toggle, enabled, completion = std::move(completion)]() mutable {
        runToggle(toggle, enabled, std::move(completion));
    };
    if (previous && !previous->ended) {
        // The superseded switch ends first, so the two never run side by side.
        previous->token.cancel();
        previous->whenEnded.push_back(std::move(start));
        return;
    }
    start();
}

// The toggle is marked ended before the signal, so a slot that asks for a new switch starts it at
// once instead of queueing behind this one. A superseded toggle has an older generation and leaves
// the flag alone for its successor.
void NEManagerOrchestrator::endToggle(const std::shared_ptr<Toggle>& toggle) {
    toggle->ended = true;
    if (toggleGeneration_ == toggle->generation) setToggling(false);
    auto next = std::move(toggle->whenEnded);
    toggle->whenEnded.clear();
    for (auto& work : next) work();
}

void NEManagerOrchestrator::runToggle(const std::shared_ptr<Toggle>& toggle, bool enabled, ToggleCompletion completion) {
    if (toggle->token.isCancelled()) {
        completion(ControlError::cancelled());
        return endToggle(toggle);
    }
    const char* verb = enabled ? "Enabling" : "Disabling";
    logger_.info("%s all NE managers...", verb);
    // Shared because childEnded is copied into both managers' completions: the copies must count
    // down the same number and fill the same result. The one that brings the count to 0 reports.
    struct Children {
        int pending = 2;
        ToggleResult result;
    };
    auto children = std::make_shared<Children>();
    auto childEnded = [this, toggle, enabled, children, completion = std::move(completion)]() mutable {
        if (--children->pending > 0) return;
        const char* state = enabled ? "enabled" : "disabled";
        // Checked again after both managers have ended: a switch superseded meanwhile reports the
        // cancellation even if both succeeded, and skips the flush.
        if (toggle->token.isCancelled()) {
            completion(ControlError::cancelled());
            return endToggle(toggle);
        }
        if (options_.flushDNSCache) options_.flushDNSCache();
        const auto& result = children->result;
        if (result.succeeded()) {
            logger_.info("All NE managers %s successfully", state);
        } else {
            // With both failing this reads "DNS Proxy: x; App Proxy: y"; with one failing there is
            // no separator.
            std::string errors;
            if (result.dnsProxyError) errors = "DNS Proxy: " + text(result.dnsProxyError->description());
            if (result.appProxyError) {
                errors += (errors.empty() ? "" : "; ") + std::string("App Proxy: ") + text(result.appProxyError->description());
            }
            logger_.error("NE managers %s with errors: %s", state, errors.c_str());
        }
        // Reported before endToggle: a completion that asks for another switch queues it behind
        // this toggle, and endToggle then starts it.
        completion(children->result);
        endToggle(toggle);
    };
    auto dnsEnded = [this, children, childEnded](std::optional<ControlError> error) mutable {
        // Cancelled: a newer switch replaced this one, and the switch says so.
        if (error && error->kind() != ControlError::Kind::cancelled) {
            logger_.error("Failed to toggle DNS Proxy: %s", text(error->description()).c_str());
        }
        if (error) children->result.dnsProxyError = error;
        childEnded();
    };
    auto proxyEnded = [this, children, childEnded](std::optional<ControlError> error) mutable {
        // Cancelled: a newer switch replaced this one, and the switch says so.
        if (error && error->kind() != ControlError::Kind::cancelled) {
            logger_.error("Failed to toggle App Proxy: %s", text(error->description()).c_str());
        }
        if (error) children->result.appProxyError = error;
        childEnded();
    };
    // Only enabling gets the token. A superseded disabling is left to run to its end, and the
    // newer switch waits for it.
    if (enabled) {
        dnsProxy_.enableProxy(toggle->token, std::move(dnsEnded));
        appProxy_.enableProxy(toggle->token, std::move(proxyEnded));
    } else {
        dnsProxy_.disableProxy(std::move(dnsEnded));
        appProxy_.disableProxy(std::move(proxyEnded));
    }
}

// Nobody waits for the outcome, so it is only logged; single managers' errors have been logged by
// runToggle already.
void NEManagerOrchestrator::enableManagersInBackground() {
    setAllManagersEnabled(true, [this](ControlResult<ToggleResult> result) {
        // Replaced by a newer switch, which decides: no failure.
        if (!result.ok() && result.error().kind() == ControlError::Kind::cancelled) {
            logger_.info("Background enable replaced by a newer switch");
        } else if (!result.ok()) {
            logger_.error("Background enable failed: %s", text(result.error().description()).c_str());
        }
    });
}

void NEManagerOrchestrator::disableManagersInBackground() {
    setAllManagersEnabled(false, [this](ControlResult<ToggleResult> result) {
        if (!result.ok() && result.error().kind() == ControlError::Kind::cancelled) {
            logger_.info("Background disable replaced by a newer switch");
        } else if (!result.ok()) {
            logger_.error("Background disable failed: %s", text(result.error().description()).c_str());
        }
    });
}

// A newer switch keeps isToggling true, so this waits for the last of a row of switches and not
// just for the one running at the call. The limit covers the whole wait and is not restarted.
void NEManagerOrchestrator::whenSettled(Scheduler& scheduler, Clock::Duration limit, std::function<void()> done) {
    if (!isToggling_) {
        done();
        return;
    }
    struct Wait {
        std::function<void()> done;
        QMetaObject::Connection watch;
        ScheduledTask limit;
    };
    auto wait = std::make_shared<Wait>();
    wait->done = std::move(done);
    // Both the signal and the time limit lead here. The first takes `done` out and leaves it null,
    // so the other finds nothing to run.
    auto finish = [wait] {
        if (!wait->done) return;
        QObject::disconnect(wait->watch);
        wait->limit.cancel();
        auto work = std::move(wait->done);
        wait->done = nullptr;
        work();
    };
    wait->watch = connect(this, &NEManagerOrchestrator::isTogglingChanged, this, [this, finish] {
        // Read afresh, since an earlier slot of the same signal may have started another switch
        // already; the wait then goes on.
        if (!isToggling_) finish();
    });
    wait->limit = scheduler.schedule(limit, [this, finish] {
        logger_.error("The network configurations' switch did not end in time");
        finish();
    });
}

// Meant to do its work once: the preference is set after a removal that succeeded or a listing
// without a match. A failed load or removal leaves it unset, so the next startup tries again, and
// `done` runs either way.
void NEManagerOrchestrator::cleanUpOrphanedFilterManager(std::function<void()> done) {
    const QString key = QString::fromUtf16(PreferenceKeys::orphanedFilterManagerCleaned);
    if (preferences_.boolValue(key).value_or(false)) return done();
    store_.loadAll([this, key, done = std::move(done)](ControlResult<std::vector<NetworkConfiguration>> loaded) mutable {
        if (!loaded.ok()) {
            logger_.error("Failed to clean up orphaned filter configuration: %s",
                          text(loaded.error().description()).c_str());
            return done();
        }
        for (const auto& configuration : loaded.value()) {
            // Only a filter record that carries a provider configuration counts as orphaned;
            // others are left in place.
            if (configuration.record.kind != Record::Kind::filter || !configuration.record.providerConfiguration) continue;
            store_.remove(configuration.record, [this, key, done = std::move(done)](std::optional<ControlError> error) {
                if (error) {
                    logger_.error("Failed to clean up orphaned filter configuration: %s",
                                  text(error->description()).c_str());
                } else {
                    logger_.info("Removed orphaned filter configuration (phantom content filter)");
                    preferences_.setBool(key, true);
                }
                done();
            });
            // `done` now belongs to the removal's completion, so the loop has to stop at the first
            // match.
            return;
        }
        logger_.debug("No orphaned filter configuration found — nothing to clean up");
        preferences_.setBool(key, true);
        done();
    });
}

}  // namespace ferrow::app
