#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio.hpp>

#include "platform/Flow.h"
#include "platform/ProcessIdentityLookup.h"

// The socket helpers that the parts of the transparent flow source share.
namespace ferrow::platform::tproxy {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using Strand = asio::strand<asio::io_context::executor_type>;

// Throw FlowSourceError when the option cannot be set.
void setOption(int fd, int level, int name, int value, const char* what);
void setTransparent(int fd, bool v6);
void setMark(int fd, uint32_t mark);
// Asks for the original destination of each datagram (IP_RECVORIGDSTADDR).
void receiveOriginalDestination(int fd, bool v6);
// The original destination carried by a received datagram's control data.
std::optional<udp::endpoint> originalDestination(const msghdr& message);
// The endpoint of a socket address; none for a family other than IPv4 and IPv6.
std::optional<udp::endpoint> endpointOf(const sockaddr_storage& address);

// Closes with a reset instead of an orderly release.
template <typename Socket>
void abortSocket(Socket& socket) {
    if (!socket.is_open()) return;
    boost::system::error_code ignored;
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
}

FlowEndpoint flowEndpoint(const asio::ip::address& address, uint16_t port);
ProcessIdentityLookup::Endpoint identityEndpoint(const asio::ip::address& address, uint16_t port);
// The UDP socket that holds `client` and reads what `original` sends it now
// (sock_diag); `answered` tells a socket that is gone from a failed question.
std::optional<ProcessIdentityLookup::SocketInfo> udpClientSocket(const udp::endpoint& client,
                                                                 const udp::endpoint& original, bool* answered);
bool wouldBlock(const boost::system::error_code& ec);
// The buffer of this thread for peeking at a client's first bytes.
std::vector<uint8_t>& peekScratch(size_t size);
FlowError flowError(const boost::system::error_code& ec);

}  // namespace ferrow::platform::tproxy
