#pragma once

#include <QString>
#include <functional>

#include "app/core/daemon/DaemonResult.h"

namespace ferrow::app {

class DaemonClient;

// The daemon's parental-control calls as the lock manager and the PIN forms
// use them. Each completes once, on the main thread, never inside the call.
struct ParentalDaemon {
    using FlagDone = std::function<void(DaemonResult<bool>)>;
    using AckDone = std::function<void(DaemonAck)>;

    std::function<void(FlagDone)> isParentalControlEnabled;
    std::function<void(FlagDone)> getParentalLockState;
    std::function<void(bool locked, AckDone)> setParentalLockState;
    std::function<void(const QString& pin, FlagDone)> validatePin;
    std::function<void(const QString& pin, AckDone)> enableParentalControl;
    std::function<void(const QString& pin, AckDone)> disableParentalControl;
    std::function<void(const QString& currentPin, const QString& newPin, AckDone)> changePin;

    // The calls of `client`, which must outlive every copy. A PIN check and
    // the unlock that follows it go out on the same connection.
    static ParentalDaemon over(DaemonClient& client);
};

}  // namespace ferrow::app
