#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/Logger.h"

namespace ferrow::dnsproxy {

// Counts consecutive upstream failures. Open from the fifth counted failure
// until a success, a network change or an answered probe: while open, one
// probe at a time asks the upstream whether it answers again, a probe
// interval after the opening or the end of the previous probe. Failures
// in the 15 s after a network change are not counted.
class CircuitBreaker {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr int circuitBreakerThreshold = 5;
    static constexpr std::chrono::milliseconds defaultProbeInterval{5000};
    static constexpr std::chrono::seconds networkTransitionGracePeriod{15};

    explicit CircuitBreaker(platform::Logger log, Now now = Clock::now,
                            std::chrono::milliseconds probeInterval = defaultProbeInterval);

    bool isCircuitBreakerOpen();
    void recordCircuitBreakerSuccess();
    void recordCircuitBreakerFailure();
    // Starts the grace period and closes the breaker.
    void networkChanged();

    // True when the caller should send a probe now (and then call endProbe).
    bool beginProbe();
    // An answered probe closes the breaker.
    void endProbe(bool answered);

    int consecutiveFailures() const;
    void setProbeInterval(std::chrono::milliseconds interval);

private:
    bool isOpenLocked() const;

    platform::Logger log_;
    Now now_;
    mutable std::mutex circuitBreakerLock_;
    std::chrono::milliseconds probeInterval_;
    int consecutiveFailures_ = 0;
    std::optional<Clock::time_point> lastFailureTime_;
    std::optional<Clock::time_point> lastNetworkChange_;
    Clock::time_point lastProbe_{};  // the opening or the end of the last probe
    bool probing_ = false;
};

}  // namespace ferrow::dnsproxy
