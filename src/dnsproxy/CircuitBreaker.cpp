#include "dnsproxy/CircuitBreaker.h"

namespace ferrow::dnsproxy {

CircuitBreaker::CircuitBreaker(platform::Logger log, Now now) : log_(std::move(log)), now_(std::move(now)) {}

bool CircuitBreaker::isCircuitBreakerOpen() {
    bool reset = false;
    {
        std::lock_guard lock(circuitBreakerLock_);
        if (consecutiveFailures_ < circuitBreakerThreshold || !lastFailureTime_) return false;
        if (now_() - *lastFailureTime_ > circuitBreakerCooldown) {
            consecutiveFailures_ = 0;
            lastFailureTime_.reset();
            reset = true;
        }
    }
    if (reset) {
        log_.info("Reset after cooldown");
        return false;
    }
    return true;
}

void CircuitBreaker::recordCircuitBreakerSuccess() {
    int count = 0;
    {
        std::lock_guard lock(circuitBreakerLock_);
        if (consecutiveFailures_ == 0) return;
        count = consecutiveFailures_;
        consecutiveFailures_ = 0;
        lastFailureTime_.reset();
    }
    log_.info("Success - resetting failure count from %d", count);
}

void CircuitBreaker::recordCircuitBreakerFailure() {
    int count = 0;
    {
        std::lock_guard lock(circuitBreakerLock_);
        auto now = now_();
        if (lastNetworkChange_ && now - *lastNetworkChange_ < networkTransitionGracePeriod) {
            count = -1;
        } else {
            count = ++consecutiveFailures_;
            lastFailureTime_ = now;
        }
    }
    if (count < 0) {
        log_.debug("Ignoring failure during network transition");
    } else if (count == circuitBreakerThreshold) {
        log_.warning("OPEN - 5 consecutive failures, sending allowed queries to the system resolver for 60s");
    } else if (count < circuitBreakerThreshold) {
        log_.debug("Failure %d/5", count);
    }
}

void CircuitBreaker::networkChanged() {
    int count = 0;
    {
        std::lock_guard lock(circuitBreakerLock_);
        lastNetworkChange_ = now_();
        count = consecutiveFailures_;
        consecutiveFailures_ = 0;
        lastFailureTime_.reset();
    }
    if (count > 0) log_.info("Reset due to network change (was %d failures)", count);
}

int CircuitBreaker::consecutiveFailures() const {
    std::lock_guard lock(circuitBreakerLock_);
    return consecutiveFailures_;
}

}  // namespace ferrow::dnsproxy
