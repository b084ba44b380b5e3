// Content filter: what one account's owner look-ups and namings cost everyone
// else, for each input a process chooses.
//
// Every case but `mounts` runs the filter executable in a network namespace of
// its own, has an account (nobody, 65534: the holder) make something costly
// for it to look at and send datagrams to UDP 443 from it, and meanwhile has
// another account (65532) open --flows new flows, one datagram each from a new
// socket, one every 100 ms: how many are answered within 5 s, their median and
// slowest round trips, the CPU of the filter's owner look-up thread and the
// filter's resident memory. Needs root (network namespaces, TPROXY, other uids).
//
//   --case tables (the default): the holder keeps --tables threads, each with a
//       descriptor table of its own (unshare(CLONE_FILES)) from which it sent
//       one datagram, and starts --rate more a second, each sending one; with
//       --uids N its threads run as N subordinate uids of the holder (a
//       /etc/subuid of the bench's own, bind-mounted for the filter).
//       --tables 0 --rate 0: the other account alone.
//   --case mapped: the holder maps --files small files of its own executable
//       (4 KiB each, its ELF header) executable and forks --rate children a
//       second, each sending one datagram from a new socket (and living 5 s);
//       --loader runs the holder through the dynamic loader, so that the
//       filter must find its program among what is mapped.
//   --case descriptors: the holder holds --descriptors open descriptors and
//       forks --rate children a second that inherit them, each sending one.
//   --case processes: the holder starts --processes sleeping processes (each
//       sending one datagram) and --rate more a second; with --ended they all
//       end before the other account's flows begin.
//   --case namespaces: the holder keeps --namespaces user and mount namespaces
//       of --mounts mounts each, a process in each sending one datagram from a
//       new socket, --rate a second in all, round the namespaces.
//   --case mounts: a process of nobody in a user and mount namespace of its own
//       holding --mounts mounts, its executable at a path that only that
//       namespace has: the CPU one look-up of its socket's owner and its name
//       takes (a new look-up object each time, so nothing is remembered
//       between them), the first and the median of 20, and the first one's
//       longest part. Needs root (to start a process as nobody).
//
//   contentfilter_owner_bench [--case tables|mapped|descriptors|processes|namespaces|mounts]
//                             [--tables N] [--uids N] [--rate N] [--flows N] [--files N] [--loader]
//                             [--descriptors N] [--processes N] [--ended] [--namespaces N]
//                             [--mounts N] [--filter PATH]
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/futex.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "contentfilter/NamespacePair.h"
#include "format/V4Writer.h"
#include "platform/ProcessIdentityLookup.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ferrow::contentfilter::testing::address;
using ferrow::contentfilter::testing::enterNamespace;
using ferrow::contentfilter::testing::ipTool;
using ferrow::contentfilter::testing::NamespacePair;

constexpr const char* clientAddress = "10.234.0.1";
constexpr const char* originAddress = "10.234.0.2";
constexpr uint16_t quicPort = 443;
constexpr uint16_t filterPort = 15391;
constexpr uid_t holderUid = 65534;
constexpr uid_t otherUid = 65532;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string loadAverage() {
    std::istringstream in(readFile("/proc/loadavg"));
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool become(uid_t uid) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0;
}

// A child with pipes to its standard input and output.
struct Child {
    pid_t pid = 0;
    int in = -1;
    int out = -1;

    static Child spawn(std::vector<std::string> args) {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        Child child;
        if (::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start " + args[0]);
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        child.in = toChild[1];
        child.out = fromChild[0];
        return child;
    }

    // One line of its output; empty at its end or after the time-out.
    std::string line(std::chrono::milliseconds timeout = 30s) const {
        std::string text;
        const auto until = Clock::now() + timeout;
        char c = 0;
        while (Clock::now() < until) {
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            if (::read(out, &c, 1) != 1 || c == '\n') break;
            text += c;
        }
        return text;
    }
    int finish() {
        if (in >= 0) ::close(in);
        in = -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (out >= 0) ::close(out);
        out = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// MARK: children

// In the origin namespace: answers datagrams to UDP 443 with their own bytes
// until its standard input ends.
int runOrigin() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto at = address(originAddress, quicPort);
    const int buffer = 8 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    while (true) {
        pollfd waiting[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(waiting, 2, -1) <= 0) continue;
        if (waiting[1].revents) return 0;
        char datagram[2048];
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n >= 5 && std::memcmp(datagram, "probe", 5) == 0) {
            ::sendto(fd, datagram, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&from), length);
        }
    }
}

std::atomic<int> tablesReady{0};
int holderWait = 0;  // the threads wait on it (a futex) until the process ends

// A thread that takes a descriptor table of its own, sends one datagram to
// UDP 443 from a new socket there and waits.
void* ownTableSender(void*) {
    if (::unshare(CLONE_FILES) == 0) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const auto to = address(originAddress, quicPort);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
            ::send(fd, "held", 4, 0);
        }
        ++tablesReady;
    }
    while (true) ::syscall(SYS_futex, &holderWait, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
    return nullptr;
}

bool startSender() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = ::pthread_create(&thread, &attributes, ownTableSender, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

// `count` threads with tables of their own, each having sent a datagram, then
// `rate` more a second until the standard input ends. As `uid`, or with
// `uids` > 1 as that many processes, each of its own uid of `uid`'s
// subordinate range (subordinateBase on), sharing the threads and the rate.
// "ready N" once all have sent; "started N" at the end.
constexpr uid_t subordinateBase = 300000;

int holdTables(int count, int rate) {
    for (int i = 0; i < count; ++i) {
        if (!startSender()) return 1;
    }
    while (tablesReady.load() < count) std::this_thread::sleep_for(1ms);
    std::printf("ready %d\n", tablesReady.load());
    std::fflush(stdout);
    int started = 0;
    const auto start = Clock::now();
    while (true) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        for (; rate > 0 && started < static_cast<int>(elapsed * rate); ++started) startSender();
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, rate > 0 ? std::max(1, 1000 / rate) : -1) > 0) break;
    }
    std::printf("started %d\n", started);
    std::fflush(stdout);
    ::_exit(0);
}

// Runs `body` in `count` processes (each given its index) with pipes to their
// standard input and output: "ready N" once each said "ready", and each one's
// last line summed up at the end of the standard input.
template <typename Body>
int inProcesses(int count, Body body) {
    std::vector<Child> children;
    for (int i = 0; i < count; ++i) {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return 1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only its own pipes: the others' ends would keep their inputs open.
            for (const auto& other : children) {
                ::close(other.in);
                ::close(other.out);
            }
            ::dup2(toChild[0], STDIN_FILENO);
            ::dup2(fromChild[1], STDOUT_FILENO);
            for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
            ::_exit(body(i));
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        children.push_back(Child{pid, toChild[1], fromChild[0]});
    }
    int ready = 0;
    for (auto& child : children) {
        const std::string line = child.line(300s);
        if (line.rfind("ready ", 0) == 0) ready += std::atoi(line.c_str() + 6);
    }
    std::printf("ready %d\n", ready);
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    int started = 0;
    for (auto& child : children) {
        ::close(child.in);
        child.in = -1;
        const std::string line = child.line(60s);
        if (line.rfind("started ", 0) == 0) started += std::atoi(line.c_str() + 8);
        child.finish();
    }
    std::printf("started %d\n", started);
    std::fflush(stdout);
    return 0;
}

int runHolder(int count, int rate, uid_t uid, int uids) {
    if (uids <= 1) {
        if (!become(uid)) return 1;
        return holdTables(count, rate);
    }
    return inProcesses(uids, [&](int i) {
        if (!become(subordinateBase + static_cast<uid_t>(i))) return 1;
        return holdTables(count / uids, rate / uids);
    });
}

// A child that sends one datagram to UDP 443 from a new socket and lives on
// for 5 s (so that its owner can be looked up), then ends.
void forkSender() {
    const pid_t pid = ::fork();
    if (pid != 0) return;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto to = address(originAddress, quicPort);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) ::send(fd, "held", 4, 0);
    ::sleep(5);
    ::_exit(0);
}

// Forks `rate` senders a second until the standard input ends, reaping the
// ended ones: "started N" then.
int forkSenders(int rate) {
    int started = 0;
    const auto start = Clock::now();
    while (true) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        for (; rate > 0 && started < static_cast<int>(elapsed * rate); ++started) forkSender();
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, rate > 0 ? std::max(1, 1000 / rate) : 1000) > 0) break;
    }
    std::printf("started %d\n", started);
    std::fflush(stdout);
    return 0;
}

// As `uid`: `count` files of 4 KiB in `folder` (each the first 4 KiB of this
// program: its ELF header), each mapped executable, then `rate` senders a
// second forked with those mappings.
int runMappedHolder(int count, int rate, uid_t uid, const std::string& folder) {
    if (!become(uid)) return 1;
    const int self = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    char header[4096] = {};
    if (self < 0 || ::pread(self, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return 1;
    ::close(self);
    for (int i = 0; i < count; ++i) {
        const std::string path = folder + "/" + std::to_string(i);
        const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0755);
        if (fd < 0 || ::write(fd, header, sizeof header) != static_cast<ssize_t>(sizeof header) ||
            ::mmap(nullptr, sizeof header, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0) == MAP_FAILED) {
            std::printf("mapping %d failed: %s\n", i, std::strerror(errno));
            return 1;
        }
        ::close(fd);
    }
    std::printf("ready %d\n", count);
    std::fflush(stdout);
    return forkSenders(rate);
}

// As `uid`: `count` descriptors held open, then `rate` senders a second
// forked with them.
int runDescriptorHolder(int count, int rate, uid_t uid) {
    rlimit limit{static_cast<rlim_t>(count) + 256, static_cast<rlim_t>(count) + 256};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
    if (!become(uid)) return 1;
    for (int i = 0; i < count; ++i) {
        if (::open("/dev/null", O_RDONLY) < 0) {
            std::printf("descriptor %d failed: %s\n", i, std::strerror(errno));
            return 1;
        }
    }
    std::printf("ready %d\n", count);
    std::fflush(stdout);
    return forkSenders(rate);
}

// As `uid`: `count` sleeping processes, each having sent one datagram, and
// `rate` more a second; with `ended`, all end at once after "ready" and
// none are started after.
int runProcessHolder(int count, int rate, uid_t uid, bool ended) {
    if (!become(uid)) return 1;
    int sent[2];
    if (::pipe2(sent, O_CLOEXEC) != 0) return 1;
    std::vector<pid_t> sleepers;
    auto sleeper = [&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const auto to = address(originAddress, quicPort);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
                ::send(fd, "held", 4, 0);
            }
            if (::write(sent[1], "s", 1) != 1) ::_exit(1);
            while (true) ::pause();
        }
        if (pid > 0) sleepers.push_back(pid);
    };
    for (int i = 0; i < count; ++i) sleeper();
    for (int i = 0; i < count; ++i) {
        char byte;
        if (::read(sent[0], &byte, 1) != 1) return 1;
    }
    if (ended) {
        for (pid_t pid : sleepers) ::kill(pid, SIGKILL);
        for (pid_t pid : sleepers) ::waitpid(pid, nullptr, 0);
        sleepers.clear();
        rate = 0;
    }
    std::printf("ready %d\n", count);
    std::fflush(stdout);
    int started = 0;
    const auto start = Clock::now();
    while (true) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        for (; rate > 0 && started < static_cast<int>(elapsed * rate); ++started) sleeper();
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, rate > 0 ? std::max(1, 1000 / rate) : -1) > 0) break;
    }
    for (pid_t pid : sleepers) ::kill(pid, SIGKILL);
    for (pid_t pid : sleepers) ::waitpid(pid, nullptr, 0);
    std::printf("started %d\n", started);
    std::fflush(stdout);
    return 0;
}

bool writeText(const std::string& path, const std::string& text);

// As `uid`: `count` processes, each in a user and mount namespace of its own
// with `mounts` tmpfs mounts, each sending one datagram from a new socket in
// turn, `rate` a second in all.
int runNamespaceHolder(int count, int mounts, int rate, uid_t uid) {
    if (!become(uid) || ::prctl(PR_SET_DUMPABLE, 1) != 0) return 1;
    return inProcesses(count, [&](int index) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeText("/proc/self/setgroups", "deny") ||
            !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeText("/proc/self/gid_map", "0 " + std::to_string(uid) + " 1")) {
            return 1;
        }
        if (::mount("none", "/mnt", "tmpfs", 0, "size=64m") != 0) return 1;
        for (int i = 0; i < mounts; ++i) {
            const std::string point = "/mnt/" + std::to_string(i);
            if (::mkdir(point.c_str(), 0755) != 0 || ::mount("none", point.c_str(), "tmpfs", 0, "size=4k") != 0) {
                return 1;
            }
        }
        std::printf("ready 1\n");
        std::fflush(stdout);
        // Its turn every count/rate seconds, shifted by its index.
        const auto interval = std::chrono::duration<double>(rate > 0 ? static_cast<double>(count) / rate : 3600.0);
        auto next = Clock::now() + std::chrono::duration_cast<Clock::duration>(interval * index / count);
        int sent = 0;
        while (true) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
            pollfd input{STDIN_FILENO, POLLIN, 0};
            if (::poll(&input, 1, static_cast<int>(std::max<int64_t>(0, wait.count()))) > 0) break;
            if (Clock::now() < next) continue;
            next += std::chrono::duration_cast<Clock::duration>(interval);
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const auto to = address(originAddress, quicPort);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
                ::send(fd, "held", 4, 0);
                ++sent;
            }
            // Kept a while, so that its owner can be looked up; closed at the next.
            static int previous = -1;
            if (previous >= 0) ::close(previous);
            previous = fd;
        }
        std::printf("started %d\n", sent);
        std::fflush(stdout);
        return 0;
    });
}

// As `uid`: `count` new flows, each a datagram from a new socket, one every
// 100 ms: each one's round trip in ms, or -1 when no answer came within 5 s,
// a line each.
int runProber(int count, uid_t uid) {
    if (!become(uid)) return 1;
    const auto to = address(originAddress, quicPort);
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        double elapsed = -1;
        const std::string datagram = "probe " + std::to_string(i);
        const auto start = Clock::now();
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
            ::send(fd, datagram.data(), datagram.size(), 0) == static_cast<ssize_t>(datagram.size())) {
            while (Clock::now() - start < 5s) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                char answer[64];
                const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
                if (n == static_cast<ssize_t>(datagram.size()) && std::memcmp(answer, datagram.data(), datagram.size()) == 0) {
                    elapsed = ms(Clock::now() - start);
                    break;
                }
            }
        }
        if (fd >= 0) ::close(fd);
        std::printf("%.2f\n", elapsed);
        std::fflush(stdout);
        std::this_thread::sleep_for(100ms);
    }
    return 0;
}

bool writeText(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    return written;
}

// As nobody, in a user and mount namespace of its own: `count` tmpfs mounts
// under `folder`, then this program bind-mounted at folder/program (a path
// only this namespace has) and run from there ("ready" once it runs).
int runMountHolder(int count, const std::string& folder, const std::string& self, const std::string& port) {
    // Its /proc files stay its own once it is nobody.
    if (!become(holderUid) || ::prctl(PR_SET_DUMPABLE, 1) != 0) return 1;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeText("/proc/self/setgroups", "deny") ||
        !writeText("/proc/self/uid_map", "0 " + std::to_string(holderUid) + " 1") ||
        !writeText("/proc/self/gid_map", "0 " + std::to_string(holderUid) + " 1")) {
        std::printf("no user namespace: %s\n", std::strerror(errno));
        return 1;
    }
    if (::mount("none", folder.c_str(), "tmpfs", 0, "size=64m") != 0) return 1;
    for (int i = 0; i < count; ++i) {
        const std::string point = folder + "/" + std::to_string(i);
        if (::mkdir(point.c_str(), 0755) != 0 || ::mount("none", point.c_str(), "tmpfs", 0, "size=4k") != 0) {
            std::printf("mount %d failed: %s\n", i, std::strerror(errno));
            return 1;
        }
    }
    const std::string program = folder + "/program";
    const int created = ::open(program.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0755);
    if (created < 0) return 1;
    ::close(created);
    if (::mount(self.c_str(), program.c_str(), nullptr, MS_BIND, nullptr) != 0) return 1;
    char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--sleeper"), const_cast<char*>(port.c_str()),
                    nullptr};
    ::execve(program.c_str(), args, environ);
    return 1;
}

// A UDP socket connected to the loopback `port`: "ready LOCALPORT"; holds it until its input ends.
int runSleeper(int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto to = address("127.0.0.1", static_cast<uint16_t>(port));
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return 1;
    }
    std::printf("ready %d\n", ntohs(local.sin_port));
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

// MARK: the cases

// The CPU ticks of each thread of a process, by name.
std::map<std::string, long long> threadTicks(pid_t pid) {
    std::map<std::string, long long> ticks;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const std::string stat = readFile(entry.path() / "stat");
        const size_t open = stat.find('(');
        const size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        long long total = 0;
        for (int i = 3; fields >> field && i <= 15; ++i) {
            if (i >= 14) total += std::atoll(field.c_str());
        }
        ticks[stat.substr(open + 1, close - open - 1)] += total;
    }
    return ticks;
}

void writeSupportFiles(const std::filesystem::path& support) {
    ferrow::format::V4Writer::Input input;
    input.categories.push_back({1, "adsTrackersPro"});
    ferrow::format::CategorySet set;
    set.insert(0);
    input.exactDomains["blocked.example"] = set;
    auto bytes = ferrow::format::V4Writer::write(input).bytes;
    std::ofstream(support / "blocklist-v4.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(support / "config.json")
        << R"({"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"], "loggingLevel": 0})";
    std::ofstream(support / "daemon-config.json") << R"({"appRules": []})";
}

long residentKiB(pid_t pid) {
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// What the holder is asked to make: its arguments after the program, and a
// line saying what it is.
struct HolderRun {
    std::vector<std::string> args;  // empty: the other account alone
    std::string description;
    bool loader = false;            // run through the dynamic loader
    int subordinateUids = 0;        // a /etc/subuid giving the holder that many
};

// The dynamic loader this program names.
std::string dynamicLoader() {
    for (const char* path : {"/lib64/ld-linux-x86-64.so.2", "/lib/ld-linux-aarch64.so.1"}) {
        if (::access(path, X_OK) == 0) return path;
    }
    return {};
}

int runFlowsCase(const HolderRun& run, int flows, const std::string& filterPath) {
    NamespacePair namespaces("fcow", {clientAddress, originAddress});
    if (!namespaces.ready) {
        std::printf("contentfilter_owner_bench: cannot set up network namespaces; skipped\n");
        return 0;
    }
    // Room for the holder's threads, tables and processes.
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_NPROC, &unlimited);
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    Child origin = Child::spawn({ipTool, "netns", "exec", namespaces.origin, self, "--origin"});
    if (origin.line() != "ready") {
        std::printf("the origin did not start\n");
        return 1;
    }
    if (!enterNamespace(namespaces.client)) {
        std::printf("cannot join the client namespace\n");
        return 1;
    }
    char dirTemplate[] = "/tmp/ferrow-owner-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(dirTemplate);
    std::filesystem::permissions(dir, std::filesystem::perms(0755));
    for (const char* sub : {"support", "run", "log", "holder"}) std::filesystem::create_directories(dir / sub);
    ::chown((dir / "holder").c_str(), holderUid, holderUid);
    writeSupportFiles(dir / "support");
    if (run.subordinateUids > 0) {
        // The holder's subordinate uids, for the filter alone: a mount namespace of the bench's own.
        const auto file = dir / "subuid";
        std::ofstream(file) << holderUid << ":" << subordinateBase << ":65536\n";
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(file.c_str(), "/etc/subuid", nullptr, MS_BIND, nullptr) != 0) {
            std::printf("cannot give the filter a /etc/subuid of its own: %s\n", std::strerror(errno));
            return 1;
        }
    }
    pid_t filter = 0;
    {
        std::vector<std::string> args = {filterPath, "--support-dir", (dir / "support").string(),
                                         "--run-dir", (dir / "run").string(), "--log-dir", (dir / "log").string(),
                                         "--tproxy-port", std::to_string(filterPort)};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&filter, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            std::printf("cannot start the filter\n");
            return 1;
        }
    }
    const auto until = Clock::now() + 30s;
    while (readFile((dir / "log" / "ferrow-contentfilter.log").string()).find("CONTENT FILTER READY") ==
               std::string::npos &&
           Clock::now() < until) {
        std::this_thread::sleep_for(50ms);
    }
    std::printf("filter %s; %s; load average %s\n", filterPath.c_str(),
                run.args.empty() ? "the other account alone" : run.description.c_str(), loadAverage().c_str());
    std::fflush(stdout);
    const long residentBefore = residentKiB(filter);
    std::optional<Child> holder;
    if (!run.args.empty()) {
        const auto start = Clock::now();
        std::vector<std::string> args;
        if (run.loader) args.push_back(dynamicLoader());
        args.push_back(self);
        for (const auto& arg : run.args) args.push_back(arg == "{holder}" ? (dir / "holder").string() : arg);
        holder = Child::spawn(args);
        const std::string ready = holder->line(300s);
        std::printf("  holder: %s in %.0f ms\n", ready.c_str(), ms(Clock::now() - start));
        std::this_thread::sleep_for(2s);
    }
    const auto before = threadTicks(filter);
    const auto start = Clock::now();
    Child prober = Child::spawn({self, "--prober", std::to_string(flows), std::to_string(otherUid)});
    std::vector<double> times;
    for (int i = 0; i < flows; ++i) {
        const std::string line = prober.line(30s);
        times.push_back(line.empty() ? -1 : std::atof(line.c_str()));
    }
    prober.finish();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto after = threadTicks(filter);
    const long residentAfter = residentKiB(filter);
    std::vector<double> answered;
    for (double t : times) {
        if (t >= 0) answered.push_back(t);
    }
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const auto owners = [&](const std::map<std::string, long long>& ticks) {
        auto it = ticks.find("flow-owners");
        return it == ticks.end() ? 0LL : it->second;
    };
    std::printf("  uid %d: %zu of %d new flows answered within 5 s, median %.1f ms, slowest %.1f ms; owner look-ups "
                "%.0f %% of a CPU over %.1f s; filter resident %.1f -> %.1f MiB; load average %s\n",
                static_cast<int>(otherUid), answered.size(), flows, median(answered),
                answered.empty() ? -1.0 : *std::max_element(answered.begin(), answered.end()),
                100.0 * static_cast<double>(owners(after) - owners(before)) / tick / seconds, seconds,
                static_cast<double>(residentBefore) / 1024.0, static_cast<double>(residentAfter) / 1024.0,
                loadAverage().c_str());
    if (holder) {
        ::close(holder->in);
        holder->in = -1;
        std::printf("  holder: %s\n", holder->line(120s).c_str());
        holder->finish();
    }
    std::fflush(stdout);
    ::kill(filter, SIGTERM);
    ::waitpid(filter, nullptr, 0);
    origin.finish();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}

double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

int runMountsCase(int mounts) {
    using Lookup = ferrow::platform::ProcessIdentityLookup;
    char dirTemplate[] = "/tmp/ferrow-mounts-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(dirTemplate);
    std::filesystem::permissions(dir, std::filesystem::perms(0755));
    // A copy nobody may run.
    const std::filesystem::path copy = dir / "bench";
    std::filesystem::copy_file("/proc/self/exe", copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    const std::filesystem::path folder = dir / "namespace";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms(0777));
    const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    auto at = address("127.0.0.1", 0);
    socklen_t length = sizeof at;
    ::bind(server, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    ::getsockname(server, reinterpret_cast<sockaddr*>(&at), &length);
    const auto start = Clock::now();
    Child holder = Child::spawn({copy.string(), "--mount-holder", std::to_string(mounts), folder.string(), copy.string(),
                                 std::to_string(ntohs(at.sin_port))});
    const std::string ready = holder.line(300s);
    if (ready.rfind("ready ", 0) != 0) {
        std::printf("the process in a namespace of %d mounts did not start: %s\n", mounts, ready.c_str());
        holder.finish();
        return 1;
    }
    std::printf("a process in a mount namespace of %d mounts (made in %.0f ms); load average %s\n", mounts,
                ms(Clock::now() - start), loadAverage().c_str());
    Lookup::Endpoint local;
    local.address = {127, 0, 0, 1};
    local.port = static_cast<uint16_t>(std::atoi(ready.c_str() + 6));
    Lookup::Endpoint remote = local;
    remote.port = ntohs(at.sin_port);
    // Its socket's owner searched for a part at a time, as the filter does, then named.
    std::vector<double> costs;
    std::string name;
    for (int i = 0; i < 20; ++i) {
        Lookup lookup;
        const auto socket = Lookup::socketInfo(Lookup::Transport::udp, local, remote);
        if (!socket) break;
        Lookup::Search search(Lookup::Transport::udp, local, remote, *socket);
        double longest = 0;
        double total = 0;
        int parts = 0;
        for (bool over = false; !over; ++parts) {
            const double before = threadCpuMs();
            over = lookup.advance(search);
            const double cost = threadCpuMs() - before;
            longest = std::max(longest, cost);
            total += cost;
        }
        name = search.program().name;
        costs.push_back(total);
        if (i == 0) {
            std::printf("  the first look-up and naming: %d parts, %.2f ms of CPU in all, the longest part %.2f ms\n",
                        parts, total, longest);
        }
    }
    std::printf("  named %s: CPU a look-up %.2f ms the first, median %.3f ms of %zu; load average %s\n",
                name.empty() ? "(none)" : name.c_str(), costs.empty() ? -1.0 : costs.front(), median(costs),
                costs.size(), loadAverage().c_str());
    holder.finish();
    ::close(server);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string caseName = "tables";
    int tables = 4000, rate = 20, flows = 50, mounts = 30000, uids = 1, files = 10000, descriptors = 19000,
        processes = 5000, namespaceCount = 20;
    bool loader = false, ended = false, rateGiven = false, mountsGiven = false;
    std::string filterPath = FERROW_CONTENTFILTER_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--origin") return runOrigin();
        if (arg == "--sleeper" && i + 1 < argc) return runSleeper(std::atoi(argv[i + 1]));
        if (arg == "--holder" && i + 4 < argc) {
            return runHolder(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), static_cast<uid_t>(std::atoi(argv[i + 3])),
                             std::atoi(argv[i + 4]));
        }
        if (arg == "--mapped-holder" && i + 4 < argc) {
            return runMappedHolder(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]),
                                   static_cast<uid_t>(std::atoi(argv[i + 3])), argv[i + 4]);
        }
        if (arg == "--descriptor-holder" && i + 3 < argc) {
            return runDescriptorHolder(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]),
                                       static_cast<uid_t>(std::atoi(argv[i + 3])));
        }
        if (arg == "--process-holder" && i + 4 < argc) {
            return runProcessHolder(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]),
                                    static_cast<uid_t>(std::atoi(argv[i + 3])), std::string(argv[i + 4]) == "ended");
        }
        if (arg == "--namespace-holder" && i + 4 < argc) {
            return runNamespaceHolder(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), std::atoi(argv[i + 3]),
                                      static_cast<uid_t>(std::atoi(argv[i + 4])));
        }
        if (arg == "--prober" && i + 2 < argc) {
            return runProber(std::atoi(argv[i + 1]), static_cast<uid_t>(std::atoi(argv[i + 2])));
        }
        if (arg == "--mount-holder" && i + 4 < argc) {
            return runMountHolder(std::atoi(argv[i + 1]), argv[i + 2], argv[i + 3], argv[i + 4]);
        }
        auto number = [&](int& into) {
            into = std::atoi(argv[++i]);
            return true;
        };
        if (arg == "--case" && i + 1 < argc) {
            caseName = argv[++i];
        } else if (arg == "--tables" && i + 1 < argc) {
            number(tables);
        } else if (arg == "--rate" && i + 1 < argc) {
            rateGiven = number(rate);
        } else if (arg == "--flows" && i + 1 < argc) {
            number(flows);
        } else if (arg == "--mounts" && i + 1 < argc) {
            mountsGiven = number(mounts);
        } else if (arg == "--uids" && i + 1 < argc) {
            number(uids);
        } else if (arg == "--files" && i + 1 < argc) {
            number(files);
        } else if (arg == "--descriptors" && i + 1 < argc) {
            number(descriptors);
        } else if (arg == "--processes" && i + 1 < argc) {
            number(processes);
        } else if (arg == "--namespaces" && i + 1 < argc) {
            number(namespaceCount);
        } else if (arg == "--loader") {
            loader = true;
        } else if (arg == "--ended") {
            ended = true;
        } else if (arg == "--filter" && i + 1 < argc) {
            filterPath = argv[++i];
        } else if (arg.rfind("--benchmark", 0) != 0) {
            std::fprintf(stderr,
                         "usage: contentfilter_owner_bench [--case tables|mapped|descriptors|processes|namespaces|mounts]\n"
                         "         [--tables N] [--uids N] [--rate N] [--flows N] [--files N] [--loader]\n"
                         "         [--descriptors N] [--processes N] [--ended] [--namespaces N] [--mounts N]\n"
                         "         [--filter PATH]\n");
            return 2;
        }
    }
    if (::geteuid() != 0) {
        std::printf("contentfilter_owner_bench: needs root (network namespaces, TPROXY, other uids); skipped\n");
        return 0;
    }
    signal(SIGPIPE, SIG_IGN);
    if (caseName == "mounts") return runMountsCase(mounts);
    const std::string holder = std::to_string(holderUid);
    HolderRun run;
    if (caseName == "tables") {
        if (tables > 0 || rate > 0) run.args = {"--holder", std::to_string(tables), std::to_string(rate), holder,
                                                std::to_string(uids)};
        run.description = "uid " + holder + (uids > 1 ? " (as " + std::to_string(uids) + " subordinate uids)" : "") +
                          " keeps " + std::to_string(tables) + " threads with tables of their own, " +
                          std::to_string(rate) + " more a second";
        run.subordinateUids = uids > 1 ? uids : 0;
    } else if (caseName == "mapped") {
        if (!rateGiven) rate = 3;
        run.args = {"--mapped-holder", std::to_string(files), std::to_string(rate), holder, "{holder}"};
        run.loader = loader;
        run.description = "uid " + holder + " maps " + std::to_string(files) +
                          " files of its own executable (4 KiB each) and forks " + std::to_string(rate) +
                          " senders a second" + (loader ? ", run through the dynamic loader" : "");
    } else if (caseName == "descriptors") {
        if (!rateGiven) rate = 10;
        run.args = {"--descriptor-holder", std::to_string(descriptors), std::to_string(rate), holder};
        run.description = "uid " + holder + " forks " + std::to_string(rate) + " senders a second, each inheriting " +
                          std::to_string(descriptors) + " descriptors";
    } else if (caseName == "processes") {
        if (!rateGiven) rate = ended ? 0 : 20;
        run.args = {"--process-holder", std::to_string(processes), std::to_string(rate), holder,
                    ended ? "ended" : "kept"};
        run.description = "uid " + holder + " started " + std::to_string(processes) + " sleeping senders" +
                          (ended ? ", all ended before the flows" : ", " + std::to_string(rate) + " more a second");
    } else if (caseName == "namespaces") {
        if (!rateGiven) rate = 20;
        if (!mountsGiven) mounts = 10000;
        run.args = {"--namespace-holder", std::to_string(namespaceCount), std::to_string(mounts),
                    std::to_string(rate), holder};
        run.description = "uid " + holder + " keeps " + std::to_string(namespaceCount) +
                          " mount namespaces of " + std::to_string(mounts) + " mounts, a new socket in one " +
                          std::to_string(rate) + " times a second";
    } else {
        std::fprintf(stderr, "unknown case: %s\n", caseName.c_str());
        return 2;
    }
    return runFlowsCase(run, flows, filterPath);
}
