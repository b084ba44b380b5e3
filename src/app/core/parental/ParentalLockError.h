#pragma once

#include <QString>

#include "app/core/daemon/DaemonClientError.h"

namespace ferrow::app {

// Why a lock or unlock failed: parental control is off in the application's
// view, the daemon rejected the PIN, or the daemon call failed (its error).
class ParentalLockError {
public:
    enum class Kind { parentalControlsNotEnabled, invalidPin, daemon };

    static ParentalLockError parentalControlsNotEnabled() { return ParentalLockError(Kind::parentalControlsNotEnabled); }
    static ParentalLockError invalidPin() { return ParentalLockError(Kind::invalidPin); }
    static ParentalLockError daemon(DaemonClientError error) { return ParentalLockError(std::move(error)); }

    Kind kind() const { return kind_; }
    // "Parental controls are not enabled", "Invalid PIN", or the daemon client's text.
    QString errorDescription() const;

private:
    explicit ParentalLockError(Kind kind) : kind_(kind), daemonError_(DaemonClientError::connectionFailed()) {}
    explicit ParentalLockError(DaemonClientError error) : kind_(Kind::daemon), daemonError_(std::move(error)) {}

    Kind kind_;
    DaemonClientError daemonError_;
};

}  // namespace ferrow::app
