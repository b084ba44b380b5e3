/*
 * Counts dropped datagrams per reason and turns each drop into at most a rate-limited warning. The
 * count is raised before the limiter is asked, so drops whose warning is held back still show in
 * the next one.
 */
#include "platform/TproxyUdpDrops.h"

#include <string>
#include <utility>

namespace ferrow::platform {

TproxyUdpDrops::TproxyUdpDrops(Logger logger, std::chrono::milliseconds interval)
    : logger_(std::move(logger)), log_(interval) {}

const char* TproxyUdpDrops::describe(Reason reason) {
    switch (reason) {
        case Reason::atBound:
            return "new flows beyond the flow bound or the account's share";
        case Reason::overAllowance:
            return "past the account's allowance of the threads, through the shared socket";
        case Reason::clientClosed:
            return "their client's socket closed before they were relayed";
        case Reason::heldBeyond:
            return "beyond what a flow holds while it is decided";
        case Reason::relayFailed:
            return "their destination could not be reached";
        case Reason::sendRejected:
            return "a socket refused to send them on";
        case Reason::noDestination:
            return "no original destination came with them";
        case Reason::sharedFull:
            return "the socket new flows share was full";
    }
    // Reached only by a value outside the enumerators.
    return "unknown";
}

void TproxyUdpDrops::note(Reason reason, Account account, uint64_t datagrams) {
    // Callers pass computed counts that may be zero, as the listener's sweep does when nothing new
    // was dropped.
    if (datagrams == 0) return;
    // Takes the sum from the atomic addition itself, so concurrent callers each report their own
    // total: 5 plus 3 says 8.
    const uint64_t total = counts_[static_cast<size_t>(reason)] += datagrams;
    // Leaves the changing total out, else every key would be new to the limiter; heldBeyond for
    // account 1000 gives "udp-drop 3 1000".
    const std::string kind = "udp-drop " + std::to_string(static_cast<size_t>(reason)) + " " + std::to_string(account);
    const std::string whose = account == UINT32_MAX ? "an unknown account" : "uid " + std::to_string(account);
    if (auto line = log_.admit(kind, "UDP datagrams dropped (" + std::string(describe(reason)) + "): " +
                                         std::to_string(total) + " so far, the last of " + whose)) {
        logger_.write(LogLevel::warning, std::move(*line));
    }
}

uint64_t TproxyUdpDrops::total() const {
    uint64_t sum = 0;
    // Each load is atomic, the sum is not one snapshot.
    for (const auto& count : counts_) sum += count.load();
    return sum;
}

}  // namespace ferrow::platform
