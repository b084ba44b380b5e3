#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/core/foundation/Scheduler.h"

namespace ferrow::app {

// Cooperative cancellation of asynchronous work on the main thread. Copies
// share one state; cancel() runs the registered callbacks once, in the order
// registered, and later registrations run at once.
class CancellationToken {
public:
    CancellationToken();

    bool isCancelled() const { return state_->cancelled; }
    void cancel();

    uint64_t onCancel(std::function<void()> callback);
    void removeCallback(uint64_t id);

    // Waits `delay` on the scheduler; the completion runs once: with false
    // when the time has passed, with true at once when the token is (or
    // becomes) cancelled first.
    void delay(Scheduler& scheduler, Clock::Duration delay, std::function<void(bool cancelled)> completion) const;

private:
    struct State {
        bool cancelled = false;
        uint64_t nextId = 1;
        std::map<uint64_t, std::function<void()>> callbacks;
    };
    std::shared_ptr<State> state_;
};

}  // namespace ferrow::app
