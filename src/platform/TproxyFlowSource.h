#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/FlowAdmission.h"
#include "platform/FlowSource.h"
#include "platform/Logger.h"
#include "platform/TproxyRules.h"

namespace ferrow::platform {

// A FlowSource over Linux TPROXY: transparent listeners (IP_TRANSPARENT) on
// 127.0.0.1 and ::1 receive the flows that the TproxyRules divert; the local
// address of an accepted connection (or the original destination of a
// datagram) is where the application connected to. For TCP the host name is
// read from the client's first bytes, at most a bound of them (TLS server
// name or HTTP request host), as they come: they are peeked at, and read and
// kept once the flow waits for more; a connection is woken when the bytes
// that can tell more are there or a few hundred more have come (or after a
// short delay), and only the new ones are parsed, so what an unfinished
// request costs grows with its bytes, not with the time it takes or the
// segments it is cut into; a relayed flow's small segments gather the same
// way. What each account's wakes of the shared threads cost (each wake, its
// reads and sends, its batches of datagrams, its connections' accepting and
// connecting) is counted per interval (TproxyWakeBudget): beyond its
// allowance an account's wakes take turns with the other busy accounts',
// a few at a time, so that an account alone gets what the threads can give
// and nobody's flows wait long behind another's. A
// client that has begun a hello or a request is given longer to finish it;
// one account's flows that have begun and not finished are bounded on their
// own, well below its share (FlowAdmission), further ones reset. A client that
// stays silent for earlyConnectDelay gets
// its destination connected meanwhile: when that server speaks first (SMTP,
// IMAP, FTP, MySQL...), the flow is offered at once without a name and the
// greeting relayed, instead of waiting out the peek. A server that closes or
// resets without a byte has not spoken: the client's name is still awaited
// within the peek's deadline, and a relayed flow then gets that close. A claimed flow's early
// connection is reset without a byte of the client's; a flow whose
// application alone has it claimed (setOwnerClaim) is offered instead of
// being connected early, so its destination never hears of it. The owning application
// is found through sock_diag and /proc on a thread of its own, the accounts
// (uids) taking turns, so one account's many sockets do not hold up the
// others' flows; destinations are connected on another (TproxyConnector), the
// same way. A declined flow is relayed to its destination in both
// directions, the peeked bytes included; a claimed flow belongs to the
// handler. A relayed flow holds buffers only while bytes pass.
//
// Every flow (a TCP connection or a UDP session) holds up to two descriptors,
// so the flows carried at once are bounded: at the bound, new connections
// wait in the listen backlog until a flow ends, and datagrams that would open
// a new UDP session are dropped. One account (the uid that created the
// client's socket, or the account whose subordinate uid it is) carries at
// most its share of the bound, and the flows of unknown accounts a small one;
// the accounts together leave a reserve for root, for accounts new to the
// filter and for those under an even part of the bound beside one above it
// (FlowAdmission). Beyond, connections are refused with a reset and
// datagrams that would open a UDP session are dropped. A connection whose
// client closed its socket before it was admitted is reset, and a datagram
// whose socket is closed when it is admitted dropped: nothing can read their
// answer. A relayed flow whose client has ended its side and closed its
// socket is ended, and so is a UDP session whose client's socket is gone. When
// accepting fails for want of descriptors, accepting waits acceptRetryDelay
// between attempts. After a burst of flows, the memory they freed is given
// back to the system. Refusals and bounds are logged as warnings.
class TproxyFlowSource : public FlowSource {
public:
    // Descriptors kept aside from flows for everything else the process opens
    // (listeners, logs, databases, /proc and netlink look-ups, child processes).
    static constexpr size_t reservedDescriptors = 256;
    // An account may carry 1/accountShareDivisor of the bound (FlowAdmission).
    static constexpr size_t accountShareDivisor = FlowAdmission::accountShareDivisor;

    struct Options {
        uint16_t port = 15380;  // 0: any free port (the rules then use it)
        bool installRules = true;
        TproxyRules::Options rules;  // its port is set from the listeners
        std::chrono::milliseconds peekTimeout{1000};
        // How long a silent client waits before its destination is connected
        // to hear a server that speaks first. Short enough not to hold up a
        // greeting noticeably; long enough that clients which send first
        // (TLS, HTTP) have spoken, so a flow blocked by its name does not
        // reach its destination.
        std::chrono::milliseconds earlyConnectDelay{50};
        size_t peekLimit = 4096;
        // A client that has begun a TLS ClientHello or an HTTP request has
        // this long from its connection to finish it (a silent client keeps
        // peekTimeout), and a hello is read up to the length its records
        // declare, at most helloLimit bytes.
        std::chrono::milliseconds requestTimeout{10000};
        size_t helloLimit = 32768;
        // An undecided client's bytes, other than a hello's declared length,
        // are read once readStep more have come, or readDelay after the last
        // read, the delay doubling (up to readDelayMax) while little comes.
        size_t readStep = 512;
        std::chrono::milliseconds readDelay{5};
        std::chrono::milliseconds readDelayMax{200};
        // One account's flows that take more than wakesPerInterval units of
        // the shared threads in a wakeInterval (a wake, each read and send of
        // it, its datagrams, a connection's accepting and connecting) take
        // turns with the other busy accounts' (TproxyWakeBudget).
        size_t wakesPerInterval = 2000;
        std::chrono::milliseconds wakeInterval{100};
        std::chrono::milliseconds connectTimeout{30000};
        std::chrono::seconds udpIdleTimeout{60};
        int threads = 2;
        // Flows carried at once; lowered at start to what the descriptor
        // limit (RLIMIT_NOFILE) leaves beside reservedDescriptors, two each.
        size_t maxFlows = 8192;
        // Flows of one account at once; 0: the bound in force / accountShareDivisor.
        size_t maxFlowsPerAccount = 0;
        std::chrono::milliseconds acceptRetryDelay{100};
        // The accounts' subordinate uids, which count as their accounts.
        std::filesystem::path subordinateIds = "/etc/subuid";
        // A relayed flow whose client has ended its side is ended once its
        // client's socket is closed: looked at after closedClientCheck, then
        // every closedClientRecheck while the flow lasts.
        std::chrono::milliseconds closedClientCheck{5000};
        std::chrono::milliseconds closedClientRecheck{30000};
        // A UDP session whose client has sent nothing for this long is ended
        // once its client's socket is gone (looked at each sweep).
        std::chrono::milliseconds udpClosedCheck{10000};
        std::chrono::milliseconds udpSweepInterval{5000};
    };

    struct Statistics {
        size_t flows = 0;      // carried now
        size_t peakFlows = 0;  // the most carried at once
        size_t flowLimit = 0;  // the bound in force
        size_t accountShare = 0;  // the bound on one account's flows
        uint64_t acceptFailures = 0;
        uint64_t datagramsDroppedAtLimit = 0;
        uint64_t datagramsDroppedOverBudget = 0;  // datagrams of an account beyond its allowance, dropped on arrival
        uint64_t refusedAtAccountShare = 0;  // connections reset and datagrams dropped
        uint64_t refusedUnfinished = 0;      // connections reset beyond an account's unfinished ones
        uint64_t resetClosed = 0;            // connections whose client had closed its socket when admitted
        uint64_t droppedClosed = 0;          // datagrams whose socket was closed when admitted
        uint64_t endedClosed = 0;            // relayed flows and UDP sessions ended as their client's socket closed
        uint64_t bytesPeeked = 0;            // clients' first bytes copied (peeked, read) for their names
        uint64_t firstBytesWakes = 0;        // wakes of undecided flows (bytes come, a delay, the deadline)
        uint64_t wakesDeferred = 0;          // wakes that waited for their account's next interval
        uint64_t datagramsDropped = 0;       // every UDP datagram dropped, whatever the reason (each said in the log)
    };

    TproxyFlowSource(Options options, Logger logger);
    ~TproxyFlowSource() override;
    TproxyFlowSource(const TproxyFlowSource&) = delete;
    TproxyFlowSource& operator=(const TproxyFlowSource&) = delete;

    // Binds the listeners, installs the rules (unless told not to) and starts
    // accepting. Throws FlowSourceError; nothing stays installed then.
    void start(Handler handler) override;
    void setOwnerClaim(OwnerClaim ownerClaim) override;
    void setRuledPrograms(std::shared_ptr<RuledPrograms> rules) override;
    // Removes the rules, closes the listeners and every carried flow.
    void stop() override;

    // The port the listeners are bound to (after start).
    uint16_t port() const;
    Statistics statistics() const;
    // The bound on flows that a descriptor limit leaves room for.
    static size_t flowLimitFor(size_t maxFlows, uint64_t descriptorLimit);
    // The bound on one account's flows under a bound on all.
    static size_t accountShareFor(size_t flowLimit, size_t maxFlowsPerAccount);

    struct Impl;

private:
    Options options_;
    Logger logger_;
    OwnerClaim ownerClaim_;
    std::shared_ptr<RuledPrograms> ruledPrograms_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace ferrow::platform
