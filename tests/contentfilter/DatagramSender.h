#pragma once

// Datagrams sent by another process, as an account: a child process that
// joins a network namespace, becomes that uid and either
//   floods: sends 100-byte datagrams from `sockets` sockets in turn, as fast
//           as it can, until the object is destroyed; or
//   churns: sends 100-byte datagrams each from a new socket, closed after
//           its one datagram, as fast as it can, until the object is destroyed;
//   probes: sends `datagrams` datagrams from one socket, one after another,
//           each once the last one's answer (the same bytes) has come or
//           after `answerTimeout`, and reports how many were answered and
//           the median round trip of those;
//   downloads: asks for `datagrams` datagrams ("bulk N" from one socket) and
//           counts those that come, until all have or none has for
//           `answerTimeout`;
//   blasts: asks for datagrams for `count` ms, more than the filter relays
//           ("blast MS"), and counts those that come, until none has for
//           `answerTimeout` after the first (which may take up to a minute).
// A download's socket is the account's (made with its uid as the file-system
// uid, which the system counts it for) with room for the whole download,
// beyond the system's maximum receive buffer (given while the child is still
// root): the client's own buffer is not what is counted.
// Only root can start it; the child uses system calls only (it is forked
// from a threaded test).

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ferrow::contentfilter::testing {

class DatagramSender {
public:
    enum class Mode { flood, churn, probe, download, blast };
    // A download's receive buffer (the system doubles it).
    static constexpr int downloadBuffer = 32 << 20;
    // A blast's first datagram, at most (its flow is decided first).
    static constexpr int firstBlastMs = 60000;
    static constexpr int maxProbes = 4096;
    static constexpr int maxSockets = 1024;

    DatagramSender(const sockaddr_storage& to, socklen_t length, const std::string& netns, uid_t uid, Mode mode,
                   int count, std::chrono::milliseconds answerTimeout = std::chrono::seconds(5)) {
        if (count > maxSockets && mode == Mode::flood) throw std::invalid_argument("too many sockets");
        if (count > maxProbes && mode == Mode::probe) throw std::invalid_argument("too many probes");
        int report[2];
        int command[2];
        if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(command, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        const std::string netnsPath = "/run/netns/" + netns;
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(report[0]);
            ::close(command[1]);
            runChild(uid, to, length, netnsPath.c_str(), report[1], command[0], mode, count,
                     static_cast<int>(answerTimeout.count()));
        }
        ::close(report[1]);
        ::close(command[0]);
        report_ = report[0];
        command_ = command[1];
        started_ = readInt(10000) == 0;
    }
    ~DatagramSender() {
        ::close(command_);
        ::close(report_);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    DatagramSender(const DatagramSender&) = delete;
    DatagramSender& operator=(const DatagramSender&) = delete;

    // Whether the child became the account and opened its sockets.
    bool started() const { return started_; }

    // Probes: how many were answered, once all are sent (-1 when the child
    // did not say within `timeout`). Floods: how many datagrams were sent so
    // far. Churns: how many were refused as sent (EPERM) so far. Downloads
    // and blasts: how many came, once they have stopped coming.
    int result(std::chrono::milliseconds timeout) { return ask('r', timeout); }
    // Probes: the median round trip of those answered, in microseconds (-1
    // when none was), once all are sent.
    int medianMicroseconds(std::chrono::milliseconds timeout) { return ask('m', timeout); }

private:
    [[noreturn]] static void runChild(uid_t uid, const sockaddr_storage& to, socklen_t length, const char* netns,
                                      int report, int command, Mode mode, int count, int answerTimeoutMs) {
        // Only its own pipes: another sender's, inherited, would keep that one's child from seeing its end.
        const unsigned low = static_cast<unsigned>(std::min(report, command));
        const unsigned high = static_cast<unsigned>(std::max(report, command));
        ::syscall(SYS_close_range, 3u, low - 1, 0u);
        if (high > low + 1) ::syscall(SYS_close_range, low + 1, high - 1, 0u);
        ::syscall(SYS_close_range, high + 1, ~0u, 0u);
        const int target = ::open(netns, O_RDONLY | O_CLOEXEC);
        if (target < 0 || ::setns(target, CLONE_NEWNET) != 0) fail(report);
        int sockets[maxSockets];
        const bool download = mode == Mode::download || mode == Mode::blast;
        if (download) {
            sockets[0] = accountSocket(to.ss_family, uid);
            if (sockets[0] < 0) fail(report);
        }
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) fail(report);
        const int opened = mode == Mode::flood ? count : 1;
        for (int i = 0; i < opened; ++i) {
            if (!download) sockets[i] = ::socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (sockets[i] < 0 || ::connect(sockets[i], reinterpret_cast<const sockaddr*>(&to), length) != 0) {
                fail(report);
            }
        }
        writeInt(report, 0);
        if (mode == Mode::churn) {
            ::close(sockets[0]);
            char datagram[100];
            std::memset(datagram, 'c', sizeof datagram);
            int refused = 0;
            while (true) {
                for (int i = 0; i < 64; ++i) {
                    const int fd = ::socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                    if (fd < 0) continue;
                    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), length) == 0 &&
                        ::send(fd, datagram, sizeof datagram, 0) < 0 && errno == EPERM) {
                        ++refused;
                    }
                    ::close(fd);
                }
                pollfd asked{command, POLLIN, 0};
                if (::poll(&asked, 1, 0) == 0) continue;
                char byte;
                if (::read(command, &byte, 1) != 1) ::_exit(0);
                writeInt(report, refused);
            }
        }
        if (mode == Mode::flood) {
            char datagram[100];
            std::memset(datagram, 'f', sizeof datagram);
            int sent = 0;
            while (true) {
                for (int i = 0; i < opened; ++i) {
                    if (::send(sockets[i], datagram, sizeof datagram, 0) > 0) ++sent;
                }
                pollfd asked{command, POLLIN, 0};
                if (::poll(&asked, 1, 0) == 0) continue;
                char byte;
                if (::read(command, &byte, 1) != 1) ::_exit(0);
                writeInt(report, sent);
            }
        }
        if (download) {
            char request[32];
            const int size = std::snprintf(request, sizeof request, mode == Mode::blast ? "blast %d" : "bulk %d", count);
            const int wanted = mode == Mode::blast ? INT32_MAX : count;
            int received = 0;
            if (::send(sockets[0], request, static_cast<size_t>(size), 0) == size) {
                char datagram[2048];
                while (received < wanted) {
                    pollfd readable{sockets[0], POLLIN, 0};
                    const int timeoutMs = mode == Mode::blast && received == 0 ? firstBlastMs : answerTimeoutMs;
                    if (::poll(&readable, 1, timeoutMs) <= 0) break;
                    while (received < wanted && ::recv(sockets[0], datagram, sizeof datagram, 0) > 0) ++received;
                }
            }
            char byte;
            while (::read(command, &byte, 1) == 1) writeInt(report, received);
            ::_exit(0);
        }
        int answered = 0;
        static int roundTrips[maxProbes];
        for (int i = 0; i < count; ++i) {
            char datagram[64];
            const int size = std::snprintf(datagram, sizeof datagram, "probe %d of the account", i);
            if (::send(sockets[0], datagram, static_cast<size_t>(size), 0) != size) continue;
            timespec start{};
            ::clock_gettime(CLOCK_MONOTONIC, &start);
            while (true) {
                const long elapsed = elapsedMicroseconds(start) / 1000;
                if (elapsed >= answerTimeoutMs) break;
                pollfd readable{sockets[0], POLLIN, 0};
                if (::poll(&readable, 1, static_cast<int>(answerTimeoutMs - elapsed)) <= 0) continue;
                char answer[64];
                const ssize_t n = ::recv(sockets[0], answer, sizeof answer, 0);
                if (n == size && std::memcmp(answer, datagram, static_cast<size_t>(size)) == 0) {
                    roundTrips[answered++] = static_cast<int>(elapsedMicroseconds(start));
                    break;
                }
            }
        }
        std::sort(roundTrips, roundTrips + answered);
        const int median = answered > 0 ? roundTrips[answered / 2] : -1;
        char byte;
        while (::read(command, &byte, 1) == 1) writeInt(report, byte == 'm' ? median : answered);
        ::_exit(0);
    }

    // A datagram socket that counts as `uid`'s, with a receive buffer of
    // downloadBuffer whatever the system's maximum; -1 when either fails.
    static int accountSocket(int family, uid_t uid) {
        const int root = ::setfsuid(uid);
        const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::setfsuid(static_cast<uid_t>(root));
        int buffer = downloadBuffer;
        socklen_t length = sizeof buffer;
        if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0 ||
            ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, &length) != 0 || buffer < downloadBuffer) {
            if (fd >= 0) ::close(fd);
            return -1;
        }
        return fd;
    }

    int ask(char what, std::chrono::milliseconds timeout) {
        if (::write(command_, &what, 1) != 1) return -1;
        return readInt(static_cast<int>(timeout.count()));
    }

    static long elapsedMicroseconds(const timespec& start) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return (now.tv_sec - start.tv_sec) * 1000000 + (now.tv_nsec - start.tv_nsec) / 1000;
    }

    [[noreturn]] static void fail(int report) {
        writeInt(report, -1);
        ::_exit(99);
    }

    static void writeInt(int fd, int value) {
        if (::write(fd, &value, sizeof value) != sizeof value) ::_exit(98);
    }

    int readInt(int timeoutMs) {
        int value = -1;
        pollfd waiting{report_, POLLIN, 0};
        if (::poll(&waiting, 1, timeoutMs) <= 0 || ::read(report_, &value, sizeof value) != sizeof value) return -1;
        return value;
    }

    pid_t pid_ = -1;
    int report_ = -1;
    int command_ = -1;
    bool started_ = false;
};

}  // namespace ferrow::contentfilter::testing
