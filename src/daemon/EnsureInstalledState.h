#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "shared/BlocklistUpdaterStatus.h"

namespace ferrow::daemon {

// The decisions of the ensure-installed loop, without timers or threads:
// each event returns what to do next. At most one check is pending; every
// `scheduleAfter` replaces the pending one.
class EnsureInstalledState {
public:
    using FailureKind = shared::BlocklistUpdaterStatus::FailureKind;
    using Seconds = std::chrono::seconds;

    static constexpr Seconds recheckDelay{900};
    static constexpr Seconds verifyDelay{1};
    static constexpr Seconds busyDelay{30};
    static constexpr Seconds pathBackDelay{5};
    static constexpr Seconds fallbackDelay{900};

    struct Decision {
        std::optional<Seconds> scheduleAfter;  // arm the one pending check
        bool runUpdate = false;                // start an unforced updater run
        std::optional<std::string> logLine;    // info line for the daemon log
        bool operator==(const Decision&) const = default;
    };

    // 30, 60, 120, 300, 600, then 900 s; attempts below 1 count as 1.
    static Seconds backoffDelay(int attempt);

    Decision start(Seconds firstCheckDelay);
    // A pending check fired.
    Decision check(bool installed, bool serviceAvailable);
    // The outcome of a run this loop started; `kind` is the failureKind of
    // updater-status.json (nothing when it has none or cannot be read).
    Decision handleResult(bool success, const std::optional<std::string>& message, std::optional<FailureKind> kind);
    // A network path update; no decision when nothing changes.
    Decision pathChanged(bool satisfied);

    bool networkAvailable() const { return networkAvailable_; }
    bool waitingForNetwork() const { return waitingForNetwork_; }
    int failedAttempts() const { return failedAttempts_; }
    bool lastRunSucceeded() const { return lastRunSucceeded_; }

private:
    bool networkAvailable_ = true;
    bool waitingForNetwork_ = false;
    int failedAttempts_ = 0;
    bool lastRunSucceeded_ = false;
};

}  // namespace ferrow::daemon
