/*
 * Turns bursts of kernel link, address and route events into calls that hand over the current list
 * of interface names. The constructor sets up the netlink socket and the wakeup descriptor, then
 * starts run(), which makes every handler call. cancel() ends that thread through the wakeup
 * descriptor and may be repeated; the destructor calls it before closing either descriptor.
 */
#include "platform/PathMonitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/NetworkInterfaces.h"

namespace ferrow::platform {

PathMonitor::PathMonitor(Handler handler) : handler_(std::move(handler)) {
    socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (socket_ < 0) throw std::system_error(errno, std::generic_category(), "netlink socket");
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed here,
        // with errno saved first.
        int error = errno;
        ::close(socket_);
        throw std::system_error(error, std::generic_category(), "netlink bind");
    }
    wakeup_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeup_ < 0) {
        int error = errno;
        ::close(socket_);
        throw std::system_error(error, std::generic_category(), "eventfd");
    }
    thread_ = std::thread([this] { run(); });
}

PathMonitor::~PathMonitor() {
    cancel();
    ::close(socket_);
    ::close(wakeup_);
}

void PathMonitor::cancel() {
    if (!thread_.joinable()) return;
    uint64_t one = 1;
    (void)!::write(wakeup_, &one, sizeof one);
    thread_.join();
}

void PathMonitor::run() {
    // The socket was bound before the thread started, so a change during this first listing is
    // queued and reported next.
    handler_(NetworkInterfaces::availableInterfaceNames());
    char buffer[16384];
    for (;;) {
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wakeup_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        bool changed = false;
        // Drain the burst, then report once.
        for (;;) {
            // The socket is nonblocking: EAGAIN means it is empty and ends the drain.
            ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
            if (n < 0) {
                if (errno == ENOBUFS) changed = true;  // overrun: something changed
                if (errno == EINTR || errno == ENOBUFS) continue;
                break;
            }
            // NLMSG_NEXT also lowers n by the aligned length: with 100 bytes left, a message of 30
            // takes 32 and leaves 68.
            for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, size_t(n));
                 header = NLMSG_NEXT(header, n)) {
                switch (header->nlmsg_type) {
                    case RTM_NEWLINK: case RTM_DELLINK: case RTM_NEWADDR: case RTM_DELADDR:
                    case RTM_NEWROUTE: case RTM_DELROUTE: changed = true; break;
                    default: break;
                }
            }
        }
        if (changed) handler_(NetworkInterfaces::availableInterfaceNames());
    }
}

}  // namespace ferrow::platform
