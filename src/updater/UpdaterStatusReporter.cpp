/*
 * Holds one run's status record in memory and publishes it. The constructor seeds the record, then
 * phase changes, progress reports and failures each edit it and end in write(), which stamps the
 * time, saves the file and posts the notification. These edits and saves happen under lock_, so a
 * progress report from another thread cannot interleave with a phase change.
 */
#include "updater/UpdaterStatusReporter.h"

#include <algorithm>

#include "shared/DarwinNotificationCenter.h"

namespace ferrow::updater {

namespace {

std::chrono::sys_seconds seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::floor<std::chrono::seconds>(time);
}

}  // namespace

UpdaterStatusReporter::UpdaterStatusReporter(std::filesystem::path statusPath, int64_t formatVersion,
                                             std::optional<Status::Trigger> trigger,
                                             shared::DarwinNotificationCenter* notifications, SystemClock now,
                                             SteadyClock steadyNow)
    : statusPath_(std::move(statusPath)),
      notifications_(notifications),
      now_(std::move(now)),
      steadyNow_(std::move(steadyNow)) {
    auto started = seconds(now_());
    Status previous = Status::load(statusPath_, started);
    status_.phase = Status::Phase::idle;
    status_.formatVersion = formatVersion;
    status_.trigger = trigger;
    // Carried over so that fail() counts across runs: 2 on file becomes 3 at the next failure.
    // Only upToDate or complete sets it back to zero.
    status_.consecutiveFailures = previous.consecutiveFailures;
    status_.startedAt = started;
    status_.updatedAt = started;
}

void UpdaterStatusReporter::setPhase(Status::Phase phase) {
    std::lock_guard guard(lock_);
    status_.phase = phase;
    if (phase == Status::Phase::upToDate || phase == Status::Phase::complete) {
        status_.consecutiveFailures = 0;
        status_.failureKind.reset();
        status_.failureMessage.reset();
    }
    if (phase == Status::Phase::downloading) {
        status_.bytesReceived = 0;
        status_.bytesExpected = 0;
        // No real percentage is -1, so the first report of known size after this is saved at once,
        // even at 0 percent.
        lastProgressPercent_ = -1;
    }
    write();
}

void UpdaterStatusReporter::reportProgress(int64_t received, int64_t expected) {
    std::lock_guard guard(lock_);
    status_.bytesReceived = received;
    status_.bytesExpected = expected >= 1 ? expected : 0;
    int percent = -1;
    if (expected >= 1) {
        double share = std::min(static_cast<double>(received) / static_cast<double>(expected), 1.0);
        percent = static_cast<int>(share * 100.0);
    }
    auto now = steadyNow_();
    // A report is dropped only if the percentage is unchanged and the last save is under 500 ms
    // old. With 1000 bytes expected, 101 after 100 stays at 10 percent and waits, while 110 gives
    // 11 and is saved. Dropped byte counts stay in status_ for the next save.
    if (percent == lastProgressPercent_ && lastProgressWrite_ && now - *lastProgressWrite_ < progressInterval) return;
    lastProgressPercent_ = percent;
    lastProgressWrite_ = now;
    write();
}

void UpdaterStatusReporter::fail(Status::FailureKind kind, const std::string& message) {
    std::lock_guard guard(lock_);
    status_.phase = Status::Phase::failed;
    status_.failureKind = kind;
    status_.failureMessage = message;
    status_.consecutiveFailures += 1;
    write();
}

UpdaterStatusReporter::Status UpdaterStatusReporter::status() const {
    std::lock_guard guard(lock_);
    return status_;
}

// The caller must hold lock_, which is not recursive. Saving comes before posting so that a
// listener woken by the notification finds the new record.
void UpdaterStatusReporter::write() {
    status_.updatedAt = seconds(now_());
    status_.write(statusPath_);
    if (notifications_) notifications_->post(shared::DarwinNotificationCenter::Name::blocklistUpdaterStatusChanged);
}

}  // namespace ferrow::updater
