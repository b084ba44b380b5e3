/*
 * Counts the flows being carried and decides whether another may start, first against the bound on
 * all flows, then against the rules for its account. A flow calls take, then takeAccountPlace, and
 * while its first bytes are incomplete it also holds an unfinished place, which has to be given
 * back separately. release undoes the first two and hands back the waiters for the caller to run.
 * One mutex guards the counts, and refusals are logged after it is unlocked.
 */
#include "platform/FlowAdmission.h"

#include <algorithm>
#include <string>

namespace ferrow::platform {

// The floors of 1 keep small bounds usable, while the reserve may be 0. A bound of 1024 gives
// unknown accounts 32 flows, a reserve of 128 and 8 newcomer places.
FlowAdmission::FlowAdmission(size_t flowLimit, size_t accountShare, Logger logger)
    : flowLimit_(flowLimit),
      accountShare_(accountShare),
      unknownShare_(std::max<size_t>(1, flowLimit / unknownShareDivisor)),
      reserve_(flowLimit / reserveDivisor),
      newcomerPlaces_(std::max<size_t>(1, flowLimit / reserveDivisor / newcomerDivisor)),
      unfinishedShare_(std::max<size_t>(1, accountShare / unfinishedDivisor)),
      unknownUnfinishedShare_(std::max<size_t>(1, unknownShare_ / unfinishedDivisor)),
      logger_(std::move(logger)) {}

// A maximum of 0 selects the default part, so a bound of 1000 gives 500. The inner max keeps the
// clamp's upper end at 1 or more even for a bound of 0.
size_t FlowAdmission::accountShareFor(size_t flowLimit, size_t maxFlowsPerAccount) {
    const size_t share = maxFlowsPerAccount > 0 ? maxFlowsPerAccount : flowLimit / accountShareDivisor;
    return std::clamp<size_t>(share, 1, std::max<size_t>(1, flowLimit));
}

bool FlowAdmission::take(const std::function<void()>& atBound, Waiter waiter) {
    bool log = false;
    {
        std::lock_guard lock(mutex_);
        if (flows_ < flowLimit_) {
            peakFlows_ = std::max(peakFlows_, ++flows_);
            ++events_;
            return true;
        }
        log = !atLimit_;
        atLimit_ = true;
        // Still under the lock, so no release can fall between the refusal and the waiter being
        // stored. The callback must not call back into this object, as the mutex is not recursive.
        if (atBound) atBound();
        if (waiter) waiters_.push_back(std::move(waiter));
    }
    if (log) logLimit();
    return false;
}

void FlowAdmission::logLimit() {
    logger_.warning("At the limit of %zu flows: new connections wait and new UDP flows are dropped", flowLimit_);
}

// Moves one account from the group carrying `before` flows to the group carrying `after`; 0 means
// it had none or has none left. Emptied groups are erased so that the last key is the greediest
// account's count.
void FlowAdmission::countCarried(size_t before, size_t after) {
    if (before > 0) {
        auto it = carriedCounts_.find(before);
        if (it != carriedCounts_.end() && --it->second == 0) carriedCounts_.erase(it);
    }
    if (after > 0) ++carriedCounts_[after];
    if (before == 0 && after > 0) ++accountsCarrying_;
    if (before > 0 && after == 0 && accountsCarrying_ > 0) --accountsCarrying_;
}

bool FlowAdmission::takeAccountPlace(Account account) {
    enum class Refusal { share, reserve } refusal = Refusal::share;
    size_t limit = 0;
    {
        std::lock_guard lock(mutex_);
        size_t& carried = accountFlows_[account];
        limit = account == unknownAccount ? unknownShare_ : accountShare_;
        // The flows of the others (this one already counts in flows_), root's aside.
        const size_t others = flows_ > rootFlows_ + 1 ? flows_ - 1 - rootFlows_ : 0;
        // Root may always use the reserve and unknown accounts never.
        bool mayUseReserve = account == 0 || (account != unknownAccount && carried < newcomerPlaces_);
        if (!mayUseReserve && account != unknownAccount && !carriedCounts_.empty()) {
            // Beside an account that carries more than an even part of the bound, one under it.
            const size_t even = flowLimit_ / std::max<size_t>(1, accountsCarrying_);
            // With a bound of 1024 and three accounts carrying flows, the even part is 341: beside
            // one with 500, an account with 100 may enter the reserve.
            mayUseReserve = carriedCounts_.rbegin()->first > even && carried < even;
        }
        // Tested before the reserve, so root too is held to its share.
        if (carried >= limit) {
            refusal = Refusal::share;
        } else if (!mayUseReserve && others >= flowLimit_ - reserve_) {
            refusal = Refusal::reserve;
            limit = flowLimit_ - reserve_;
        } else {
            if (account != unknownAccount && account != 0) countCarried(carried, carried + 1);
            ++carried;
            if (account == 0) ++rootFlows_;
            return true;
        }
        // Drops the zero entry the lookup above created, so refused accounts leave nothing behind.
        if (carried == 0) accountFlows_.erase(account);
    }
    ++refusedAtAccountShare_;
    if (refusal == Refusal::share) {
        logRefusal("share", account,
                   (account == unknownAccount ? std::string("Flows of unknown accounts are at their share of ")
                                              : "uid " + std::to_string(account) + " is at its share of ") +
                       std::to_string(limit) + " flows: new connections are reset and new UDP flows dropped");
    } else {
        logRefusal("reserve", account,
                   "The accounts' flows are at " + std::to_string(limit) + " of the bound's " +
                       std::to_string(flowLimit_) +
                       " (the rest is kept for root, new accounts and those under an even part): uid " +
                       std::to_string(account) + " is refused: new connections are reset and new UDP flows dropped");
    }
    return false;
}

// The limit is at least 1, so a newly created entry is always raised and no zero entry stays.
bool FlowAdmission::takeUnfinishedPlace(Account account) {
    const size_t limit = account == unknownAccount ? unknownUnfinishedShare_ : unfinishedShare_;
    {
        std::lock_guard lock(mutex_);
        size_t& unfinished = unfinishedFlows_[account];
        if (unfinished < limit) {
            ++unfinished;
            return true;
        }
    }
    ++refusedUnfinished_;
    logRefusal("unfinished", account,
               (account == unknownAccount ? std::string("Flows of unknown accounts have ")
                                          : "uid " + std::to_string(account) + " has ") +
                   std::to_string(limit) +
                   " flows whose first bytes are unfinished: further ones are reset");
    return false;
}

void FlowAdmission::releaseUnfinishedPlace(Account account) {
    std::lock_guard lock(mutex_);
    auto it = unfinishedFlows_.find(account);
    if (it != unfinishedFlows_.end() && --it->second == 0) unfinishedFlows_.erase(it);
}

void FlowAdmission::logRefusal(const std::string& kind, Account account, std::string line) {
    const std::string key = kind + " " + std::to_string(account);
    if (auto admitted = refusalLog_.admit(key, line)) logger_.write(LogLevel::warning, std::move(*admitted), key);
}

// Pass the account only if takeAccountPlace succeeded; otherwise a place it still uses would be
// given back.
std::vector<FlowAdmission::Waiter> FlowAdmission::release(std::optional<Account> account) {
    std::vector<Waiter> waking;
    std::lock_guard lock(mutex_);
    if (flows_ > 0) --flows_;
    ++events_;
    if (account) {
        auto it = accountFlows_.find(*account);
        if (it != accountFlows_.end()) {
            if (*account != unknownAccount && *account != 0) countCarried(it->second, it->second - 1);
            if (--it->second == 0) accountFlows_.erase(it);
        }
        if (*account == 0 && rootFlows_ > 0) --rootFlows_;
    }
    // The limit warning is re-armed only at three quarters of the bound, so flows hovering at it
    // don't repeat the line.
    if (flows_ <= flowLimit_ - flowLimit_ / 4) atLimit_ = false;
    // Every waiter is woken for one freed place, so each must call take again and may be refused.
    waking.swap(waiters_);
    return waking;
}

FlowAdmission::Statistics FlowAdmission::statistics() const {
    Statistics s;
    {
        std::lock_guard lock(mutex_);
        s.flows = flows_;
        s.peakFlows = peakFlows_;
    }
    s.flowLimit = flowLimit_;
    s.accountShare = accountShare_;
    s.unknownShare = unknownShare_;
    s.reserve = reserve_;
    s.unfinishedShare = unfinishedShare_;
    s.refusedAtAccountShare = refusedAtAccountShare_.load();
    s.refusedUnfinished = refusedUnfinished_.load();
    return s;
}

}  // namespace ferrow::platform
