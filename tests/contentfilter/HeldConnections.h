#pragma once

// Idle TCP connections held by another process, as an account: a child
// process that joins a network namespace (when one is named), becomes that
// uid (nobody, 65534, unless told), starts `count` connections to an address
// without sending a byte and holds them until the object is destroyed. Only
// root can start it; the child uses system calls only (it is forked from a
// threaded test). Other kinds: `closedAtOnce` further connections that it
// closes as soon as they are made; or, for UDP, `count` sockets that each send
// a datagram and are kept, and `closedAtOnce` that send one and are closed.
// `sent`: bytes each kept TCP connection sends once connected (then it holds).

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace ferrow::contentfilter::testing {

class HeldConnections {
public:
    static constexpr uid_t nobody = 65534;
    static constexpr int maxCount = 1024;

    enum class Kind { tcp, udp };

    HeldConnections(const sockaddr_storage& to, socklen_t length, int count, const std::string& netns = {},
                    uid_t uid = nobody, Kind kind = Kind::tcp, int closedAtOnce = 0, const std::string& sent = {}) {
        if (count > maxCount) throw std::invalid_argument("too many connections");
        int report[2];
        int command[2];
        if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(command, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        const std::string netnsPath = netns.empty() ? std::string() : "/run/netns/" + netns;
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(report[0]);
            ::close(command[1]);
            runChild(uid, to, length, count, netnsPath.empty() ? nullptr : netnsPath.c_str(), report[1], command[0], kind,
                     closedAtOnce, sent);
        }
        ::close(report[1]);
        ::close(command[0]);
        report_ = report[0];
        command_ = command[1];
        opened_ = readInt();
    }
    ~HeldConnections() {
        ::close(command_);
        ::close(report_);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    HeldConnections(const HeldConnections&) = delete;
    HeldConnections& operator=(const HeldConnections&) = delete;

    // Connections started; -1 when the child could not start them.
    int opened() const { return opened_; }

    // How many are open now and how many were reset or ended.
    std::pair<int, int> status() {
        const char ask = 's';
        if (::write(command_, &ask, 1) != 1) return {-1, -1};
        const int open = readInt();
        return {open, readInt()};
    }

private:
    [[noreturn]] static void runChild(uid_t uid, const sockaddr_storage& to, socklen_t length, int count,
                                      const char* netns, int report, int command, Kind kind, int closedAtOnce,
                                      const std::string& sent) {
        if (netns) {
            const int target = ::open(netns, O_RDONLY | O_CLOEXEC);
            if (target < 0 || ::setns(target, CLONE_NEWNET) != 0) fail(report);
        }
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) fail(report);
        const int type = kind == Kind::tcp ? SOCK_STREAM : SOCK_DGRAM;
        auto start = [&]() {
            const int fd = ::socket(to.ss_family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) return -1;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), length) != 0 && errno != EINPROGRESS) {
                ::close(fd);
                return -1;
            }
            if (kind == Kind::udp && ::send(fd, "q", 1, 0) != 1) {
                ::close(fd);
                return -1;
            }
            return fd;
        };
        int sockets[maxCount];
        int opened = 0;
        for (int i = 0; i < count; ++i) {
            const int fd = start();
            if (fd >= 0) sockets[opened++] = fd;
        }
        for (int i = 0; i < opened && kind == Kind::tcp && !sent.empty(); ++i) {
            size_t off = 0;
            while (off < sent.size()) {
                pollfd writable{sockets[i], POLLOUT, 0};
                if (::poll(&writable, 1, 2000) <= 0) break;
                const ssize_t n = ::send(sockets[i], sent.data() + off, sent.size() - off, MSG_NOSIGNAL);
                if (n < 0 && errno == EAGAIN) continue;
                if (n <= 0) break;
                off += static_cast<size_t>(n);
            }
        }
        for (int i = 0; i < closedAtOnce; ++i) {
            const int fd = start();
            if (fd < 0) continue;
            if (kind == Kind::tcp) {
                pollfd connected{fd, POLLOUT, 0};
                ::poll(&connected, 1, 1000);
            }
            ::close(fd);
        }
        writeInt(report, opened);
        char byte;
        while (::read(command, &byte, 1) == 1) {
            int open = 0;
            int ended = 0;
            for (int i = 0; i < opened; ++i) {
                char peeked;
                const ssize_t n = ::recv(sockets[i], &peeked, 1, MSG_PEEK | MSG_DONTWAIT);
                if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN))) {
                    ++open;
                } else {
                    ++ended;
                }
            }
            writeInt(report, open);
            writeInt(report, ended);
        }
        ::_exit(0);
    }

    [[noreturn]] static void fail(int report) {
        writeInt(report, -1);
        ::_exit(99);
    }

    static void writeInt(int fd, int value) {
        if (::write(fd, &value, sizeof value) != sizeof value) ::_exit(98);
    }

    int readInt() {
        int value = -1;
        pollfd waiting{report_, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) <= 0 || ::read(report_, &value, sizeof value) != sizeof value) return -1;
        return value;
    }

    pid_t pid_ = -1;
    int report_ = -1;
    int command_ = -1;
    int opened_ = -1;
};

}  // namespace ferrow::contentfilter::testing
