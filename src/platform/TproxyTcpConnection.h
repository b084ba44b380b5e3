#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Flow.h"
#include "platform/HostNameSniffer.h"
#include "platform/UniqueFd.h"
#include "platform/TproxyFlowSourceImpl.h"

namespace ferrow::platform {

// One accepted TCP connection of a TproxyFlowSource: its first bytes read for
// a name (and its destination connected early when the client stays silent),
// offered, then relayed or handed over. The first bytes are peeked at; a
// flow that waits for more reads and keeps them until it is relayed (then
// they are sent first), so each is copied about once and only the new ones
// are parsed, and a flow decided at once is relayed straight from its
// socket. The socket's low-water mark wakes the
// connection when the bytes that can tell more are there (all of a hello's
// declared length, read then), else once a few hundred more have come or
// after a short delay that grows while little comes, or when the client ends
// its side. A wake the kernel gives below the mark (tiny segments that fill
// the socket's memory) reads what has come, which frees that memory. Every
// wake is counted against its account's allowance, and its reads and sends
// are charged on top (TproxyWakeBudget). A relayed flow reads into its
// thread's buffer and sends at once; only what its peer does not take yet is
// kept in a buffer of its own. A relayed direction whose wake moved little
// gathers its next bytes the same way (until a few hundred are there, or a
// delay that doubles while little keeps coming), so bytes sent one a segment
// cost a few wakes, not one each; once it goes quiet, its next byte wakes it
// at once again.
class TproxyTcpConnection : public std::enable_shared_from_this<TproxyTcpConnection> {
public:
    using Impl = TproxyFlowSource::Impl;

    TproxyTcpConnection(std::shared_ptr<Impl> impl, tproxy::tcp::socket socket, Impl::FlowSlot slot,
                        tproxy::tcp::endpoint original, tproxy::tcp::endpoint peer, uint64_t inode);
    ~TproxyTcpConnection();

    void setLive(std::list<std::weak_ptr<TproxyTcpConnection>>::iterator live) {
        live_ = live;
        tracked_ = true;
    }

    // Once its owner is known: peeks at the client's first bytes, and
    // connects early when the client stays silent.
    void begin(ProgramIdentity program);

    // The flow handed to the handler.
    std::shared_ptr<Flow> flow();

    // Flow operations, all run on the strand.
    void open(Flow::Completion completion);
    void write(std::vector<uint8_t> bytes, Flow::Completion completion);
    void closeSide(bool readSide, std::optional<FlowError> error);

    // Its client closed its socket before the flow was offered: reset, never offered.
    void resetClosed();

    // From stop(), once no thread runs the context.
    void closeNow() { abort(); }

    const tproxy::tcp::endpoint& original() const { return original_; }
    const std::string& identity() const { return program_.name; }
    const ProgramIdentity& program() const { return program_; }
    const std::optional<std::string>& host() const { return host_; }
    const std::vector<std::string>& otherHosts() const { return otherHosts_; }

private:
    enum class Upstream { none, connecting, connected, failed };

    void abort();
    // Reads what the client has sent (the new bytes only parsed), decides
    // when it can, else waits for the bytes that can tell more; `readable`:
    // woken by the socket (not by the start, a delay or the deadline).
    void look(bool readable);
    // Reads what the client has sent since, up to `room` bytes, onto the
    // first bytes (only peeks at them into the thread's buffer when `peek`);
    // how many (0: none yet), or -1 when it ended or failed.
    ssize_t readFirstBytes(size_t room, bool peek);
    // Reads the `size` bytes peeked at and keeps them; false (the flow
    // decided) when they cannot be read.
    bool keepPeeked(size_t size);
    void awaitBytes(size_t justRead);
    // Runs `work` (on the strand) now when the account may wake the threads,
    // else once its turn comes.
    void woken(std::function<void()> work);
    // Runs a wake's work and charges its reads and sends to the account.
    void charged(const std::function<void()>& work);
    // Offers the flow with the names read so far.
    void decide();
    // A silent client's destination connected early (or its flow offered,
    // when its application has its flows claimed).
    void connectEarly();
    void connectUpstream();
    // The connector has started connecting (its socket), or failed to.
    void connectStarted(UniqueFd& socket, int error);
    void upstreamFailed();
    void awaitServerFirst();
    void startPumps();
    // After a relayed wake that moved `moved` bytes: waits for the next, at
    // once when they come in bulk, else gathering them a while.
    void awaitRelayed(int direction, size_t moved);
    void setRelayLowWater(int direction, size_t bytes);
    void pump(int direction);
    void transfer(int direction);
    void releaseBuffer(int direction) { buffers_[direction].reset(); }
    // Sends what the sink did not take yet, then goes on reading.
    void sendRest(int direction, const uint8_t* bytes, size_t size);
    void finishDirection(int direction);
    // Its client has ended its side: once its socket is closed too, nothing
    // reads the rest, and the flow ends.
    void checkClientClosed(std::chrono::milliseconds after);
    tproxy::tcp::socket& source(int direction) { return direction == 0 ? client_ : upstream_; }
    tproxy::tcp::socket& sink(int direction) { return direction == 0 ? upstream_ : client_; }
    void lingerClose();
    void drainRead();

    std::shared_ptr<Impl> impl_;
    tproxy::Strand strand_;
    tproxy::tcp::socket client_;
    tproxy::tcp::socket upstream_;
    boost::asio::steady_timer timer_;         // the peek's steps and deadline; the linger
    boost::asio::steady_timer connectTimer_;  // the early connection's delay; the connection's time-out
    boost::asio::steady_timer gatherTimers_[2];  // a relayed direction's gathering of small segments
    std::chrono::milliseconds gatherDelay_[2] = {};
    bool gathering_[2] = {false, false};  // a gathering's delay runs
    bool readWaiting_[2] = {false, false};  // a relayed direction waits for its source
    size_t upstreamLowWater_ = 1;  // the destination socket's SO_RCVLOWAT
    uint64_t segmentsIn_[2] = {0, 0};  // a source's segments received at its last small wake (0: none counted)
    tproxy::tcp::endpoint original_;
    tproxy::tcp::endpoint peer_;  // the client's own address
    uint64_t inode_;  // of the client's socket, 0 when unknown
    ProgramIdentity program_;
    std::optional<std::string> host_;
    std::vector<std::string> otherHosts_;
    std::chrono::steady_clock::time_point began_;
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::steady_clock::time_point timerDeadline_{};  // where timer_ is set while bytes are awaited
    HostNameSniffer sniffer_;
    std::vector<uint8_t> firstBytes_;  // the client's bytes read before the decision
    size_t reads_ = 0;                 // reads of them so far
    size_t calls_ = 0;                 // reads and sends of the client's and destination's bytes so far
    std::chrono::milliseconds readDelay_{0};
    size_t lowWater_ = 1;    // the client socket's SO_RCVLOWAT
    size_t peekWanted_ = 0;  // bytes a hello takes, as far as its records tell
    bool sawBytes_ = false;
    bool requestBegun_ = false;
    bool waiting_ = false;  // a wait for the client's bytes is under way
    std::atomic<bool> connectWanted_{true};  // read by the connector
    bool decided_ = false;
    bool relaying_ = false;
    Upstream upstreamState_ = Upstream::none;
    std::unique_ptr<uint8_t[]> buffers_[2];  // what a sink did not take yet: client -> destination, destination -> client
    bool done_[2] = {false, false};
    bool readClosed_ = false;
    bool writeClosed_ = false;
    bool closing_ = false;
    std::list<std::weak_ptr<TproxyTcpConnection>>::iterator live_;
    bool tracked_ = false;  // guarded by liveMutex
    Impl::FlowSlot slot_;   // given back when the connection and its sockets are gone
};

}  // namespace ferrow::platform
