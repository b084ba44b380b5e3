#pragma once

// The shared state of a TproxyFlowSource: its context and threads, its
// listeners, the owner look-ups and the admission of flows. The TCP
// connections, UDP listeners and sessions hold it.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/AllocatorTrimmer.h"
#include "platform/FlowAdmission.h"
#include "platform/LogRateLimiter.h"
#include "platform/ProcessIdentityLookup.h"
#include "platform/RoundRobinQueue.h"
#include "platform/SubordinateIds.h"
#include "platform/TproxyConnector.h"
#include "platform/TproxyFlowSource.h"
#include "platform/TproxySockets.h"
#include "platform/TproxyUdpDrops.h"
#include "platform/TproxyWakeBudget.h"

namespace ferrow::platform {

class TproxyTcpConnection;
class TproxyUdpListener;

struct TproxyFlowSource::Impl : std::enable_shared_from_this<Impl> {
    using Account = FlowAdmission::Account;

    // A TCP listener, the timer of its accept loop's pauses and the
    // connection it accepted that waits for a place under the flow bound
    // (guarded by `mutex`); its accept loop waits meanwhile.
    struct TcpListener {
        explicit TcpListener(boost::asio::io_context& io) : acceptor(io), retry(io) {}
        tproxy::tcp::acceptor acceptor;
        boost::asio::steady_timer retry;
        std::mutex mutex;
        std::optional<tproxy::tcp::socket> parked;
    };

    // A taken place under the flow bound (and its account's share), and for
    // a while one among the account's unfinished flows, given back when
    // released or destroyed.
    class FlowSlot {
    public:
        FlowSlot(std::shared_ptr<Impl> impl, Account account) : impl_(std::move(impl)), account_(account) {}
        FlowSlot(FlowSlot&& other) noexcept
            : impl_(std::move(other.impl_)), account_(other.account_), unfinished_(std::exchange(other.unfinished_, false)) {}
        FlowSlot& operator=(FlowSlot&& other) noexcept {
            if (this != &other) {
                release();
                impl_ = std::move(other.impl_);
                account_ = other.account_;
                unfinished_ = std::exchange(other.unfinished_, false);
            }
            return *this;
        }
        FlowSlot(const FlowSlot&) = delete;
        FlowSlot& operator=(const FlowSlot&) = delete;
        ~FlowSlot() { release(); }

        Account account() const { return account_; }
        // A place among the account's unfinished flows; false when it has them all.
        bool takeUnfinished() {
            if (!unfinished_ && impl_) unfinished_ = impl_->admission.takeUnfinishedPlace(account_);
            return unfinished_;
        }
        void finished() {
            if (std::exchange(unfinished_, false) && impl_) impl_->admission.releaseUnfinishedPlace(account_);
        }
        void release() {
            finished();
            if (auto impl = std::move(impl_)) impl->releaseFlow(account_);
        }

    private:
        std::shared_ptr<Impl> impl_;
        Account account_;
        bool unfinished_ = false;
    };

    // Session sockets given a large receive buffer (for bulk transfers that
    // meet a wait): at most perAccount an account and `limit` in all, so
    // that nobody's sockets hold much of the memory the system keeps for
    // everyone's datagrams, and what the filter relays for an account after
    // its threads waited for a CPU does not grow with its number of sockets.
    struct LargeBuffers {
        static constexpr size_t perAccount = 2;
        std::mutex mutex;
        std::unordered_map<Account, size_t> byAccount;
        size_t total = 0;
        size_t limit = 0;

        bool take(Account account) {
            std::lock_guard lock(mutex);
            auto& held = byAccount[account];
            if (held >= perAccount || total >= limit) {
                if (held == 0) byAccount.erase(account);
                return false;
            }
            ++held;
            ++total;
            return true;
        }
        void give(Account account) {
            std::lock_guard lock(mutex);
            const auto it = byAccount.find(account);
            if (it == byAccount.end()) return;
            if (--it->second == 0) byAccount.erase(it);
            --total;
        }
    };

    // Memory given back after a burst: at least burstFlowEvents flows opened
    // or ended, then a second with fewer than quietFlowEvents; again each
    // quiet second of the minute after it.
    static constexpr uint64_t burstFlowEvents = 1024;
    static constexpr uint64_t quietFlowEvents = 64;
    static constexpr int trimSecondsAfterBurst = 60;

    Impl(Options o, Logger l, size_t flowLimit, size_t accountShare)
        : options(std::move(o)),
          logger(std::move(l)),
          subordinateIds(options.subordinateIds),
          admission(flowLimit, accountShare, logger),
          trimmer(burstFlowEvents, quietFlowEvents, trimSecondsAfterBurst) {}

    Options options;
    Logger logger;
    Handler handler;
    OwnerClaim ownerClaim;
    boost::asio::io_context io;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<TcpListener>> listeners;
    std::vector<std::shared_ptr<TproxyUdpListener>> udpListeners;
    // The flow source's own sockets are never the ones looked up.
    ProcessIdentityLookup identities{"/proc", ::getpid()};
    // Owners are looked up here, the accounts taking turns.
    RoundRobinQueue lookups{"flow-owners"};
    // Destinations are connected here, the accounts taking turns.
    TproxyConnector connector{options.rules.proxyMark, logger};
    LargeBuffers largeBuffers;
    // How each account's flows share the threads: as many of a busy
    // account's wakes under way as there are threads.
    TproxyWakeBudget wakes{options.wakesPerInterval, options.wakeInterval,
                           static_cast<size_t>(std::max(1, options.threads))};
    std::unique_ptr<TproxyRules> rules;
    uint16_t boundPort = 0;
    std::atomic<bool> running{false};

    std::mutex liveMutex;
    std::list<std::weak_ptr<TproxyTcpConnection>> liveConnections;

    SubordinateIds subordinateIds;
    // Flows carried at once, against the bound and the accounts' share.
    FlowAdmission admission;
    std::atomic<uint64_t> resetClosed{0};
    std::atomic<uint64_t> droppedClosed{0};
    std::atomic<uint64_t> endedClosed{0};
    std::atomic<uint64_t> bytesPeeked{0};
    std::atomic<uint64_t> firstBytesWakes{0};
    // Said once per interval: connections reset and datagrams dropped as their client had closed them.
    LogRateLimiter closedLog{LogRateLimiter::defaultInterval};
    std::atomic<uint64_t> acceptFailures{0};
    std::atomic<uint64_t> datagramsDroppedAtLimit{0};
    std::atomic<uint64_t> datagramsDroppedOverBudget{0};
    // Every datagram dropped, by reason, said as a warning.
    TproxyUdpDrops udpDrops{logger};
    // Accept failures repeat while descriptors are short: logged once per interval.
    LogRateLimiter acceptLog{LogRateLimiter::defaultInterval};

    // Flows opened and ended, for giving memory back after a burst.
    AllocatorTrimmer trimmer;
    std::optional<boost::asio::steady_timer> trimTimer;

    void openListeners();
    // Waits until connections are there, then accepts them.
    void accept(TcpListener& listener);
    void acceptSome(TcpListener& listener);
    void acceptFailed(TcpListener& listener, const boost::system::error_code& ec);
    // A new connection becomes a flow, or is parked until a flow ends (then
    // false: accepting waits for its place), or is refused when its account
    // is at its share. Its accepting is charged to its account.
    bool admit(TcpListener& listener, tproxy::tcp::socket socket);
    void resume(TcpListener& listener);
    // A flow's place under the bound, given back (and its account's).
    void releaseFlow(std::optional<Account> account);
    // The account a socket counts for: its creator's, or the one whose
    // subordinate uid that is; unknownAccount without a socket.
    Account accountOf(const std::optional<ProcessIdentityLookup::SocketInfo>& socket);
    // A connection whose client had closed its socket when it was admitted was reset.
    void noteResetClosed();
    // A datagram whose socket was closed when it was admitted was dropped.
    void noteDroppedClosed();
    void track(const std::shared_ptr<TproxyTcpConnection>& connection);
    bool offer(const std::shared_ptr<Flow>& flow);
    // Said at the debug level: where a flow goes, its owner (or that none is
    // known) and whether the handler claimed it or it is relayed.
    void logDecision(const char* protocol, const std::string& destination, const std::optional<std::string>& host,
                     const std::string& identity, bool claimed);
    void scheduleTrim();
    void closeEverything();
    // Closes everything and runs what is left in the queue, so that no
    // handler keeps the implementation alive. No worker thread may run.
    void shutdown();
};

}  // namespace ferrow::platform
