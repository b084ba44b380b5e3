#pragma once

#include <optional>
#include <string>

#include "daemon/ParentalLockGate.h"
#include "daemon/SettingsAccess.h"
#include "shared/TolvaneDaemonProtocol.h"

namespace ferrow::daemon {

// The per-application rules of the daemon's protocol service, which the
// content filter applies: at most one rule per signing identifier, useGlobal
// never stored. Every method replies exactly once.
class ApplicationRules {
public:
    using Protocol = shared::TolvaneDaemonProtocol;

    // Everything given must outlive this.
    ApplicationRules(SettingsAccess& access, ParentalLockGate& gate);

    void getAppRules(Protocol::AppRulesReply reply);
    void setAppRule(std::string signingIdentifier, std::string policy, std::optional<std::string> pin,
                    Protocol::OutcomeReply reply);
    void removeAppRule(std::string signingIdentifier, std::optional<std::string> pin, Protocol::OutcomeReply reply);

private:
    SettingsAccess& access_;
    ParentalLockGate& gate_;
};

}  // namespace ferrow::daemon
