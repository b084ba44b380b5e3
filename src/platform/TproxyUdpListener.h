#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/TproxyDatagramBatch.h"
#include "platform/TproxyFlowSourceImpl.h"
#include "platform/TproxyRelayTurns.h"

namespace ferrow::platform {

class TproxyUdpSession;

// The transparent UDP socket of one address family of a TproxyFlowSource:
// each datagram goes to the session of its client and original destination,
// a new one opened (under the flow bound and its account's share) for the
// first, unless the socket that sent it is closed already; sessions idle for
// the source's time-out are closed.
class TproxyUdpListener : public std::enable_shared_from_this<TproxyUdpListener> {
public:
    using Impl = TproxyFlowSource::Impl;

    // Throws FlowSourceError.
    TproxyUdpListener(std::shared_ptr<Impl> impl, const tproxy::udp::endpoint& at);

    void start();
    void close();

private:
    void arm();
    void drain();
    // The datagram is in the listener's buffer: copied only when it is held.
    void dispatch(const tproxy::udp::endpoint& client, const tproxy::udp::endpoint& original,
                  std::span<const uint8_t> datagram);
    void offer(const std::shared_ptr<TproxyUdpSession>& session, ProgramIdentity identity);
    // Its client's socket was closed before its owner was found (`gone`: no
    // socket holds its address now): what it held goes nowhere.
    void dropClosed(const std::shared_ptr<TproxyUdpSession>& session, bool gone);
    // Ends a session, then decides anew `first` and what waits in its own
    // socket: another client's datagrams, and its own address's unless its
    // client is `gone` still when they are read (then they are dropped, counted).
    void endSession(const std::shared_ptr<TproxyUdpSession>& session, bool gone,
                    const std::vector<std::vector<uint8_t>>& first = {});
    // Another socket took the session's client address (or none holds it):
    // the session ends and the datagrams it read are decided anew.
    void clientChanged(const std::shared_ptr<TproxyUdpSession>& session,
                       const std::vector<std::vector<uint8_t>>& datagrams, bool gone);
    // Other clients' datagrams that the system queued at a session's own
    // socket: each dispatched as its client's.
    void strayed(const std::shared_ptr<TproxyUdpSession>& session,
                 const std::vector<TproxyDatagramBatch::Datagram>& strays);
    void scheduleSweep();

    std::shared_ptr<Impl> impl_;
    tproxy::Strand strand_;
    tproxy::udp::socket socket_;
    boost::asio::steady_timer sweep_;
    std::shared_ptr<std::vector<uint8_t>> buffer_;
    std::shared_ptr<TproxyDatagramBatch> batch_;
    std::shared_ptr<TproxyRelayTurns> turns_;
    using Key = std::pair<tproxy::udp::endpoint, tproxy::udp::endpoint>;
    std::map<Key, std::shared_ptr<TproxyUdpSession>> sessions_;
    // Clients and destinations refused a place just now, and their accounts.
    struct Refused {
        Impl::Account account;
        std::chrono::steady_clock::time_point until;
    };
    std::map<Key, Refused> refused_;
    // What the system has dropped at the listener's socket so far.
    uint32_t listenerDrops_ = 0;
};

}  // namespace ferrow::platform
