#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace ferrow::platform {

// How the threads that every flow shares are divided among the accounts. A
// wake costs one unit, and what it does (each read and send, each batch of
// datagrams) is charged on top. While an account has used less than
// `perInterval` units in the current interval its wakes run at once. Beyond
// that they queue here and go on at most `inFlight` at a time: each is
// released to the back of the threads' queue (defer's work posts it there)
// once one of the account's earlier ones has run. An account alone, or beside
// idle ones, so gets whatever the threads can give; while others' wakes wait,
// a busy account has at most `inFlight` of its wakes ahead of them, and busy
// accounts take turns, each getting an even share. What an interval's wakes
// cost beyond the allowance is carried into the next (at most an interval's
// worth), so an account that stays busy keeps taking turns. A flow that
// waits is not woken again: its bytes gather in its socket and are read in
// one go. Safe from any thread.
class TproxyWakeBudget {
public:
    using Account = uint32_t;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

private:
    struct State;

public:
    // A released wake's place among its account's `inFlight`: given back
    // (and the account's next waiting wake released) when the turn is
    // destroyed, once its wake has run or been dropped.
    class Turn {
    public:
        Turn() = default;
        Turn(Turn&& other) noexcept = default;
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

    private:
        friend class TproxyWakeBudget;
        Turn(std::shared_ptr<State> state, Account account) : state_(std::move(state)), account_(account) {}
        void end();

        std::shared_ptr<State> state_;
        Account account_ = 0;
    };

    TproxyWakeBudget(size_t perInterval, std::chrono::milliseconds interval, size_t inFlight,
                     Clock clock = std::chrono::steady_clock::now);
    ~TproxyWakeBudget();
    TproxyWakeBudget(const TproxyWakeBudget&) = delete;
    TproxyWakeBudget& operator=(const TproxyWakeBudget&) = delete;

    // Whether the account may run a wake now (then it is counted as one):
    // false while it is past its allowance or has wakes waiting; the wake is
    // then deferred.
    bool take(Account account);
    // What a wake did beyond being one: `units` more, also past the allowance.
    void charge(Account account, size_t units);
    // Whether the account has room for `units` in its allowance now (then they
    // are counted): for work that is dropped rather than put off when it has not.
    bool takeUnits(Account account, size_t units);
    // Queues a wake behind the account's waiting ones. When it is released,
    // `work` is called with its turn, on the thread that released it (this
    // one, or the one that ended an earlier turn): it only passes the wake
    // (and the turn, kept until the wake has run) on to where it runs.
    void defer(Account account, std::function<void(Turn)> work);
    // Drops what waits; nothing is released afterwards.
    void stop();

    // Wakes that have had to queue, so far.
    uint64_t deferred() const;

private:
    std::shared_ptr<State> state_;
};

}  // namespace ferrow::platform
