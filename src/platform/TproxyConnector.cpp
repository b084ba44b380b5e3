#include "platform/TproxyConnector.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/UniqueFd.h"

#ifndef IP_LOCAL_PORT_RANGE
#define IP_LOCAL_PORT_RANGE 51
#endif

namespace ferrow::platform {

namespace {

// The kernel's local port range; its default when it cannot be read.
std::pair<uint32_t, uint32_t> localPortRange() {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    uint32_t low = 0;
    uint32_t high = 0;
    if (!(in >> low >> high) || low == 0 || high < low || high > 65535) return {32768, 60999};
    return {low, high};
}

}  // namespace

TproxyConnector::TproxyConnector(uint32_t mark) : mark_(mark) {
    const auto [low, high] = localPortRange();
    low_ = low;
    const uint32_t windows = (high - low + 1) / windowPorts;
    // Windows only where the kernel has them, and where the range holds several.
    UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const uint32_t range = (low + windowPorts - 1) << 16 | low;
    if (windows >= 2 * windowsTried && probe.get() >= 0 &&
        ::setsockopt(probe.get(), IPPROTO_IP, IP_LOCAL_PORT_RANGE, &range, sizeof range) == 0) {
        windows_ = windows;
    }
}

TproxyConnector::~TproxyConnector() { stop(); }

void TproxyConnector::stop() { queue_.stop(); }

void TproxyConnector::connect(Account account, const boost::asio::ip::tcp::endpoint& to,
                              std::function<bool()> wanted, Completion done) {
    queue_.post(account, [this, to, wanted = std::move(wanted), done = std::move(done)] {
        if (wanted && !wanted()) return;
        int error = 0;
        const int fd = open(to, error);
        done(fd, error);
    });
}

int TproxyConnector::open(const boost::asio::ip::tcp::endpoint& to, int& error) {
    const int attempts = windows_ > 0 ? windowsTried : 1;
    const uint32_t first = windows_ > 0 ? nextWindow_.fetch_add(1) % windows_ : 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        UniqueFd fd(::socket(to.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (fd.get() < 0 || ::setsockopt(fd.get(), SOL_SOCKET, SO_MARK, &mark_, sizeof mark_) != 0) {
            error = errno;
            return -1;
        }
        if (windows_ > 0) {
            // IPv6 sockets take their local ports from the same range (and option level).
            const uint32_t window = (first + static_cast<uint32_t>(attempt)) % windows_;
            const uint32_t low = low_ + window * windowPorts;
            const uint32_t range = (low + windowPorts - 1) << 16 | low;
            ::setsockopt(fd.get(), IPPROTO_IP, IP_LOCAL_PORT_RANGE, &range, sizeof range);
        }
        if (::connect(fd.get(), to.data(), static_cast<socklen_t>(to.size())) == 0 || errno == EINPROGRESS) {
            error = 0;
            return fd.release();
        }
        error = errno;
        if (error != EADDRNOTAVAIL) return -1;
        ++windowsFull_;
    }
    return -1;
}

}  // namespace ferrow::platform
