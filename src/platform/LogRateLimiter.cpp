/*
 * Decides whether a log line passes now or is held back as a repeat. The admit() that takes only a
 * text derives a key with kindOf() and hands it to the keyed one, which compares the time that key
 * last passed with the interval. The remembered kinds and the running total are guarded by one
 * mutex.
 */
#include "platform/LogRateLimiter.h"

#include <algorithm>

namespace ferrow::platform {

LogRateLimiter::LogRateLimiter(std::chrono::milliseconds interval, size_t maxKinds, Clock clock)
    : interval_(interval), maxKinds_(std::max<size_t>(1, maxKinds)), clock_(std::move(clock)) {}

std::string LogRateLimiter::kindOf(const std::string& text) {
    std::string kind;
    kind.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (!digit) {
            kind.push_back(text[i]);
        } else if (i == 0 || !(text[i - 1] >= '0' && text[i - 1] <= '9')) {
            // Only the first digit of a run adds a mark, so "pid 4312 sent 7" becomes "pid # sent
            // #".
            kind.push_back('#');
        }
    }
    return kind;
}

std::optional<std::string> LogRateLimiter::admit(const std::string& text) {
    if (interval_.count() <= 0) return text;
    return admit(kindOf(text), text);
}

std::optional<std::string> LogRateLimiter::admit(std::string key, const std::string& text) {
    if (interval_.count() <= 0) return text;
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    auto found = kinds_.find(key);
    if (found == kinds_.end()) {
        if (kinds_.size() >= maxKinds_) {
            auto oldest = std::min_element(kinds_.begin(), kinds_.end(), [](const auto& a, const auto& b) {
                return a.second.lastLogged < b.second.lastLogged;
            });
            // The erased kind's own count of held-back lines goes with it; heldBackTotal_ still
            // includes them.
            kinds_.erase(oldest);
        }
        kinds_.emplace(std::move(key), Kind{now, 0});
        return text;
    }
    Kind& kind = found->second;
    if (now - kind.lastLogged < interval_) {
        // lastLogged stays as it was, so a steady stream still gets a line through once the
        // interval has passed.
        ++kind.heldBack;
        ++heldBackTotal_;
        return std::nullopt;
    }
    std::string line = text;
    if (kind.heldBack > 0) line += " (repeated " + std::to_string(kind.heldBack) + " times)";
    kind.lastLogged = now;
    kind.heldBack = 0;
    return line;
}

uint64_t LogRateLimiter::heldBack() const {
    std::lock_guard lock(mutex_);
    return heldBackTotal_;
}

}  // namespace ferrow::platform
