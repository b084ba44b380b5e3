#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "daemon/ConfigService.h"
#include "daemon/DaemonLog.h"
#include "daemon/DnsCacheFlusher.h"
#include "shared/DaemonConfig.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/SharedConfig.h"
#include "shared/TolvaneDaemonError.h"

namespace ferrow::daemon {

// What every part of the daemon's protocol service works on: daemon-config.json
// (ConfigService) and config.json (SharedConfig), the one daemon-wide mutex
// under which every load-change-save of them runs (with the lock gate and the
// notification that follows), the DNS cache flush, the log and the clock.
class SettingsAccess {
public:
    using SystemNow = std::function<std::chrono::system_clock::time_point()>;

    // Everything given must outlive this; notifications may be null.
    SettingsAccess(ConfigService& configs, shared::SharedConfig& sharedConfig,
                   shared::DarwinNotificationCenter* notifications, const DnsCacheFlusher& flusher,
                   const DaemonLog& log, SystemNow now);

    ConfigService& configs;
    shared::SharedConfig& sharedConfig;
    const DnsCacheFlusher& flusher;
    const DaemonLog& log;
    SystemNow now;
    std::mutex mutex;

    // Posts `name` when there is a notification centre.
    void post(const char* name) const;

    // Parental control is on and locked.
    static bool isLocked(const shared::DaemonConfig& config);
    // The reply text of a fixed failure.
    static std::string text(shared::TolvaneDaemonError::Code code);
    static const char* boolText(bool value) { return value ? "true" : "false"; }

private:
    shared::DarwinNotificationCenter* notifications_;
};

}  // namespace ferrow::daemon
