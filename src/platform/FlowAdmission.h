#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/LogRateLimiter.h"
#include "platform/Logger.h"

namespace ferrow::platform {

// The places of the flows a flow source carries at once: a bound on all of
// them and a share of it for each account (the uid that created the client's
// socket). Flows whose account is not known share a small part of their own.
// A part of the bound, the reserve, is kept for root and for accounts that
// carry (almost) no flows yet, and, while some account carries more than an
// even part of the bound (the bound over the accounts, root aside, that carry
// flows), for the accounts under that part: the others together fill the
// bound only up to it, so someone new, or someone who uses little beside a
// greedy account, always gets a place. Flows whose first bytes have begun and are not yet whole have
// a smaller bound of their own per account (unfinished places). At the bound,
// whoever asked for a place is told when a flow ends; an account at its share,
// kept out of the reserve or at its unfinished places is refused, said at most
// once per interval for each account and kind of refusal.
class FlowAdmission {
public:
    using Account = uint32_t;
    // The account of a socket whose creator could not be found.
    static constexpr Account unknownAccount = UINT32_MAX;
    // An account may carry 1/accountShareDivisor of the bound: one user's
    // program that opens thousands of connections still gets most of what a
    // desktop needs, and root's and the other accounts' flows always have
    // the other half.
    static constexpr size_t accountShareDivisor = 2;
    // Flows of unknown accounts together: 1/unknownShareDivisor of the bound.
    static constexpr size_t unknownShareDivisor = 32;
    // The reserve: 1/reserveDivisor of the bound. An account other than root
    // may take a place in it while it carries fewer than 1/newcomerDivisor of it.
    static constexpr size_t reserveDivisor = 8;
    static constexpr size_t newcomerDivisor = 16;
    // Unfinished flows of one account: 1/unfinishedDivisor of its share.
    static constexpr size_t unfinishedDivisor = 8;

    struct Statistics {
        size_t flows = 0;
        size_t peakFlows = 0;
        size_t flowLimit = 0;
        size_t accountShare = 0;
        size_t unknownShare = 0;
        size_t reserve = 0;
        size_t unfinishedShare = 0;  // an account's unfinished flows at most
        uint64_t refusedAtAccountShare = 0;  // at a share, or kept out of the reserve
        uint64_t refusedUnfinished = 0;      // at the unfinished places
    };

    // Called once, when a flow ends, by whoever waits for a place.
    using Waiter = std::function<void()>;

    FlowAdmission(size_t flowLimit, size_t accountShare, Logger logger);

    // A place under the bound, taken. At the bound: false, `atBound` runs
    // under the admission's lock (a caller keeps its connection aside there)
    // and `waiter` is kept for the next flow that ends.
    bool take(const std::function<void()>& atBound = {}, Waiter waiter = {});
    // A place under the account's share (for a place under the bound taken
    // before), taken; false (and said) at its share or when only the reserve
    // is left and the account may not use it.
    bool takeAccountPlace(Account account);
    // Gives a place back (and the account's, when given); the waiters to wake.
    std::vector<Waiter> release(std::optional<Account> account);
    // A place among the account's flows whose first bytes are unfinished,
    // taken (for a flow that holds an account place); false (and said) when
    // the account has them all.
    bool takeUnfinishedPlace(Account account);
    void releaseUnfinishedPlace(Account account);

    // Flows taken in and ended so far.
    uint64_t events() const { return events_.load(); }
    Statistics statistics() const;

    // The bound on one account's flows under a bound on all.
    static size_t accountShareFor(size_t flowLimit, size_t maxFlowsPerAccount);

private:
    // Said at most once per interval for the account and the kind.
    void logRefusal(const std::string& kind, Account account, std::string line);
    void logLimit();
    // Accounts carrying flows by how many they carry, root and unknown ones aside.
    void countCarried(size_t before, size_t after);

    const size_t flowLimit_;
    const size_t accountShare_;
    const size_t unknownShare_;
    const size_t reserve_;
    const size_t newcomerPlaces_;
    const size_t unfinishedShare_;
    const size_t unknownUnfinishedShare_;
    Logger logger_;
    mutable std::mutex mutex_;
    size_t flows_ = 0;
    size_t peakFlows_ = 0;
    std::map<Account, size_t> accountFlows_;
    // Accounts carrying flows, by how many they carry: the even part and the greediest.
    std::map<size_t, size_t> carriedCounts_;
    size_t accountsCarrying_ = 0;
    std::map<Account, size_t> unfinishedFlows_;
    size_t rootFlows_ = 0;  // root's, of flows_
    bool atLimit_ = false;  // said once until the flows fall well below
    std::vector<Waiter> waiters_;
    std::atomic<uint64_t> events_{0};
    std::atomic<uint64_t> refusedAtAccountShare_{0};
    std::atomic<uint64_t> refusedUnfinished_{0};
    // Refusals repeat: said once per interval for each account and kind.
    LogRateLimiter refusalLog_{LogRateLimiter::defaultInterval, 256};
};

}  // namespace ferrow::platform
