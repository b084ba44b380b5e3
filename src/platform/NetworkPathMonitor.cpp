/*
 * Runs a thread that tells a handler whether a default route exists, first at start and then only
 * when the answer flips. run() sleeps in poll() on an eventfd and, where available, a netlink
 * socket; whatever wakes it, apart from a stop request, leads to a fresh look at the route tables
 * by hasDefaultRoute(). stop() writes the eventfd and joins the thread, which the destructor does
 * before closing that descriptor.
 */
#include "platform/NetworkPathMonitor.h"

#include <cstdlib>
#include <fstream>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ferrow::platform {

NetworkPathMonitor::NetworkPathMonitor(std::filesystem::path procRoot, std::chrono::milliseconds pollInterval)
    : procRoot_(std::move(procRoot)), pollInterval_(pollInterval) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

NetworkPathMonitor::~NetworkPathMonitor() {
    stop();
    if (stopFd_ >= 0) ::close(stopFd_);
}

bool NetworkPathMonitor::hasDefaultRoute(const std::filesystem::path& procRoot) {
    std::ifstream v4(procRoot / "net" / "route");
    std::string line;
    std::getline(v4, line);  // header
    while (std::getline(v4, line)) {
        std::istringstream fields(line);
        std::string interface, destination, gateway, flags;
        if (!(fields >> interface >> destination >> gateway >> flags)) continue;
        // Destination and flags are hexadecimal text: flags 0003 have bit 0x1 set, so the route is
        // up. A missing file yields no lines, and the IPv6 table decides.
        if (interface != "lo" && destination == "00000000" && (std::strtoul(flags.c_str(), nullptr, 16) & 0x1)) return true;
    }
    std::ifstream v6(procRoot / "net" / "ipv6_route");
    while (std::getline(v6, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, references, use, flags, interface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> references >> use >>
              flags >> interface)) {
            continue;
        }
        bool up = std::strtoul(flags.c_str(), nullptr, 16) & 0x1;
        // A reject route can also cover ::/0: flags 00200200 contain 0x200, so it counts as no
        // path.
        bool unreachable = std::strtoul(flags.c_str(), nullptr, 16) & 0x200;
        if (interface != "lo" && prefix == "00" && destination == std::string(32, '0') && up && !unreachable) {
            return true;
        }
    }
    return false;
}

void NetworkPathMonitor::start(Handler handler) {
    if (thread_.joinable()) return;
    thread_ = std::thread([this, handler = std::move(handler)] { run(handler); });
}

void NetworkPathMonitor::stop() {
    if (!thread_.joinable()) return;
    uint64_t one = 1;
    // run() never reads the counter, so a request made while it is busy in the handler still ends
    // the next poll().
    [[maybe_unused]] ssize_t ignored = ::write(stopFd_, &one, sizeof one);
    thread_.join();
}

void NetworkPathMonitor::run(Handler handler) {
    int route = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (route >= 0) {
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (::bind(route, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(route);
            route = -1;
        }
    }
    // Read after the bind, so a change from here on waits in the socket instead of being missed.
    bool satisfied = hasDefaultRoute(procRoot_);
    handler(satisfied);
    for (;;) {
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {route, POLLIN, 0}};
        int ready = ::poll(fds, route >= 0 ? 2 : 1, static_cast<int>(pollInterval_.count()));
        if (ready > 0 && fds[0].revents) break;
        if (route >= 0 && fds[1].revents) {
            char buffer[8192];
            // The contents do not matter, but unread messages would make the next poll() return at
            // once.
            while (::recv(route, buffer, sizeof buffer, 0) > 0) {
            }
        }
        bool now = hasDefaultRoute(procRoot_);
        if (now != satisfied) {
            satisfied = now;
            handler(satisfied);
        }
    }
    if (route >= 0) ::close(route);
}

}  // namespace ferrow::platform
