#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

namespace ferrow::platform {

// The relaying wakes of the UDP sessions that share one strand, run in their
// accounts' turns. Each account has a tally of what its wakes have cost (in
// the units its wakes are charged); among the accounts with wakes waiting,
// the one with the least goes next, and an account that had none waiting
// starts level with the one served last, so that it neither gains by having
// been idle nor waits behind what the others have run meanwhile. Accounts
// that want more than the strand can give so each get an even part of it, and
// a newcomer's wake runs next to the others' next ones. An account alone runs
// its wakes one after another. The wake of an account level with the last
// served and ahead of those waiting (a newcomer's, one that was idle) runs at
// once; others wait for a run, posted to the strand, which takes a few of
// them and then gives the strand to what else waits there (new flows'
// datagrams, wakes that came meanwhile). Only for its strand: not safe across
// threads.
class TproxyRelayTurns : public std::enable_shared_from_this<TproxyRelayTurns> {
public:
    using Account = uint32_t;
    // Runs one wake; what it cost, in units.
    using Wake = std::function<size_t()>;
    // Runs a task on the strand, after what waits there already.
    using Post = std::function<void(std::function<void()>)>;

    // Wakes run before the strand is given to what else waits.
    static constexpr size_t wakesPerRun = 8;

    explicit TproxyRelayTurns(Post post);
    TproxyRelayTurns(const TproxyRelayTurns&) = delete;
    TproxyRelayTurns& operator=(const TproxyRelayTurns&) = delete;

    // Queues a wake of the account (behind its others) and has a run posted.
    void ready(Account account, Wake wake);
    // Drops what waits; nothing runs afterwards.
    void stop();
    // Wakes waiting now.
    size_t waiting() const { return waiting_; }

private:
    void schedule();
    void run();
    // Runs the account's wake, taken at tally `start`, and adds its cost.
    void runWake(Account account, uint64_t start, Wake wake);

    // An account with wakes waiting, in the order of turns: least tally first, then first come.
    struct Place {
        uint64_t tally;
        uint64_t arrival;
        Account account;
        bool operator<(const Place& other) const {
            return tally != other.tally ? tally < other.tally : arrival < other.arrival;
        }
    };

    Post post_;
    std::unordered_map<Account, std::deque<Wake>> queues_;
    std::set<Place> order_;
    // What each account's wakes have cost; those level with or behind `level_` may be forgotten.
    std::unordered_map<Account, uint64_t> tallies_;
    uint64_t level_ = 0;  // the tally the last wake ran at
    uint64_t arrivals_ = 0;
    std::optional<Account> running_;  // whose wake runs now
    size_t waiting_ = 0;
    bool scheduled_ = false;
    bool stopped_ = false;
};

}  // namespace ferrow::platform
