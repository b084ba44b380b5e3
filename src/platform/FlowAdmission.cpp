#include "platform/FlowAdmission.h"

#include <algorithm>
#include <string>

namespace ferrow::platform {

FlowAdmission::FlowAdmission(size_t flowLimit, size_t accountShare, Logger logger)
    : flowLimit_(flowLimit), accountShare_(accountShare), logger_(std::move(logger)) {}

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
    {
        std::lock_guard lock(mutex_);
        size_t& carried = accountFlows_[account];
        if (carried < accountShare_) {
            ++carried;
            return true;
        }
    }
    ++refusedAtAccountShare_;
    const std::string who = account == unknownAccount ? std::string("an unknown account") : "uid " + std::to_string(account);
    if (auto line = shareLog_.admit(who + " is at its share of " + std::to_string(accountShare_) +
                                    " flows: its new connections are refused and its new UDP flows dropped")) {
        logger_.write(LogLevel::warning, std::move(*line));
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
    s.refusedAtAccountShare = refusedAtAccountShare_.load();
    return s;
}

}  // namespace ferrow::platform
