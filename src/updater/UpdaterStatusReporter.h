#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "shared/BlocklistUpdaterStatus.h"

namespace ferrow::shared {
class DarwinNotificationCenter;
}

namespace ferrow::updater {

// Owns one run's status record, saves it to updater-status.json after every
// change (progress throttled) and announces each save.
class UpdaterStatusReporter {
public:
    using Status = shared::BlocklistUpdaterStatus;
    using SystemClock = std::function<std::chrono::system_clock::time_point()>;
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds progressInterval{500};

    // Takes consecutiveFailures over from the previous file; writes nothing.
    // notifications may be null.
    UpdaterStatusReporter(std::filesystem::path statusPath, int64_t formatVersion,
                          std::optional<Status::Trigger> trigger, shared::DarwinNotificationCenter* notifications,
                          SystemClock now = std::chrono::system_clock::now,
                          SteadyClock steadyNow = std::chrono::steady_clock::now);

    void setPhase(Status::Phase phase);
    // Safe from any thread.
    void reportProgress(int64_t received, int64_t expected);
    void fail(Status::FailureKind kind, const std::string& message);

    Status status() const;

private:
    void write();

    mutable std::mutex lock_;
    std::filesystem::path statusPath_;
    shared::DarwinNotificationCenter* notifications_;
    SystemClock now_;
    SteadyClock steadyNow_;
    Status status_;
    std::optional<std::chrono::steady_clock::time_point> lastProgressWrite_;
    int lastProgressPercent_ = -1;
};

}  // namespace ferrow::updater
