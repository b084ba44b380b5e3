#pragma once

#include <string>

#include "daemon/AuthService.h"
#include "daemon/ParentalLockGate.h"
#include "daemon/SettingsAccess.h"
#include "shared/TolvaneDaemonProtocol.h"

namespace ferrow::daemon {

// The parental-control methods of the daemon's protocol service: switching it
// on (which locks) and off, checking and changing the PIN, the lock state.
// New PINs are 4 to 8 digits; a PIN is replaced only with the current one.
// Parental control on without a readable PIN (its files lost) takes no new
// PIN, removal or change: ferrow-helper's reset-parental-control, with an
// administrator's authorisation, gives it the administrator's new PIN and
// keeps it on and locked. Every method replies exactly once.
class ParentalControl {
public:
    using Protocol = shared::TolvaneDaemonProtocol;

    // Everything given must outlive this.
    ParentalControl(SettingsAccess& access, ParentalLockGate& gate, const AuthService& authService);

    void isParentalControlEnabled(Protocol::FlagReply reply);
    void enableParentalControl(std::string pin, Protocol::OutcomeReply reply);
    void disableParentalControl(std::string pin, Protocol::OutcomeReply reply);
    void validatePin(std::string pin, Protocol::FlagReply reply);
    void changePin(std::string currentPin, std::string newPin, Protocol::OutcomeReply reply);
    void getParentalLockState(Protocol::FlagReply reply);
    void setParentalLockState(bool locked, Protocol::OutcomeReply reply);

private:
    SettingsAccess& access_;
    ParentalLockGate& gate_;
    const AuthService& authService_;
};

}  // namespace ferrow::daemon
