#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

namespace ferrow::platform {

// How often one account's flows may wake the threads that every flow shares:
// at most `perInterval` wakes in each interval. A wake beyond that waits for
// the next interval, where the waiting wakes of each account run in the order
// they came, up to its allowance again. One account's many small segments or
// trickled first bytes so take a bounded share of the threads, and the other
// accounts' flows are served meanwhile; a flow that waits is not woken again
// (its bytes gather in its socket and are read in one go). Safe from any thread.
class TproxyWakeBudget {
public:
    using Account = uint32_t;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // While wakes wait, the timer looks every `interval` whether the clock
    // has reached the next one.
    TproxyWakeBudget(boost::asio::io_context& io, size_t perInterval, std::chrono::milliseconds interval,
                     Clock clock = std::chrono::steady_clock::now);
    ~TproxyWakeBudget();
    TproxyWakeBudget(const TproxyWakeBudget&) = delete;
    TproxyWakeBudget& operator=(const TproxyWakeBudget&) = delete;

    // Whether the account may run a wake now (then it is counted); false
    // while it has used its allowance or has wakes waiting.
    bool take(Account account);
    // Runs `work` in a later interval, in the account's allowance, on the
    // thread of the budget's timer: `work` goes on to where it must run.
    void defer(Account account, std::function<void()> work);
    // Drops what waits; nothing runs afterwards.
    void stop();

    // Wakes that have had to wait, so far.
    uint64_t deferred() const { return deferred_.load(); }

private:
    struct Allowance {
        uint64_t interval = 0;
        size_t used = 0;
        std::deque<std::function<void()>> waiting;
    };

    uint64_t currentInterval() const;
    void arm();
    void tick();

    const size_t perInterval_;
    const std::chrono::milliseconds interval_;
    const Clock clock_;
    boost::asio::steady_timer timer_;
    std::mutex mutex_;
    std::unordered_map<Account, Allowance> accounts_;
    bool armed_ = false;
    bool stopped_ = false;
    std::atomic<uint64_t> deferred_{0};
};

}  // namespace ferrow::platform
