/*
 * Sets the socket options of transparent proxying and translates between kernel addresses, asio
 * endpoints and the forms used for flows and socket lookups. A listener's sockets are made
 * transparent and asked for original destinations first; the control data of each received
 * datagram can then be decoded. An option that cannot be set throws, while an address that cannot
 * be decoded gives an empty result. The functions keep no state but one scratch buffer a thread.
 */
#include "platform/TproxySockets.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/FlowSource.h"

#ifndef IP_TRANSPARENT
#define IP_TRANSPARENT 19
#endif
#ifndef IPV6_TRANSPARENT
#define IPV6_TRANSPARENT 75
#endif
#ifndef IP_RECVORIGDSTADDR
#define IP_RECVORIGDSTADDR 20
#endif
#ifndef IPV6_RECVORIGDSTADDR
#define IPV6_RECVORIGDSTADDR 74
#endif
#ifndef IP_ORIGDSTADDR
// The kernel labels the control message with the same number as the option that asks for it.
#define IP_ORIGDSTADDR IP_RECVORIGDSTADDR
#endif
#ifndef IPV6_ORIGDSTADDR
#define IPV6_ORIGDSTADDR IPV6_RECVORIGDSTADDR
#endif

namespace ferrow::platform::tproxy {

void setOption(int fd, int level, int name, int value, const char* what) {
    if (::setsockopt(fd, level, name, &value, sizeof value) != 0) {
        throw FlowSourceError(std::string("setsockopt(") + what + ") failed: " + std::strerror(errno));
    }
}

void setTransparent(int fd, bool v6) {
    if (v6) {
        setOption(fd, SOL_IPV6, IPV6_TRANSPARENT, 1, "IPV6_TRANSPARENT");
    } else {
        setOption(fd, SOL_IP, IP_TRANSPARENT, 1, "IP_TRANSPARENT");
    }
}

// To be set before the socket connects or sends: the diversion rules spare packets by this mark,
// so an earlier packet would be captured again.
void setMark(int fd, uint32_t mark) {
    if (::setsockopt(fd, SOL_SOCKET, SO_MARK, &mark, sizeof mark) != 0) {
        throw FlowSourceError(std::string("setsockopt(SO_MARK) failed: ") + std::strerror(errno));
    }
}

void receiveOriginalDestination(int fd, bool v6) {
    if (v6) {
        setOption(fd, SOL_IPV6, IPV6_RECVORIGDSTADDR, 1, "IPV6_RECVORIGDSTADDR");
    } else {
        setOption(fd, SOL_IP, IP_RECVORIGDSTADDR, 1, "IP_RECVORIGDSTADDR");
    }
}

// Empty when no control message carries an address, as when the option was not set on the socket.
// The cast is for the CMSG macros; nothing is written.
std::optional<udp::endpoint> originalDestination(const msghdr& message) {
    std::optional<udp::endpoint> original;
    auto& msg = const_cast<msghdr&>(message);
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_ORIGDSTADDR) {
            sockaddr_in a{};
            std::memcpy(&a, CMSG_DATA(c), sizeof a);
            // The kernel gives network order, asio takes host order: port 443 is the bytes 01 BB,
            // which a little-endian machine reads as 47873 until swapped.
            original = udp::endpoint(asio::ip::address_v4(ntohl(a.sin_addr.s_addr)), ntohs(a.sin_port));
        } else if (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_ORIGDSTADDR) {
            sockaddr_in6 a{};
            std::memcpy(&a, CMSG_DATA(c), sizeof a);
            asio::ip::address_v6::bytes_type b;
            // Unlike the IPv4 number, the address stays in network order, as bytes_type expects.
            std::memcpy(b.data(), &a.sin6_addr, 16);
            original = udp::endpoint(asio::ip::address_v6(b), ntohs(a.sin6_port));
        }
    }
    return original;
}

std::optional<udp::endpoint> endpointOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        sockaddr_in a{};
        std::memcpy(&a, &address, sizeof a);
        return udp::endpoint(asio::ip::address_v4(ntohl(a.sin_addr.s_addr)), ntohs(a.sin_port));
    }
    if (address.ss_family == AF_INET6) {
        sockaddr_in6 a{};
        std::memcpy(&a, &address, sizeof a);
        asio::ip::address_v6::bytes_type b;
        std::memcpy(b.data(), &a.sin6_addr, 16);
        return udp::endpoint(asio::ip::address_v6(b), ntohs(a.sin6_port));
    }
    return std::nullopt;
}

FlowEndpoint flowEndpoint(const asio::ip::address& address, uint16_t port) {
    return {address.is_v6() ? FlowEndpoint::HostKind::ipv6 : FlowEndpoint::HostKind::ipv4, address.to_string(), port};
}

ProcessIdentityLookup::Endpoint identityEndpoint(const asio::ip::address& address, uint16_t port) {
    ProcessIdentityLookup::Endpoint e;
    e.port = port;
    if (address.is_v6()) {
        e.isIPv6 = true;
        auto bytes = address.to_v6().to_bytes();
        std::copy(bytes.begin(), bytes.end(), e.address.begin());
    } else {
        auto bytes = address.to_v4().to_bytes();
        // Fills the first four bytes; the others stay as Endpoint initialises them.
        std::copy(bytes.begin(), bytes.end(), e.address.begin());
    }
    return e;
}

std::optional<ProcessIdentityLookup::SocketInfo> udpClientSocket(const udp::endpoint& client,
                                                                 const udp::endpoint& original, bool* answered) {
    return ProcessIdentityLookup::socketInfo(ProcessIdentityLookup::Transport::udp,
                                             identityEndpoint(client.address(), client.port()),
                                             identityEndpoint(original.address(), original.port()), answered);
}

bool wouldBlock(const boost::system::error_code& ec) {
    return ec == asio::error::would_block || ec == asio::error::try_again;
}

// Grows but never shrinks, so size 0 returns what the last read on this thread left, as look()
// relies on. Other flows on the thread overwrite it: bytes needed after the handler returns must
// be copied, and a larger request may move the storage.
std::vector<uint8_t>& peekScratch(size_t size) {
    thread_local std::vector<uint8_t> buffer;
    if (buffer.size() < size) buffer.resize(size);
    return buffer;
}

// Expects a real error: success would also come out as ioFailed, so write() tests the code first.
FlowError flowError(const boost::system::error_code& ec) {
    if (ec == asio::error::connection_reset) return {FlowError::Code::peerReset, ec.message()};
    if (ec == asio::error::operation_aborted) return {FlowError::Code::aborted, ec.message()};
    if (ec == asio::error::not_connected || ec == asio::error::bad_descriptor) {
        return {FlowError::Code::notConnected, ec.message()};
    }
    return {FlowError::Code::ioFailed, ec.message()};
}

}  // namespace ferrow::platform::tproxy
