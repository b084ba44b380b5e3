#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "daemon/DaemonLog.h"

namespace ferrow::daemon {

// Slows PIN guessing down. The first four wrong PINs in a row cost nothing;
// the fifth starts a pause of 30 s, and each further wrong PIN after a pause
// doubles it, up to 15 minutes. A right PIN resets the count. While a pause
// runs no PIN is checked at all. The count and the end of the pause are kept
// in pin-attempts.json in the support directory, so a restart does not reset
// them. Not thread-safe: the daemon calls it under its settings mutex.
class PinAttemptLimiter {
public:
    static constexpr const char* fileName = "pin-attempts.json";
    static constexpr int freeAttempts = 4;
    static constexpr std::chrono::seconds firstPause{30};
    static constexpr std::chrono::seconds longestPause{15 * 60};

    using SystemNow = std::function<std::chrono::system_clock::time_point()>;

    PinAttemptLimiter(std::filesystem::path supportDir, const DaemonLog& log,
                      SystemNow now = std::chrono::system_clock::now);

    // The rest of the running pause (rounded up to whole seconds), if any.
    std::optional<std::chrono::seconds> pauseRemaining();
    void recordFailure();
    void recordSuccess();

    int failedAttempts() const { return failedAttempts_; }
    // The pause that the n-th wrong PIN in a row starts (zero for the free ones).
    static std::chrono::seconds pauseAfter(int failures);

private:
    void load();
    void persist();

    std::filesystem::path path_;
    const DaemonLog& log_;
    SystemNow now_;
    int failedAttempts_ = 0;
    std::optional<std::chrono::system_clock::time_point> pausedUntil_;
};

}  // namespace ferrow::daemon
