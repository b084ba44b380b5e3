#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/IoThreadPool.h"
#include "platform/Logger.h"
#include "platform/SocketAddress.h"

namespace ferrow::platform {

// UDP and TCP listeners for DNS messages on a set of addresses. Every UDP
// datagram and every length-framed TCP message is handed to the handler on
// the pool thread that received it; the handler answers at once or takes a
// reply callback to answer later. Several messages of one TCP connection may
// be in flight at once, and their answers go back in the order they are
// ready. A TCP connection closes after the idle timeout once nothing of it
// is in flight.
//
// Limits against a misbehaving local client: a TCP connection stops being read
// while tcpMaxPendingQueries of its queries are unanswered or their answers
// unwritten, or tcpMaxQueuedBytes of answers wait for it, and resumes as the
// client reads; a connection whose answers make no progress within the idle
// timeout is closed; past tcpMaxConnections per address the connection idle
// the longest is closed for a newcomer (the newcomer when none is idle); when
// descriptors run out, accepting waits acceptRetryDelay between attempts, and
// with a client waiting, the longest-idle connection is closed to free one.
//
// Each address has one UDP socket per pool thread (SO_REUSEPORT when there
// are several), so that the threads receive and answer side by side. On a
// pool with a context per thread each socket belongs to one thread: it needs
// no strand, and a reply called on that thread joins the next batch of
// answers sent with one sendmmsg, with no hand-off. TCP connections are dealt
// out to the contexts in turn.
class DnsListener {
public:
    enum class Transport { udp, tcp };

    struct Peer {
        Transport transport = Transport::udp;
        SocketAddress address;
    };

    // Sends the answer to the peer; an empty answer sends nothing. Call it
    // exactly once per message, from any thread.
    using Reply = std::function<void(std::vector<uint8_t> answer)>;
    // Answers through the reply, now or later. Runs on the receiving thread: it must not block.
    using Handler = std::function<void(std::vector<uint8_t> message, const Peer& peer, Reply reply)>;

    // One received message, valid while the inline handler runs.
    class Exchange {
    public:
        virtual std::span<const uint8_t> message() const = 0;
        virtual Transport transport() const = 0;
        // The sender, formatted on first use.
        virtual const Peer& peer() = 0;
        // A reply for answering later; take it at most once.
        virtual Reply takeReply() = 0;

    protected:
        ~Exchange() = default;
    };
    // Runs on the receiving thread and must not block. Either writes the
    // answer (empty: send nothing) and returns true, or takes the reply and
    // returns false.
    using InlineHandler = std::function<bool(Exchange& exchange, std::vector<uint8_t>& answer)>;

    struct Options {
        std::chrono::milliseconds tcpIdleTimeout{10000};
        size_t tcpMaxConnections = 256;
        size_t tcpMaxPendingQueries = 64;
        size_t tcpMaxQueuedBytes = 128 * 1024;
        std::chrono::milliseconds acceptRetryDelay{100};
    };

    // TCP counters over all addresses, for tests and diagnostics.
    struct TcpStatistics {
        size_t connections = 0;
        size_t peakConnections = 0;     // most open at once on one address
        size_t queuedAnswers = 0;       // answers waiting to be written, all connections
        size_t queuedBytes = 0;
        size_t peakQueuedAnswers = 0;   // most waiting on one connection at once
        size_t peakQueuedBytes = 0;
        uint64_t readPauses = 0;        // times a connection stopped being read for its backlog
        uint64_t closedForRoom = 0;     // idle connections closed for a newcomer or a descriptor
        uint64_t refusedAtCapacity = 0;
        uint64_t stalledClosed = 0;     // closed because the client did not read its answers
        uint64_t acceptFailures = 0;
    };

    DnsListener(IoThreadPool& pool, std::vector<SocketAddress> addresses, Handler handler, Options options,
                Logger logger);
    DnsListener(IoThreadPool& pool, std::vector<SocketAddress> addresses, InlineHandler handler, Options options,
                Logger logger);
    ~DnsListener();
    DnsListener(const DnsListener&) = delete;
    DnsListener& operator=(const DnsListener&) = delete;

    // Binds UDP and TCP on every address (port 0 picks one free port for
    // both). Throws std::system_error naming the address when one fails;
    // nothing stays bound then.
    void start();
    // Closes the sockets and every open connection. Idempotent; call it while
    // the pool runs, and not from a pool thread.
    void stop();

    // The bound addresses, with the ports actually used.
    std::vector<SocketAddress> boundAddresses() const;

    TcpStatistics tcpStatistics() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ferrow::platform
