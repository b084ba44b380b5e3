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

// How much of the threads that every flow shares one account's flows may
// take: at most `perInterval` units in each interval, where a wake costs one
// and what it does (each read and send, each datagram) is charged on top
// (charge). A wake beyond that waits for the next interval, where the waiting
// wakes of each account run in the order they came, as many as its allowance
// holds at what its wakes have cost of late; what an interval's wakes cost
// beyond the allowance is taken from the next ones. One account's many small
// segments, trickled bytes or datagrams so take a bounded share of the
// threads, and the other accounts' flows are served meanwhile; a flow that
// waits is not woken again (its bytes gather in its socket and are read in
// one go). Safe from any thread.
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

    // Whether the account may run a wake now (then it is counted as one);
    // false while it has used its allowance or has wakes waiting.
    bool take(Account account);
    // What a wake did beyond being one: `units` more, also past the allowance
    // (the next intervals are then short of them).
    void charge(Account account, size_t units);
    // Whether the account has room for `units` now (then they are counted):
    // for work that is dropped rather than put off when it has not.
    bool takeUnits(Account account, size_t units);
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
        // What one of its wakes has cost of late (a running mean).
        size_t wakeCost = 1;
        std::deque<std::function<void()>> waiting;
    };

    uint64_t currentInterval() const;
    // The account's allowance in the current interval (what the last ones
    // overran taken off).
    Allowance& allowanceOf(Account account, uint64_t interval);
    void renew(Allowance& allowance, uint64_t interval) const;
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
