/*
 * Polls on one thread whether trust is on, and reports when it goes from on to off. start() and
 * stop() reach run() through stopping_ and wake_ under mutex_. stop() joins the thread, so it must
 * not be called from one of the callbacks.
 */
#include "daemon/TrustedNetworkMonitor.h"

namespace ferrow::daemon {

TrustedNetworkMonitor::TrustedNetworkMonitor(Options options, std::function<bool()> isTrusted,
                                             std::function<bool()> endIfLeft, std::function<void()> ended)
    : options_(options), isTrusted_(std::move(isTrusted)), endIfLeft_(std::move(endIfLeft)), ended_(std::move(ended)) {}

TrustedNetworkMonitor::~TrustedNetworkMonitor() { stop(); }

void TrustedNetworkMonitor::start() {
    if (thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { run(); });
}

void TrustedNetworkMonitor::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TrustedNetworkMonitor::run() {
    bool wasTrusted = false;
    for (bool first = true;; first = false) {
        if (!first) {
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, options_.interval, [this] { return stopping_; })) return;
        }
        bool trusted = isTrusted_();
        // At start too: a daemon that stopped while trusted may find the network left.
        const bool cleared = trusted && endIfLeft_();
        if (cleared) trusted = false;
        // A clear by endIfLeft_ counts even on the first pass, when wasTrusted is still false.
        // Without such a clear, passes that read true, true, false call ended_ once, on the third.
        if (cleared || (wasTrusted && !trusted)) ended_();
        wasTrusted = trusted;
    }
}

}  // namespace ferrow::daemon
