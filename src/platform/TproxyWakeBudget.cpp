#include "platform/TproxyWakeBudget.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ferrow::platform {

namespace {

// Accounts remembered without waiting wakes, beyond which the idle ones are forgotten.
constexpr size_t idleAccountsKept = 1024;

}  // namespace

TproxyWakeBudget::TproxyWakeBudget(boost::asio::io_context& io, size_t perInterval, std::chrono::milliseconds interval,
                                   Clock clock)
    : perInterval_(std::max<size_t>(1, perInterval)),
      interval_(std::max(interval, std::chrono::milliseconds(1))),
      clock_(std::move(clock)),
      timer_(io) {}

TproxyWakeBudget::~TproxyWakeBudget() { stop(); }

uint64_t TproxyWakeBudget::currentInterval() const {
    const auto now = clock_().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() / interval_.count());
}

void TproxyWakeBudget::renew(Allowance& allowance, uint64_t interval) const {
    if (allowance.interval == interval) return;
    // An overrun is paid off in the intervals that follow.
    const uint64_t passed = interval > allowance.interval ? interval - allowance.interval : 1;
    allowance.used = passed > allowance.used / perInterval_ ? 0 : allowance.used - static_cast<size_t>(passed * perInterval_);
    allowance.interval = interval;
}

TproxyWakeBudget::Allowance& TproxyWakeBudget::allowanceOf(Account account, uint64_t interval) {
    if (accounts_.size() > idleAccountsKept) {
        std::erase_if(accounts_, [&](const auto& entry) {
            return entry.second.waiting.empty() && entry.second.interval != interval && entry.second.used <= perInterval_;
        });
    }
    Allowance& allowance = accounts_[account];
    renew(allowance, interval);
    return allowance;
}

bool TproxyWakeBudget::take(Account account) {
    const uint64_t interval = currentInterval();
    std::lock_guard lock(mutex_);
    if (stopped_) return true;
    Allowance& allowance = allowanceOf(account, interval);
    // Wakes that wait go first.
    if (!allowance.waiting.empty() || allowance.used >= perInterval_) return false;
    ++allowance.used;
    return true;
}

void TproxyWakeBudget::charge(Account account, size_t units) {
    const uint64_t interval = currentInterval();
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    Allowance& allowance = allowanceOf(account, interval);
    allowance.used += units;
    allowance.wakeCost = std::max<size_t>(1, (allowance.wakeCost * 7 + units + 1) / 8);
}

bool TproxyWakeBudget::takeUnits(Account account, size_t units) {
    const uint64_t interval = currentInterval();
    std::lock_guard lock(mutex_);
    if (stopped_) return true;
    Allowance& allowance = allowanceOf(account, interval);
    if (allowance.used + units > perInterval_) return false;
    allowance.used += units;
    return true;
}

void TproxyWakeBudget::defer(Account account, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    accounts_[account].waiting.push_back(std::move(work));
    ++deferred_;
    arm();
}

void TproxyWakeBudget::arm() {
    if (armed_) return;
    armed_ = true;
    timer_.expires_after(interval_);
    timer_.async_wait([this](const boost::system::error_code& ec) {
        if (!ec) tick();
    });
}

void TproxyWakeBudget::tick() {
    std::vector<std::function<void()>> running;
    {
        std::lock_guard lock(mutex_);
        armed_ = false;
        if (stopped_) return;
        const uint64_t interval = currentInterval();
        bool waiting = false;
        for (auto& [account, allowance] : accounts_) {
            renew(allowance, interval);
            // As many as the allowance holds at what its wakes cost of late:
            // their reads and sends are charged once they have run.
            size_t projected = allowance.used;
            while (!allowance.waiting.empty() && projected < perInterval_) {
                running.push_back(std::move(allowance.waiting.front()));
                allowance.waiting.pop_front();
                ++allowance.used;
                projected += allowance.wakeCost;
            }
            waiting = waiting || !allowance.waiting.empty();
        }
        if (waiting) arm();
    }
    for (auto& work : running) work();
}

void TproxyWakeBudget::stop() {
    std::unordered_map<Account, Allowance> dropped;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        dropped.swap(accounts_);
        boost::system::error_code ignored;
        timer_.cancel(ignored);
    }
}

}  // namespace ferrow::platform
