#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/SerialQueue.h"

namespace ferrow::platform {

// A one-shot or repeating timer on the steady clock whose handler runs on a
// serial queue. Rescheduling or cancelling drops every earlier firing that
// has not started yet; destroying the timer cancels it.
class SteadyTimer {
public:
    using Handler = std::function<void()>;
    using Duration = std::chrono::steady_clock::duration;

    explicit SteadyTimer(SerialQueue& queue);
    ~SteadyTimer();
    SteadyTimer(const SteadyTimer&) = delete;
    SteadyTimer& operator=(const SteadyTimer&) = delete;

    void scheduleOnce(Duration delay, Handler handler);
    void scheduleRepeating(Duration initialDelay, Duration interval, Handler handler);
    void cancel();
    bool isScheduled() const;

private:
    struct State;
    void arm(Duration delay, uint64_t generation);

    SerialQueue& queue_;
    std::shared_ptr<State> state_;
};

}  // namespace ferrow::platform
