#include "platform/FlowAdmission.h"

#include <algorithm>
#include <string>

namespace ferrow::platform {

FlowAdmission::FlowAdmission(size_t flowLimit, size_t accountShare, Logger logger)
    : flowLimit_(flowLimit),
      accountShare_(accountShare),
      unknownShare_(std::max<size_t>(1, flowLimit / unknownShareDivisor)),
      reserve_(flowLimit / reserveDivisor),
      newcomerPlaces_(std::max<size_t>(1, flowLimit / reserveDivisor / newcomerDivisor)),
      logger_(std::move(logger)) {}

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
        if (atBound) atBound();
        if (waiter) waiters_.push_back(std::move(waiter));
    }
    if (log) logLimit();
    return false;
}

void FlowAdmission::logLimit() {
    logger_.warning("At the limit of %zu flows: new connections wait and new UDP flows are dropped", flowLimit_);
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
        const bool mayUseReserve = account == 0 || (account != unknownAccount && carried < newcomerPlaces_);
        if (carried >= limit) {
            refusal = Refusal::share;
        } else if (!mayUseReserve && others >= flowLimit_ - reserve_) {
            refusal = Refusal::reserve;
            limit = flowLimit_ - reserve_;
        } else {
            ++carried;
            if (account == 0) ++rootFlows_;
            return true;
        }
        if (carried == 0) accountFlows_.erase(account);
    }
    ++refusedAtAccountShare_;
    const std::string line =
        refusal == Refusal::share
            ? (account == unknownAccount ? std::string("Flows of unknown accounts are at their share of ")
                                         : "uid " + std::to_string(account) + " is at its share of ") +
                  std::to_string(limit) + " flows"
            : "The accounts' flows are at " + std::to_string(limit) + " of the bound's " + std::to_string(flowLimit_) +
                  " (the rest is kept for root and new accounts): uid " + std::to_string(account) + " is refused";
    const std::string kind = refusal == Refusal::share ? "share " + std::to_string(account) : "reserve";
    if (auto admitted = shareLog_.admit(kind, line + ": new connections are reset and new UDP flows dropped")) {
        logger_.write(LogLevel::warning, std::move(*admitted));
    }
    return false;
}

std::vector<FlowAdmission::Waiter> FlowAdmission::release(std::optional<Account> account) {
    std::vector<Waiter> waking;
    std::lock_guard lock(mutex_);
    if (flows_ > 0) --flows_;
    ++events_;
    if (account) {
        auto it = accountFlows_.find(*account);
        if (it != accountFlows_.end() && --it->second == 0) accountFlows_.erase(it);
        if (*account == 0 && rootFlows_ > 0) --rootFlows_;
    }
    if (flows_ <= flowLimit_ - flowLimit_ / 4) atLimit_ = false;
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
    s.refusedAtAccountShare = refusedAtAccountShare_.load();
    return s;
}

}  // namespace ferrow::platform
