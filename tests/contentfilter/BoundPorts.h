#pragma once

// Local ports held by another account: a child process that joins a network
// namespace, becomes that uid and binds TCP sockets to the wildcard address
// at the first `count` ports of the namespace's local port range (a plain
// bind(), no listen, no connect), holding them until the object is
// destroyed. Only root can start it; the child uses system calls only (it is
// forked from a threaded test).

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace ferrow::contentfilter::testing {

class BoundPorts {
public:
    BoundPorts(const std::string& netns, int count, uid_t uid) {
        int report[2];
        int hold[2];
        if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        const std::string netnsPath = "/run/netns/" + netns;
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(report[0]);
            ::close(hold[1]);
            runChild(netnsPath.c_str(), count, uid, report[1], hold[0]);
        }
        ::close(report[1]);
        ::close(hold[0]);
        hold_ = hold[1];
        int value = -1;
        pollfd waiting{report[0], POLLIN, 0};
        if (::poll(&waiting, 1, 30000) > 0 && ::read(report[0], &value, sizeof value) == sizeof value) bound_ = value;
        ::close(report[0]);
    }
    ~BoundPorts() {
        ::close(hold_);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    BoundPorts(const BoundPorts&) = delete;
    BoundPorts& operator=(const BoundPorts&) = delete;

    // Ports bound; -1 when the child could not start.
    int bound() const { return bound_; }

private:
    [[noreturn]] static void runChild(const char* netns, int count, uid_t uid, int report, int hold) {
        int bound = -1;
        const int target = ::open(netns, O_RDONLY | O_CLOEXEC);
        if (target < 0 || ::setns(target, CLONE_NEWNET) != 0) finish(report, hold, bound);
        // The namespace's own range: its low end comes first in the file.
        char text[64] = {};
        const int range = ::open("/proc/sys/net/ipv4/ip_local_port_range", O_RDONLY | O_CLOEXEC);
        if (range < 0 || ::read(range, text, sizeof text - 1) <= 0) finish(report, hold, bound);
        ::close(range);
        int low = 0;
        for (const char* c = text; *c >= '0' && *c <= '9'; ++c) low = low * 10 + (*c - '0');
        const rlimit descriptors{static_cast<rlim_t>(count) + 64, static_cast<rlim_t>(count) + 64};
        if (low <= 0 || ::setrlimit(RLIMIT_NOFILE, &descriptors) != 0) finish(report, hold, bound);
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) finish(report, hold, bound);
        bound = 0;
        for (int port = low; bound < count && port <= 65535; ++port) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(static_cast<uint16_t>(port));
            at.sin_addr.s_addr = htonl(INADDR_ANY);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0) {
                ++bound;
            } else {
                ::close(fd);
            }
        }
        finish(report, hold, bound);
    }

    // Says how many are bound and holds them until the test lets go.
    [[noreturn]] static void finish(int report, int hold, int bound) {
        if (::write(report, &bound, sizeof bound) != sizeof bound) ::_exit(98);
        char byte;
        while (::read(hold, &byte, 1) > 0) {
        }
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int hold_ = -1;
    int bound_ = -1;
};

}  // namespace ferrow::contentfilter::testing
