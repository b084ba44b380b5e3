#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/Logger.h"

namespace ferrow::dnsproxy {

// Counts consecutive upstream failures. Open from the fifth counted failure
// until 60 s after the last one, a success or a network change. Failures in
// the 15 s after a network change are not counted.
class CircuitBreaker {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr int circuitBreakerThreshold = 5;
    static constexpr std::chrono::seconds circuitBreakerCooldown{60};
    static constexpr std::chrono::seconds networkTransitionGracePeriod{15};

    explicit CircuitBreaker(platform::Logger log, Now now = Clock::now);

    bool isCircuitBreakerOpen();
    void recordCircuitBreakerSuccess();
    void recordCircuitBreakerFailure();
    // Starts the grace period and closes the breaker.
    void networkChanged();

    int consecutiveFailures() const;

private:
    platform::Logger log_;
    Now now_;
    mutable std::mutex circuitBreakerLock_;
    int consecutiveFailures_ = 0;
    std::optional<Clock::time_point> lastFailureTime_;
    std::optional<Clock::time_point> lastNetworkChange_;
};

}  // namespace ferrow::dnsproxy
