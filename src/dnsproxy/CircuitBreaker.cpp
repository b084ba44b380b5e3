/*
 * Tracks upstream failures under one mutex and paces the probes that can end an outage. Failures
 * raise a count; a success, a network change or an answered probe sets it back to zero, and the
 * breaker is open while the count is at or above the threshold. A caller granted a probe by
 * beginProbe must report back through endProbe, since no other probe is granted until then.
 * Messages are logged after the mutex is released.
 */
#include "dnsproxy/CircuitBreaker.h"

namespace ferrow::dnsproxy {

CircuitBreaker::CircuitBreaker(platform::Logger log, Now now, std::chrono::milliseconds probeInterval)
    : log_(std::move(log)), now_(std::move(now)), probeInterval_(probeInterval) {}

bool CircuitBreaker::isOpenLocked() const {
    return consecutiveFailures_ >= circuitBreakerThreshold && lastFailureTime_;
}

bool CircuitBreaker::isCircuitBreakerOpen() {
    std::lock_guard lock(circuitBreakerLock_);
    return isOpenLocked();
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
        // Within the grace period neither the count nor the failure time changes; -1 just selects
        // the log message.
        if (lastNetworkChange_ && now - *lastNetworkChange_ < networkTransitionGracePeriod) {
            count = -1;
        } else {
            count = ++consecutiveFailures_;
            lastFailureTime_ = now;
            // Set at the opening only. Were later failures to move it too, a steady stream of them
            // would keep putting off the first probe.
            if (count == circuitBreakerThreshold) lastProbe_ = now;
        }
    }
    if (count < 0) {
        log_.debug("Ignoring failure during network transition");
    } else if (count == circuitBreakerThreshold) {
        log_.warning("OPEN - 5 consecutive failures, sending allowed queries to the system resolver until the "
                     "upstream answers a probe (one every %lld ms)",
                     static_cast<long long>(probeInterval_.count()));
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
        // probing_ is left as it is, so a probe under way still has to be ended by its caller.
        consecutiveFailures_ = 0;
        lastFailureTime_.reset();
    }
    if (count > 0) log_.info("Reset due to network change (was %d failures)", count);
}

bool CircuitBreaker::beginProbe() {
    std::lock_guard lock(circuitBreakerLock_);
    if (!isOpenLocked() || probing_) return false;
    const auto now = now_();
    // With an interval of 5000 ms and an opening at 0, a call at 4999 ms is refused and one at
    // 5000 ms granted. If that probe ends at 7000 ms, the next is due at 12000 ms.
    if (now - lastProbe_ < probeInterval_) return false;
    probing_ = true;
    lastProbe_ = now;
    return true;
}

void CircuitBreaker::endProbe(bool answered) {
    int count = 0;
    {
        std::lock_guard lock(circuitBreakerLock_);
        probing_ = false;
        lastProbe_ = now_();
        // A success or network change may have closed the breaker while the probe was out; then
        // there is nothing left to reset, even when it was answered.
        if (!answered || !isOpenLocked()) {
            count = -1;
        } else {
            count = consecutiveFailures_;
            consecutiveFailures_ = 0;
            lastFailureTime_.reset();
        }
    }
    if (count < 0) {
        log_.debug("Probe %s", answered ? "answered" : "failed - staying open");
    } else {
        log_.warning("CLOSED - the upstream answered a probe (was %d failures)", count);
    }
}

int CircuitBreaker::consecutiveFailures() const {
    std::lock_guard lock(circuitBreakerLock_);
    return consecutiveFailures_;
}

void CircuitBreaker::setProbeInterval(std::chrono::milliseconds interval) {
    std::lock_guard lock(circuitBreakerLock_);
    probeInterval_ = interval;
}

}  // namespace ferrow::dnsproxy
