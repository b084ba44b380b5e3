#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/FlowSource.h"
#include "platform/Logger.h"
#include "platform/TproxyRules.h"

namespace ferrow::platform {

// A FlowSource over Linux TPROXY: transparent listeners (IP_TRANSPARENT) on
// 127.0.0.1 and ::1 receive the flows that the TproxyRules divert; the local
// address of an accepted connection (or the original destination of a
// datagram) is where the application connected to. For TCP the host name is
// read from a bounded peek at the client's first bytes (TLS server name or
// HTTP Host header); the owning application is found through sock_diag and
// /proc. A declined flow is relayed to its destination in both directions,
// the peeked bytes included; a claimed flow belongs to the handler.
//
// Every flow (a TCP connection or a UDP session) holds up to two descriptors,
// so the flows carried at once are bounded: at the bound, new connections
// wait in the listen backlog until a flow ends, and datagrams that would open
// a new UDP session are dropped. When accepting fails for want of
// descriptors, accepting waits acceptRetryDelay between attempts.
class TproxyFlowSource : public FlowSource {
public:
    // Descriptors kept aside from flows for everything else the process opens
    // (listeners, logs, databases, /proc and netlink look-ups, child processes).
    static constexpr size_t reservedDescriptors = 256;

    struct Options {
        uint16_t port = 15380;  // 0: any free port (the rules then use it)
        bool installRules = true;
        TproxyRules::Options rules;  // its port is set from the listeners
        std::chrono::milliseconds peekTimeout{1000};
        size_t peekLimit = 4096;
        std::chrono::milliseconds connectTimeout{30000};
        std::chrono::seconds udpIdleTimeout{60};
        int threads = 2;
        // Flows carried at once; lowered at start to what the descriptor
        // limit (RLIMIT_NOFILE) leaves beside reservedDescriptors, two each.
        size_t maxFlows = 8192;
        std::chrono::milliseconds acceptRetryDelay{100};
    };

    struct Statistics {
        size_t flows = 0;      // carried now
        size_t peakFlows = 0;  // the most carried at once
        size_t flowLimit = 0;  // the bound in force
        uint64_t acceptFailures = 0;
        uint64_t datagramsDroppedAtLimit = 0;
    };

    TproxyFlowSource(Options options, Logger logger);
    ~TproxyFlowSource() override;
    TproxyFlowSource(const TproxyFlowSource&) = delete;
    TproxyFlowSource& operator=(const TproxyFlowSource&) = delete;

    // Binds the listeners, installs the rules (unless told not to) and starts
    // accepting. Throws FlowSourceError; nothing stays installed then.
    void start(Handler handler) override;
    // Removes the rules, closes the listeners and every carried flow.
    void stop() override;

    // The port the listeners are bound to (after start).
    uint16_t port() const;
    Statistics statistics() const;
    // The bound on flows that a descriptor limit leaves room for.
    static size_t flowLimitFor(size_t maxFlows, uint64_t descriptorLimit);

    struct Impl;

private:
    Options options_;
    Logger logger_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace ferrow::platform
