#pragma once

#include <cstdint>
#include <string>

#include "daemon/ParentalLockGate.h"
#include "daemon/SettingsAccess.h"
#include "daemon/UninstallCleanupService.h"
#include "shared/TolvaneDaemonProtocol.h"

namespace ferrow::daemon {

// The uninstall method of the daemon's protocol service: checks the request
// (while locked, a PIN validated on the same connection within the last
// minute) and hands it to the clean-up, whose outcome is the reply, sent
// from its queue.
class UninstallRequests {
public:
    using Protocol = shared::TolvaneDaemonProtocol;

    // Everything given must outlive this; without `uninstall` a request is
    // answered as not available.
    UninstallRequests(SettingsAccess& access, ParentalLockGate& gate, UninstallCleanupService* uninstall);

    void performUninstallCleanup(int64_t retentionLevel, std::string appPath, Protocol::OutcomeReply reply);

private:
    SettingsAccess& access_;
    ParentalLockGate& gate_;
    UninstallCleanupService* uninstall_;
};

}  // namespace ferrow::daemon
