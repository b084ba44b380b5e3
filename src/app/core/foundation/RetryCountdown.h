#pragma once

#include <QString>
#include <cstdint>

#include "app/core/foundation/Clock.h"

namespace ferrow::app {

// The text of a countdown to a retry deadline: "h:mm:ss" from one hour on,
// else "m:ss", in the digits of the application's locale. Whole seconds, rounded up, so the text reaches 0:00 only at
// the deadline; nothing below zero.
struct RetryCountdown {
    static QString formatCountdown(int64_t seconds);
    static int64_t secondsLeft(Clock::TimePoint now, Clock::TimePoint deadline);
};

}  // namespace ferrow::app
