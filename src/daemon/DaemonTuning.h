#pragma once

#include <cstdint>

#include "daemon/AppNetworkMonitor.h"
#include "daemon/ParentalLockGate.h"
#include "daemon/SettingsAccess.h"
#include "shared/TolvaneDaemonProtocol.h"

namespace ferrow::daemon {

// The tuning methods of the daemon's protocol service: the logging level and
// the traffic-sampling interval. They have no PIN argument and are refused
// while locked (they decide what the parent finds in the logs and figures).
// Every method replies exactly once.
class DaemonTuning {
public:
    using Protocol = shared::TolvaneDaemonProtocol;

    // Everything given must outlive this; without `networkMonitor` a new
    // interval is only stored.
    DaemonTuning(SettingsAccess& access, ParentalLockGate& gate, AppNetworkMonitor* networkMonitor);

    void setLoggingLevel(int64_t level, Protocol::OutcomeReply reply);
    void getBandwidthPollInterval(Protocol::IntegerReply reply);
    void setBandwidthPollInterval(int64_t seconds, Protocol::OutcomeReply reply);

private:
    SettingsAccess& access_;
    ParentalLockGate& gate_;
    AppNetworkMonitor* networkMonitor_;
};

}  // namespace ferrow::daemon
