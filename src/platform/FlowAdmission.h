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
// socket). At the bound, whoever asked for a place is told when a flow ends;
// an account at its share is refused (said at most once per interval).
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

    struct Statistics {
        size_t flows = 0;
        size_t peakFlows = 0;
        size_t flowLimit = 0;
        size_t accountShare = 0;
        uint64_t refusedAtAccountShare = 0;
    };

    // Called once, when a flow ends, by whoever waits for a place.
    using Waiter = std::function<void()>;

    FlowAdmission(size_t flowLimit, size_t accountShare, Logger logger);

    // A place under the bound, taken. At the bound: false, `atBound` runs
    // under the admission's lock (a caller keeps its connection aside there)
    // and `waiter` is kept for the next flow that ends.
    bool take(const std::function<void()>& atBound = {}, Waiter waiter = {});
    // A place under the account's share, taken; false (and said) at its share.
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
    Logger logger_;
    mutable std::mutex mutex_;
    size_t flows_ = 0;
    size_t peakFlows_ = 0;
    std::map<Account, size_t> accountFlows_;
    bool atLimit_ = false;  // said once until the flows fall well below
    std::vector<Waiter> waiters_;
    std::atomic<uint64_t> events_{0};
    std::atomic<uint64_t> refusedAtAccountShare_{0};
    // Refusals at an account's share repeat: said once per interval.
    LogRateLimiter shareLog_{LogRateLimiter::defaultInterval};
};

}  // namespace ferrow::platform
