/*
 * Splits a number of seconds into clock fields for display, and works out that number from two
 * clock readings.
 */
#include "app/core/foundation/RetryCountdown.h"

#include "app/core/foundation/LocalizedFormat.h"

namespace ferrow::app {

QString RetryCountdown::formatCountdown(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    // 3725 seconds split into 1, 2 and 5, shown as 1:02:05.
    const int64_t hours = seconds / 3600;
    const int64_t minutes = (seconds / 60) % 60;
    const int64_t rest = seconds % 60;
    // In the language's digits, as every other number ("٠:٤٢" in Arabic).
    auto number = [](int64_t value) { return LocalizedFormat::number(static_cast<qint64>(value)); };
    // The padding zero goes through number() too, so it has the same digits as the rest.
    auto twoDigits = [&number](int64_t value) { return value < 10 ? number(0) + number(value) : number(value); };
    if (hours > 0) return number(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(rest);
    return number(minutes) + QLatin1Char(':') + twoDigits(rest);
}

int64_t RetryCountdown::secondsLeft(Clock::TimePoint now, Clock::TimePoint deadline) {
    if (deadline <= now) return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // Adding 999 before the division rounds up: 1 ms and 1000 ms both give 1, 1001 ms give 2.
    return (ms + 999) / 1000;
}

}  // namespace ferrow::app
