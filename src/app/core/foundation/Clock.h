#pragma once

#include <chrono>

namespace ferrow::app {

// Monotonic time of the application. The application reads the steady clock;
// tests use a manual clock that only moves when told.
class Clock {
public:
    using Duration = std::chrono::milliseconds;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

}  // namespace ferrow::app
