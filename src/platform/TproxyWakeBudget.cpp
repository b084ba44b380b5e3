/*
 * Counts what each account spends per interval and parks further wakes in a first-in, first-out
 * queue. Take, charge, takeUnits and defer lock one mutex and first bring the account's allowance
 * up to the current interval. A deferred wake travels with a Turn, whose end lowers the in-flight
 * count and releases the next waiting one, so the queue drives itself without a timer. Each live
 * Turn shares ownership of the state, which therefore outlives the budget object while turns
 * remain.
 */
#include "platform/TproxyWakeBudget.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ferrow::platform {

namespace {

// Accounts remembered without wakes waiting or under way, beyond which the idle ones are forgotten.
constexpr size_t idleAccountsKept = 1024;

}  // namespace

struct TproxyWakeBudget::State {
    using Work = std::function<void(Turn)>;

    struct Allowance {
        uint64_t interval = 0;
        size_t used = 0;
        size_t inFlight = 0;  // released wakes that have not run yet
        std::deque<Work> waiting;
    };

    // The lower bounds of one matter: perInterval and interval are used as divisors, and with
    // inFlight at zero a queued wake would not be released.
    State(size_t perInterval, std::chrono::milliseconds interval, size_t inFlight, Clock clock)
        : perInterval(std::max<size_t>(1, perInterval)),
          interval(std::max(interval, std::chrono::milliseconds(1))),
          inFlight(std::max<size_t>(1, inFlight)),
          clock(std::move(clock)) {}

    uint64_t currentInterval() const {
        const auto now = clock().time_since_epoch();
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() /
                                     interval.count());
    }

    // An overrun is carried into the intervals that follow, at most an interval's worth.
    void renew(Allowance& allowance, uint64_t now) const {
        // With perInterval 100 and 250 units used, one interval later 150 remain, cut to 100; one
        // more brings 0. The division is tested first, so the product cannot exceed what was used
        // and the unsigned subtraction cannot wrap.
        if (allowance.interval == now) return;
        const uint64_t passed = now > allowance.interval ? now - allowance.interval : 1;
        allowance.used =
            passed > allowance.used / perInterval ? 0 : std::min(allowance.used - passed * perInterval, perInterval);
        allowance.interval = now;
    }

    // The account's allowance in the current interval.
    Allowance& allowanceOf(Account account, uint64_t now) {
        // The sweep runs before the lookup, so the reference returned stays valid. An entry with
        // an overrun is kept, since forgetting it would cancel the debt; the entries erased would
        // renew to zero anyway.
        if (accounts.size() > idleAccountsKept) {
            std::erase_if(accounts, [&](const auto& entry) {
                const Allowance& a = entry.second;
                return a.waiting.empty() && a.inFlight == 0 && a.interval != now && a.used <= perInterval;
            });
        }
        Allowance& allowance = accounts[account];
        renew(allowance, now);
        return allowance;
    }

    // Takes out of the queue what may go now: as many as leave at most
    // `inFlight` of the account's wakes released and not yet run.
    void release(Allowance& allowance, std::vector<Work>& out) {
        // The allowance is not consulted here, only the in-flight limit: queued wakes go on even
        // past perInterval, and each still costs its unit.
        while (!allowance.waiting.empty() && allowance.inFlight < inFlight) {
            out.push_back(std::move(allowance.waiting.front()));
            allowance.waiting.pop_front();
            ++allowance.inFlight;
            ++allowance.used;
        }
    }

    const size_t perInterval;
    const std::chrono::milliseconds interval;
    const size_t inFlight;
    const Clock clock;
    std::mutex mutex;
    std::unordered_map<Account, Allowance> accounts;
    bool stopped = false;
    std::atomic<uint64_t> deferred{0};
};

TproxyWakeBudget::Turn& TproxyWakeBudget::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        // The place held so far is given back first; overwriting it would leave the account's
        // in-flight count too high for good.
        end();
        state_ = std::move(other.state_);
        account_ = other.account_;
    }
    return *this;
}

TproxyWakeBudget::Turn::~Turn() { end(); }

void TproxyWakeBudget::Turn::end() {
    // Emptying the member makes a second call do nothing, and the local copy keeps the mutex alive
    // until after it is unlocked.
    auto state = std::move(state_);
    if (!state) return;
    std::vector<State::Work> released;
    {
        std::lock_guard lock(state->mutex);
        if (state->stopped) return;
        const auto it = state->accounts.find(account_);
        if (it == state->accounts.end()) return;
        auto& allowance = it->second;
        if (allowance.inFlight > 0) --allowance.inFlight;
        state->renew(allowance, state->currentInterval());
        state->release(allowance, released);
    }
    // Called without the mutex, because a work that drops its turn at once comes back into end(),
    // which locks it again.
    for (auto& work : released) work(Turn(state, account_));
}

TproxyWakeBudget::TproxyWakeBudget(size_t perInterval, std::chrono::milliseconds interval, size_t inFlight,
                                   Clock clock)
    : state_(std::make_shared<State>(perInterval, interval, inFlight, std::move(clock))) {}

TproxyWakeBudget::~TproxyWakeBudget() { stop(); }

bool TproxyWakeBudget::take(Account account) {
    auto& state = *state_;
    const uint64_t now = state.currentInterval();
    std::lock_guard lock(state.mutex);
    if (state.stopped) return true;
    auto& allowance = state.allowanceOf(account, now);
    // Wakes that wait go first.
    if (!allowance.waiting.empty() || allowance.used >= state.perInterval) return false;
    ++allowance.used;
    return true;
}

void TproxyWakeBudget::charge(Account account, size_t units) {
    auto& state = *state_;
    const uint64_t now = state.currentInterval();
    std::lock_guard lock(state.mutex);
    if (state.stopped) return;
    state.allowanceOf(account, now).used += units;
}

bool TproxyWakeBudget::takeUnits(Account account, size_t units) {
    auto& state = *state_;
    const uint64_t now = state.currentInterval();
    std::lock_guard lock(state.mutex);
    if (state.stopped) return true;
    auto& allowance = state.allowanceOf(account, now);
    // With perInterval 100 and 90 used, 10 units fit and 11 are refused with nothing counted.
    if (allowance.used + units > state.perInterval) return false;
    allowance.used += units;
    return true;
}

void TproxyWakeBudget::defer(Account account, std::function<void(Turn)> work) {
    auto& state = *state_;
    const uint64_t now = state.currentInterval();
    std::vector<State::Work> released;
    {
        std::lock_guard lock(state.mutex);
        if (state.stopped) return;
        auto& allowance = state.allowanceOf(account, now);
        allowance.waiting.push_back(std::move(work));
        ++state.deferred;
        // With a place free, the work is called before defer returns.
        state.release(allowance, released);
    }
    for (auto& go : released) go(Turn(state_, account));
}

void TproxyWakeBudget::stop() {
    // Declared outside the locked scope so that the waiting works, and whatever they own, are
    // destroyed after the mutex is released.
    std::unordered_map<Account, State::Allowance> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
        dropped.swap(state_->accounts);
    }
}

uint64_t TproxyWakeBudget::deferred() const { return state_->deferred.load(); }

}  // namespace ferrow::platform
