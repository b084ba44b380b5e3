#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/LogRateLimiter.h"
#include "platform/Logger.h"

namespace ferrow::platform {

// The datagrams a TproxyFlowSource drops, counted by reason and said as a
// warning with the account and the count so far, each reason and account at
// most once per interval. Safe from any thread.
class TproxyUdpDrops {
public:
    using Account = uint32_t;
    enum class Reason : size_t {
        atBound,        // a new flow beyond the flow bound or its account's share (or refused a moment ago)
        overAllowance,  // through the shared socket while its account is past its allowance of the threads
        clientClosed,   // its client's socket was closed before the flow could be relayed
        heldBeyond,     // more than a session holds while its flow is decided
        relayFailed,    // its session's destination could not be reached
        sendRejected,   // a socket refused to send it on (full, or an error)
        noDestination,  // the system gave no original destination with it
        sharedFull,     // the socket that new flows share was full (the system dropped it there)
    };
    static constexpr size_t reasons = 8;

    TproxyUdpDrops(Logger logger, std::chrono::milliseconds interval = LogRateLimiter::defaultInterval);

    void note(Reason reason, Account account, uint64_t datagrams = 1);
    uint64_t count(Reason reason) const { return counts_[static_cast<size_t>(reason)].load(); }
    uint64_t total() const;

    static const char* describe(Reason reason);

private:
    Logger logger_;
    LogRateLimiter log_;
    std::array<std::atomic<uint64_t>, reasons> counts_{};
};

}  // namespace ferrow::platform
