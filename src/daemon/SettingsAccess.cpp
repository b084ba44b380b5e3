/*
 * Holds the references and the mutex that the protocol service's parts share, with a few small
 * helpers. It takes no lock itself: callers hold `mutex` around each load, change and save.
 */
#include "daemon/SettingsAccess.h"

namespace ferrow::daemon {

SettingsAccess::SettingsAccess(ConfigService& configs, shared::SharedConfig& sharedConfig,
                               shared::DarwinNotificationCenter* notifications, const DnsCacheFlusher& flusher,
                               const DaemonLog& log, SystemNow now)
    : configs(configs),
      sharedConfig(sharedConfig),
      flusher(flusher),
      log(log),
      now(std::move(now)),
      notifications_(notifications) {}

void SettingsAccess::post(const char* name) const {
    if (notifications_) notifications_->post(name);
}

// Both flags are needed: a lock flag left set while parental control is off does not lock.
bool SettingsAccess::isLocked(const shared::DaemonConfig& config) {
    return config.parentalControlEnabled && config.isParentalLocked;
}

std::string SettingsAccess::text(shared::TolvaneDaemonError::Code code) {
    return std::string(shared::TolvaneDaemonError::description(code));
}

}  // namespace ferrow::daemon
