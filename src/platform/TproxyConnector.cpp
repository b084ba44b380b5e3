/*
 * Starts non-blocking TCP connects as jobs of a queue and hands the socket or the error to a
 * completion. The constructor reads the kernel's port range once and decides whether it is cut
 * into windows; a later change of the range is not followed. Each job asks wanted first, then open
 * walks a few windows through connectFrom and ends with a connect that has no window.
 */
#include "platform/TproxyConnector.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <utility>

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
    // An unreadable, zero, reversed or too large range counts as unreadable, so high - low + 1
    // below cannot wrap.
    if (!(in >> low >> high) || low == 0 || high < low || high > 65535) return {32768, 60999};
    return {low, high};
}

}  // namespace

TproxyConnector::TproxyConnector(uint32_t mark, Logger logger) : mark_(mark), logger_(std::move(logger)) {
    const auto [low, high] = localPortRange();
    low_ = low;
    // The default range 32768 to 60999 has 28232 ports, which makes 110 windows of 256; the 72
    // ports left at its top are reached only by the search of the whole range.
    const uint32_t windows = (high - low + 1) / windowPorts;
    // Windows only where the kernel has them, and where the range holds several.
    UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The highest port goes in the upper 16 bits and the lowest in the lower 16: for low 32768
    // that is 33023 << 16 | 32768.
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
    queue_.post(account, [this, account, to, wanted = std::move(wanted), done = std::move(done)] {
        if (wanted && !wanted()) return;
        int error = 0;
        const int fd = open(account, to, error);
        done(fd, error);
    });
}

int TproxyConnector::open(Account account, const boost::asio::ip::tcp::endpoint& to, int& error) {
    if (windows_ > 0) {
        const uint32_t first = nextWindow_.fetch_add(1) % windows_;
        for (int attempt = 0; attempt < windowsTried; ++attempt) {
            const int fd = connectFrom(to, (first + static_cast<uint32_t>(attempt)) % windows_, error);
            // Only EADDRNOTAVAIL speaks of the local ports, so only it moves on to the next
            // window; another error would come back there too.
            if (fd >= 0 || error != EADDRNOTAVAIL) return fd;
            ++windowsFull_;
        }
        const std::string destination = to.address().is_v6()
                                            ? "[" + to.address().to_string() + "]:" + std::to_string(to.port())
                                            : to.address().to_string() + ":" + std::to_string(to.port());
        // The kind carries the account, so one account's warnings do not use up another's.
        const std::string kind = "windows " + std::to_string(account);
        if (auto line = fullLog_.admit(kind, "No free local port toward " + destination + " in " +
                                                 std::to_string(windowsTried) + " windows of " +
                                                 std::to_string(windowPorts) + " ports (uid " +
                                                 std::to_string(account) +
                                                 "): connecting with the kernel's search of the whole range")) {
            logger_.write(LogLevel::warning, std::move(*line), kind);
        }
    }
    return connectFrom(to, std::nullopt, error);
}

int TproxyConnector::connectFrom(const boost::asio::ip::tcp::endpoint& to, std::optional<uint32_t> window,
                                 int& error) {
    UniqueFd fd(::socket(to.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0 || ::setsockopt(fd.get(), SOL_SOCKET, SO_MARK, &mark_, sizeof mark_) != 0) {
        error = errno;
        return -1;
    }
    if (window) {
        // IPv6 sockets take their local ports from the same range (and option level).
        const uint32_t low = low_ + *window * windowPorts;
        // If this option is refused the connect still goes ahead, with the kernel's own search.
        const uint32_t range = (low + windowPorts - 1) << 16 | low;
        ::setsockopt(fd.get(), IPPROTO_IP, IP_LOCAL_PORT_RANGE, &range, sizeof range);
    }
    // EINPROGRESS is the usual result for a non-blocking socket: the handshake goes on and the
    // receiver learns its outcome. On failure fd closes the socket as it goes out of scope.
    if (::connect(fd.get(), to.data(), static_cast<socklen_t>(to.size())) == 0 || errno == EINPROGRESS) {
        error = 0;
        return fd.release();
    }
    error = errno;
    return -1;
}

}  // namespace ferrow::platform
