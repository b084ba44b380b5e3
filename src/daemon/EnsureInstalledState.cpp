/*
 * Decides, from events alone, when the next check is due and whether the updater runs. A check
 * that finds no artifact asks for a run; the run's outcome comes back through handleResult, which
 * asks for another check, so the cycle goes on until an artifact is seen. The fields carry the
 * failure count and two flags from one event to the next. They have no lock, so events must be
 * delivered one at a time.
 */
#include "daemon/EnsureInstalledState.h"

#include "daemon/BlocklistService.h"

namespace ferrow::daemon {

namespace {
std::string seconds(std::chrono::seconds value) { return std::to_string(value.count()) + "s"; }
}  // namespace

EnsureInstalledState::Seconds EnsureInstalledState::backoffDelay(int attempt) {
    static constexpr Seconds table[] = {Seconds(30), Seconds(60), Seconds(120), Seconds(300), Seconds(600)};
    if (attempt < 1) attempt = 1;
    // Attempt 5 takes the last table entry, 600 s; attempt 6 would index past the table's end, so
    // 900 s is returned first.
    if (attempt > 5) return Seconds(900);
    return table[attempt - 1];
}

EnsureInstalledState::Decision EnsureInstalledState::start(Seconds firstCheckDelay) {
    return {firstCheckDelay, false, "EnsureInstalledLoop: first check in " + seconds(firstCheckDelay)};
}

EnsureInstalledState::Decision EnsureInstalledState::check(bool installed, bool serviceAvailable) {
    if (installed) {
        failedAttempts_ = 0;
        lastRunSucceeded_ = false;
        waitingForNetwork_ = false;
        return {recheckDelay, false, std::nullopt};
    }
    // A reported success that left no artifact counts as a failure: the first one waits 30 s
    // instead of running again at once. The flag is cleared, so the next check may run the
    // updater.
    if (lastRunSucceeded_) {
        lastRunSucceeded_ = false;
        ++failedAttempts_;
        Seconds delay = backoffDelay(failedAttempts_);
        return {delay, false,
                "EnsureInstalledLoop: run succeeded but no artifact (attempt " + std::to_string(failedAttempts_) +
                    "); retry in " + seconds(delay)};
    }
    if (networkAvailable_) {
        if (!serviceAvailable) return {fallbackDelay, false, std::nullopt};
        return {std::nullopt, true, "EnsureInstalledLoop: no blocklist installed; running the updater"};
    }
    // This flag lets pathChanged replace the 900 s wait with a 5 s one.
    waitingForNetwork_ = true;
    return {fallbackDelay, false, "EnsureInstalledLoop: no blocklist and no network path; waiting"};
}

EnsureInstalledState::Decision EnsureInstalledState::handleResult(bool success,
                                                                  const std::optional<std::string>& message,
                                                                  std::optional<FailureKind> kind) {
    if (success) {
        // The failure count is kept here; only a check that sees the artifact resets it.
        lastRunSucceeded_ = true;
        waitingForNetwork_ = false;
        return {verifyDelay, false, std::nullopt};
    }
    // A run already under way is no failure and leaves the count alone.
    if (message == BlocklistService::alreadyRunningText) return {busyDelay, false, std::nullopt};
    ++failedAttempts_;
    if (kind == FailureKind::network) {
        // Set on a live path too, so that a path lost and regained cuts the back-off short.
        waitingForNetwork_ = true;
        if (!networkAvailable_) {
            return {fallbackDelay, false, "EnsureInstalledLoop: network failure and no path; waiting"};
        }
        Seconds delay = backoffDelay(failedAttempts_);
        return {delay, false,
                "EnsureInstalledLoop: network failure " + std::to_string(failedAttempts_) + " on a live path; retry in " +
                    seconds(delay)};
    }
    Seconds delay = backoffDelay(failedAttempts_);
    std::string kindText = kind ? std::string(shared::BlocklistUpdaterStatus::rawValue(*kind)) : "unknown";
    return {delay, false,
            "EnsureInstalledLoop: failure " + std::to_string(failedAttempts_) + " (" + kindText + "); retry in " +
                seconds(delay)};
}

EnsureInstalledState::Decision EnsureInstalledState::pathChanged(bool satisfied) {
    bool was = networkAvailable_;
    networkAvailable_ = satisfied;
    if (!was && satisfied && waitingForNetwork_) {
        waitingForNetwork_ = false;
        return {pathBackDelay, false, "EnsureInstalledLoop: network path is back, retrying shortly"};
    }
    return {};
}

}  // namespace ferrow::daemon
