#include "platform/TproxyRelayTurns.h"

#include <algorithm>
#include <utility>

namespace ferrow::platform {

namespace {

// Tallies remembered for accounts without wakes waiting, beyond which those level with the others are forgotten.
constexpr size_t talliesKept = 1024;

}  // namespace

TproxyRelayTurns::TproxyRelayTurns(Post post) : post_(std::move(post)) {}

void TproxyRelayTurns::ready(Account account, Wake wake) {
    if (stopped_) return;
    auto& queue = queues_[account];
    if (queue.empty() && !running_) {
        uint64_t& tally = tallies_[account];
        tally = std::max(tally, level_);
        if (tally == level_ && (order_.empty() || tally < order_.begin()->tally)) {
            // Level with the last served and ahead of those waiting: it would
            // go first in the next run, so it runs now, sparing the strand a
            // round (and gaining no more than that wake on those whose wakes
            // have not reached the turns yet).
            const uint64_t start = tally;
            queues_.erase(account);
            runWake(account, start, std::move(wake));
            schedule();
            return;
        }
    }
    queue.push_back(std::move(wake));
    ++waiting_;
    // The account whose wake runs now takes its place once that has run.
    if (queue.size() == 1 && !(running_ && *running_ == account)) {
        uint64_t& tally = tallies_[account];
        tally = std::max(tally, level_);
        order_.insert(Place{tally, arrivals_++, account});
    }
    schedule();
}

void TproxyRelayTurns::stop() {
    stopped_ = true;
    order_.clear();
    // Destroyed outside the map: a wake's captures may end what holds this.
    auto queues = std::move(queues_);
    queues_.clear();
    waiting_ = 0;
}

void TproxyRelayTurns::schedule() {
    if (scheduled_ || stopped_ || order_.empty()) return;
    scheduled_ = true;
    post_([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->run();
    });
}

void TproxyRelayTurns::runWake(Account account, uint64_t start, Wake wake) {
    level_ = start;
    running_ = account;
    const size_t cost = std::max<size_t>(1, wake());
    wake = nullptr;
    running_.reset();
    if (stopped_) return;
    // The wake may have queued others meanwhile: looked up anew.
    uint64_t& tally = tallies_[account];
    tally = std::max(tally, start) + cost;
    auto it = queues_.find(account);
    if (it != queues_.end() && !it->second.empty()) {
        order_.insert(Place{tally, arrivals_++, account});
    } else if (it != queues_.end()) {
        queues_.erase(it);
    }
}

void TproxyRelayTurns::run() {
    scheduled_ = false;
    for (size_t i = 0; i < wakesPerRun && !stopped_ && !order_.empty(); ++i) {
        const Place place = *order_.begin();
        order_.erase(order_.begin());
        Wake wake;
        {
            auto& queue = queues_[place.account];
            wake = std::move(queue.front());
            queue.pop_front();
            --waiting_;
        }
        runWake(place.account, place.tally, std::move(wake));
    }
    if (tallies_.size() > talliesKept) {
        std::erase_if(tallies_, [&](const auto& entry) {
            return entry.second <= level_ && queues_.find(entry.first) == queues_.end();
        });
    }
    schedule();
}

}  // namespace ferrow::platform
