/*
 * Changes the logging level and the traffic-sampling interval. A setter checks its value first,
 * then takes the shared mutex, asks the lock gate and stores the value, and reports success only
 * after releasing the mutex. The level is kept in the shared config and announced by a
 * notification, while the interval is kept in the daemon config and handed to the network monitor
 * directly.
 */
#include "daemon/DaemonTuning.h"

#include "shared/Localization.h"
#include "shared/LoggingLevel.h"
#include "shared/SharedConfigError.h"

namespace ferrow::daemon {

using shared::DaemonConfig;
using Code = shared::TolvaneDaemonError::Code;
using Names = shared::DarwinNotificationCenter::Name;

DaemonTuning::DaemonTuning(SettingsAccess& access, ParentalLockGate& gate, AppNetworkMonitor* networkMonitor)
    : access_(access), gate_(gate), networkMonitor_(networkMonitor) {}

void DaemonTuning::setLoggingLevel(int64_t level, Protocol::OutcomeReply reply) {
    access_.log.info("setLoggingLevel called with level=" + std::to_string(level));
    // Parsed before the mutex is taken, so an unknown number is refused without touching the
    // settings.
    auto parsed = shared::loggingLevelFromRawValue(level);
    if (!parsed) {
        access_.log.error("Invalid logging level: " + std::to_string(level));
        reply(false, SettingsAccess::text(Code::invalidInput));
        return;
    }
    {
        // Held from the lock check through the write and the notification, so the lock state
        // cannot change in between through other code that uses this mutex.
        std::lock_guard lock(access_.mutex);
        // No PIN argument: refused outright while locked (the level decides
        // what the parent finds in the logs).
        if (auto refusal = gate_.lockGate(access_.configs.loadConfig(), std::nullopt)) {
            reply(false, std::move(refusal));
            return;
        }
        try {
            access_.sharedConfig.setLoggingLevel(*parsed);
        } catch (const shared::SharedConfigError& error) {
            access_.log.error("Failed to write config.json: " + std::string(error.what()));
            reply(false, SettingsAccess::text(Code::configWriteFailed));
            return;
        }
        // Posted only after the write succeeded, so listeners that reread the config find the new
        // level.
        access_.post(Names::loggingLevelChanged);
    }
    // Indexed by the level's raw value: 0 gives Minimal, 2 gives Verbose. A level added to the
    // enum needs an entry here too.
    static constexpr const char* names[] = {"Minimal", "Normal", "Verbose"};
    access_.log.info("Logging level set to " +
                     shared::Localization::shared().localized(names[shared::rawValue(*parsed)]));
    reply(true, std::nullopt);
}

void DaemonTuning::getBandwidthPollInterval(Protocol::IntegerReply reply) {
    int64_t seconds;
    {
        // Covers only the load; the value is copied out so that the reply runs without the mutex.
        std::lock_guard lock(access_.mutex);
        seconds = access_.configs.loadConfig().bandwidthPollIntervalSeconds;
    }
    reply(seconds);
}

void DaemonTuning::setBandwidthPollInterval(int64_t seconds, Protocol::OutcomeReply reply) {
    access_.log.info("setBandwidthPollInterval called with " + std::to_string(seconds) + "s");
    // 0 is let through as the off value. Otherwise both ends count: 10 and 300 pass, 9, 301 and
    // negative numbers do not.
    if (seconds != 0 && (seconds < 10 || seconds > 300)) {
        reply(false, "Interval must be 0 (disabled) or 10-300 seconds");
        return;
    }
    {
        std::lock_guard lock(access_.mutex);
        // The whole config is loaded, changed and saved under one lock, so a change made by
        // another holder of the mutex is not overwritten with older values.
        DaemonConfig config = access_.configs.loadConfig();
        // No PIN argument: refused outright while locked (0 stops the
        // per-application figures the parent sees).
        if (auto refusal = gate_.lockGate(config, std::nullopt)) {
            reply(false, std::move(refusal));
            return;
        }
        config.bandwidthPollIntervalSeconds = seconds;
        config.lastModified = access_.now();
        if (!access_.configs.saveConfig(config)) {
            reply(false, "Failed to save config");
            return;
        }
    }
    // Reached only after a successful save, so a failed one leaves the running monitor at its old
    // interval.
    if (networkMonitor_) networkMonitor_->updateInterval(seconds);
    access_.log.info("Bandwidth poll interval set to " + std::to_string(seconds) + "s");
    reply(true, std::nullopt);
}

}  // namespace ferrow::daemon
