#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/Flow.h"
#include "platform/TproxyDatagramBatch.h"
#include "platform/TproxyFlowSourceImpl.h"
#include "platform/TproxyRelayTurns.h"

namespace ferrow::platform {

// The datagrams of one client socket to one destination, through a
// TproxyFlowSource: held while its owner is looked up and its flow decided,
// then relayed or handed over. A relayed session reads what has come in one
// call and sends it on in one, in its account's turn (of the shared threads,
// TproxyWakeBudget, and of the strand, TproxyRelayTurns); a socket whose wake
// finds a backlog is given room for what comes while its next wake waits
// (a few bulk sockets an account). The sessions of a UDP listener share its
// strand, its buffer, its batch and its turns.
class TproxyUdpSession : public std::enable_shared_from_this<TproxyUdpSession> {
public:
    using Impl = TproxyFlowSource::Impl;
    // lookingUp: its owner is being looked up; offered: being decided.
    enum class State { lookingUp, offered, relaying, claimed, closed };

    // Datagrams held for a session whose owner is being looked up, at most.
    static constexpr size_t maxPendingDatagrams = 16;
    // A session socket's receive buffer once a wake finds a backlog: about
    // 50 ms of 80 000 datagrams of 1 350 bytes a second, for a busy machine
    // where the filter's threads wait that long for a CPU.
    static constexpr size_t largeReceiveBuffer = 8 << 20;

    TproxyUdpSession(std::shared_ptr<Impl> impl, const tproxy::Strand& strand, tproxy::udp::endpoint client,
                     tproxy::udp::endpoint original, Impl::FlowSlot slot, std::shared_ptr<std::vector<uint8_t>> buffer,
                     std::shared_ptr<TproxyDatagramBatch> batch, std::shared_ptr<TproxyRelayTurns> turns);
    ~TproxyUdpSession();

    const tproxy::udp::endpoint& client() const { return client_; }
    const tproxy::udp::endpoint& original() const { return original_; }
    const std::string& identity() const { return program_.name; }
    const ProgramIdentity& program() const { return program_; }
    Impl::Account account() const { return slot_.account(); }
    void setProgram(ProgramIdentity program) { program_ = std::move(program); }
    State state() const { return state_; }
    void setState(State s) { state_ = s; }
    std::chrono::steady_clock::time_point lastActivity() const { return lastActivity_; }
    // The client's last datagram.
    std::chrono::steady_clock::time_point lastFromClient() const { return lastFromClient_; }

    // The client's socket (its inode) the session was opened for; 0 when it
    // could not be asked about (the first look then takes what it finds).
    void setClientInode(uint64_t inode) { clientInode_ = inode; }
    uint64_t clientInode() const { return clientInode_; }
    // Another socket has taken the client's address and port (`gone`: none
    // has): its datagrams, read by this session, are handed back with it.
    using ClientChanged =
        std::function<void(const std::shared_ptr<TproxyUdpSession>&, std::vector<std::vector<uint8_t>>, bool gone)>;
    void setOnClientChanged(ClientChanged changed) { clientChanged_ = std::move(changed); }
    // Datagrams of other clients found in the session's own socket (the
    // system may queue a few there while it is being connected): handed back
    // to be relayed as their own flows'.
    using Strays = std::function<void(const std::shared_ptr<TproxyUdpSession>&, std::vector<TproxyDatagramBatch::Datagram>)>;
    void setOnStrays(Strays strays) { strays_ = std::move(strays); }
    // Whether the client's datagrams come to the session's own socket.
    bool ownsDatagrams() const { return reply_.is_open(); }
    // What its own socket holds, read (for a session that ends while
    // datagrams wait there), with their senders. The socket is first turned
    // away from its client: what comes after goes to the listener, none is
    // lost between the last read and the socket's close.
    std::vector<TproxyDatagramBatch::Datagram> takeQueued();
    // Datagrams held while its flow is decided, taken (as it ends).
    std::vector<std::vector<uint8_t>> takeHeld() { return std::exchange(pending_, {}); }

    // The flow handed to the handler.
    std::shared_ptr<Flow> flow();

    // From now on the client's datagrams come to this session's own socket
    // (connected to the client), not to the listener's that every session
    // shares: while the flow is decided they wait there, and what does not
    // fit is the client's loss only. Best effort.
    void takeOwnDatagrams();
    // A claimed flow's: nothing reads its own socket, so what it holds is
    // dropped and it keeps room for a datagram or two only: the rest of the
    // client's datagrams are dropped by the system as they come, costing
    // nobody else's reads.
    void keepOwnDatagramsUnread();
    // The client's datagrams kept unread since the last call: dropped when
    // its socket is still the session's, else handed back; whether there
    // were any (its activity while nothing reads it).
    bool dropUnread();
    // Relays the datagrams held while the flow was being decided.
    void startRelay();
    // A datagram of the client for the destination.
    void forward(std::span<const uint8_t> datagram);
    void sendToClient(std::shared_ptr<std::vector<uint8_t>> data, Flow::Completion completion);
    // The flow ended it: closed, but its own socket kept unread (and its
    // place held) until its client's datagrams stop.
    void closeFromFlow();
    void close();
    // Closed by its flow and still keeping its client's datagrams unread.
    bool isQuiet() const { return state_ == State::closed && reply_.is_open(); }

private:
    void openReply();
    // Waits for datagrams, then passes on what has come, in its account's turn.
    void receive(tproxy::udp::socket& socket, bool fromUpstream);
    // The socket has datagrams: its wake, in its account's turn.
    void woken(tproxy::udp::socket& socket, bool fromUpstream);
    // Queues the wake in its account's turn of the strand (`turn`: its place
    // among the account's wakes of the shared threads, kept until it has run).
    void queueWake(tproxy::udp::socket& socket, bool fromUpstream, std::shared_ptr<TproxyWakeBudget::Turn> turn);
    // Passes on what has come, through the listener's batch; its calls,
    // datagrams and bytes charged to the account. What the wake cost, in units.
    size_t pass(tproxy::udp::socket& socket, bool fromUpstream);
    // A large receive buffer for the socket (0: upstream, 1: the client's),
    // while its account has places for one.
    void enlargeBuffer(tproxy::udp::socket& socket, int which);
    void releaseLargeBuffers();
    // Whether the client's address is still held by the session's socket:
    // else the session is handed back with `datagrams()` (false).
    bool clientUnchanged(const std::function<std::vector<std::vector<uint8_t>>()>& datagrams);

    std::shared_ptr<Impl> impl_;
    tproxy::Strand strand_;
    tproxy::udp::endpoint client_;
    tproxy::udp::endpoint original_;
    ProgramIdentity program_;
    tproxy::udp::socket upstream_;
    tproxy::udp::socket reply_;
    std::shared_ptr<std::vector<uint8_t>> buffer_;
    std::shared_ptr<TproxyDatagramBatch> batch_;
    std::shared_ptr<TproxyRelayTurns> turns_;
    bool enlarged_[2] = {false, false};
    std::vector<std::vector<uint8_t>> pending_;
    State state_ = State::lookingUp;
    std::chrono::steady_clock::time_point lastActivity_;
    std::chrono::steady_clock::time_point lastFromClient_;
    Impl::FlowSlot slot_;
    uint64_t clientInode_ = 0;
    ClientChanged clientChanged_;
    Strays strays_;
};

}  // namespace ferrow::platform
