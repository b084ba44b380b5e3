#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ferrow::platform {

// Keeps a line that a peer can make us repeat from flooding a log: lines of
// one kind (the same text once runs of digits, such as process ids and sizes,
// are left out) pass at most once per interval; the next one that passes
// carries " (repeated N times)" for those held back. Safe from any thread.
class LogRateLimiter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // An interval of zero lets every line through. At most maxKinds kinds are
    // remembered; the one logged longest ago makes room for a new one.
    explicit LogRateLimiter(std::chrono::milliseconds interval, size_t maxKinds = 64,
                            Clock clock = std::chrono::steady_clock::now);

    static constexpr std::chrono::seconds defaultInterval{30};

    // The text to log now, or nothing when it is held back; its kind is
    // kindOf(text).
    std::optional<std::string> admit(const std::string& text);
    // The same with a kind the caller names (lines that differ in names or
    // paths but say the same thing).
    std::optional<std::string> admit(std::string kind, const std::string& text);
    // Lines held back so far.
    uint64_t heldBack() const;

    static std::string kindOf(const std::string& text);

private:
    struct Kind {
        std::chrono::steady_clock::time_point lastLogged;
        uint64_t heldBack = 0;
    };

    std::chrono::milliseconds interval_;
    size_t maxKinds_;
    Clock clock_;
    mutable std::mutex mutex_;
    std::map<std::string, Kind> kinds_;
    uint64_t heldBackTotal_ = 0;
};

}  // namespace ferrow::platform
