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
// carry (almost) no flows yet: the other accounts together fill the bound only
// up to it, so someone new always gets a place. At the bound, whoever asked
// for a place is told when a flow ends; an account at its share, or kept out
// of the reserve, is refused (said at most once per interval and account kind).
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

    struct Statistics {
        size_t flows = 0;
        size_t peakFlows = 0;
        size_t flowLimit = 0;
        size_t accountShare = 0;
        size_t unknownShare = 0;
        size_t reserve = 0;
        uint64_t refusedAtAccountShare = 0;  // at a share, or kept out of the reserve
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

    // Flows taken in and ended so far.
    uint64_t events() const { return events_.load(); }
    Statistics statistics() const;

    // The bound on one account's flows under a bound on all.
    static size_t accountShareFor(size_t flowLimit, size_t maxFlowsPerAccount);

private:
    void logLimit();

    const size_t flowLimit_;
    const size_t accountShare_;
    const size_t unknownShare_;
    const size_t reserve_;
    const size_t newcomerPlaces_;
    Logger logger_;
    mutable std::mutex mutex_;
    size_t flows_ = 0;
    size_t peakFlows_ = 0;
    std::map<Account, size_t> accountFlows_;
    size_t rootFlows_ = 0;  // root's, of flows_
    bool atLimit_ = false;  // said once until the flows fall well below
    std::vector<Waiter> waiters_;
    std::atomic<uint64_t> events_{0};
    std::atomic<uint64_t> refusedAtAccountShare_{0};
    // Refusals at an account's share repeat: said once per interval.
    LogRateLimiter shareLog_{LogRateLimiter::defaultInterval};
};

}  // namespace ferrow::platform
