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

void TproxyRelayTurns::run() {
    scheduled_ = false;
    for (size_t i = 0; i < wakesPerRun && !stopped_ && !order_.empty(); ++i) {
        const Place place = *order_.begin();
        order_.erase(order_.begin());
        level_ = place.tally;
        Wake wake;
        {
            auto& queue = queues_[place.account];
            wake = std::move(queue.front());
            queue.pop_front();
            --waiting_;
        }
        running_ = place.account;
        const size_t cost = std::max<size_t>(1, wake());
        wake = nullptr;
        running_.reset();
        if (stopped_) return;
        // The wake may have queued others meanwhile: looked up anew.
        uint64_t& tally = tallies_[place.account];
        tally = std::max(tally, place.tally) + cost;
        auto it = queues_.find(place.account);
        if (it != queues_.end() && !it->second.empty()) {
            order_.insert(Place{tally, arrivals_++, place.account});
        } else if (it != queues_.end()) {
            queues_.erase(it);
        }
    }
    if (tallies_.size() > talliesKept) {
        std::erase_if(tallies_, [&](const auto& entry) {
            return entry.second <= level_ && queues_.find(entry.first) == queues_.end();
        });
    }
    schedule();
}

}  // namespace ferrow::platform
