// Content filter under a flood from another account: the filter executable in
// a network namespace of its own, an account (nobody, 65534) holding --flows
// idle TCP connections through it, and root's new connections meanwhile.
// Prints, with the load average: how fast the filter takes in the flood, how
// many of root's flows it accepts a second while the flood is held, the
// filter's CPU and resident memory, its memory after the flood, and how long a
// server that speaks first waits for its greeting to reach the client.
// Needs root (network namespaces, TPROXY, other uids).
//
// --case picks another flood, each followed by others' connections (root's and
// another account's, uid 65532: the time to an answer, the tries that fail),
// the flows the filter holds (its sockets, two a relayed flow) and its memory:
//   closed        the account holds 4 096 idle connections, then connects and
//                 closes at once 8 194 times to a server that keeps half-closed
//                 connections; then every process of the account ends
//   udp           the account sends to UDP 443 from 4 200 kept sockets and from
//                 5 000 closed at once, again every 20 s, for 60 s
//   two-accounts  two accounts (65534 and 65533) hold 9 000 idle connections each
//   tls           the account keeps 4 000 connections, each holding 30 000 bytes of
//                 a ClientHello whose record declares 32 000, closed and opened
//                 again every 9.5 s, four times; others try every 2 s meanwhile
//   http          the same with 30 000 bytes of an HTTP head without its end
//   connect       two accounts (65534 and 65533) make 9 000 connection attempts
//                 each at once: how long the filter takes to answer them all
//                 (admitted or reset), others trying every second meanwhile
//   bytes         four processes of the account, 128 connections each, send
//                 4 000 bytes of an HTTP head without its Host and its end, one
//                 byte a segment (TCP_NODELAY), the connections taking turns
//   hello         64 connections send a 4 000-byte ClientHello the same way
//   relayed       64 connections send a whole request at once, then, relayed,
//                 a 4 000-byte body one byte a segment
//   udp-flood     four processes of the account send 100-byte datagrams to UDP 443
//                 from 256 sockets each, as fast as they can, for 20 s, while
//                 root and another account each send 100 datagrams that the
//                 server answers, from the flood's first moment and again a
//                 second in: answered, and their round trips
//   udp-churn     the same with one process of the account sending each
//                 datagram from a new socket instead
//   udp-blocked   the udp-flood from an application blocked by an app rule
//                 (a copy of this program)
//   trickle       four processes of the account, 128 connections each, send a
//                 whole request, then, relayed, a long body one byte a segment,
//                 for 20 s, while others send answered datagrams and root
//                 uploads 64 MiB
//   resets        four processes of the account connect --reset-batch times
//                 at once (64), wait --reset-hold-ms (0) and reset them, as
//                 fast as they can, for 20 s, while root and another account
//                 make new connections and root uploads 64 MiB
//   trickle-two   the trickle from two accounts (65534 and 65533) at once
//   udp-bulk      the account downloads 1 350-byte datagrams paced at 10 000,
//                 40 000 and 80 000 a second from a server's UDP 443 through
//                 the filter, and the same from UDP 4443, which the filter
//                 does not divert: datagrams delivered a second; then others'
//                 answered datagrams beside the download at 80 000, and two
//                 accounts (65534 and 65533) downloading at 40 000 and then
//                 80 000 each at once
//   udp-compete   the account downloads at 80 000 a second through the filter
//                 and sends 100-byte datagrams from 2 x 256 sockets for 20 s;
//                 5 s in, another account (65533) downloads at 40 000 a second
//                 for 5 s through the filter (its share, its first datagram's
//                 wait, others' answered datagrams beside it), then the same
//                 from UDP 4443; udp-compete-answered: the flood's datagrams
//                 are ones the server answers
//   udp-unpaced   four accounts (65534, 65533, 65531, 65530) download unpaced
//                 (as fast as the server can send) through the filter, 12
//                 downloads each, for 10 s, the last account 3 s after the
//                 others: each account's datagrams and its first datagram's wait
//   udp-page      an account (65531) opens 300 flows at once, each sending 3
//                 datagrams the server answers, and waits 5 s without sending
//                 more: flows and datagrams answered, sends refused; five pages
//   udp-burst     an account (65531) sends 300 first datagrams at once, one
//                 from each of 300 new sockets, keeps the sockets 2 s (four
//                 bursts) then 8 s (three): flows answered, refused and lost
//                 (neither), and the filter's log lines of what it dropped;
//                 then the same to UDP 4443, which the filter does not divert
//   udp-five      the four accounts of udp-unpaced (12 unpaced downloads
//                 each, 16 s) and, 3 s in, a fifth (65529) downloading 40 000
//                 a second paced for 5 s: each account's part, the fifth's
//                 first datagram's wait, others' answered datagrams beside
//                 them; then the fifth's download from UDP 4443 beside them
// The udp cases but udp and trickle first measure the same without a flood (idle).
// The six before them also give the filter's CPU per thread (by thread name) and
// its resident memory over the flood; the last three others' tries every
// second from the start, and with --count-syscalls the filter's reads and the
// bytes they copied, its wakes (epoll_wait) and ioctl calls (perf, which
// slows the filter somewhat).
// --filter runs another build of the filter (the one before a change).
// --placed puts the filter in a CPU group of its unit's CPUWeight (cgroup v1
// or v2, as installed) and this driver, its servers and clients in one of
// --driver-weight (100, the default weight, unless given; as heavy as the
// filter, 1000, so that on busy CPUs what is offered does not wait).
//
//   contentfilter_flood_bench [--flows N] [--intake-seconds N] [--held-seconds N]
//                             [--case held|closed|udp|two-accounts|tls|http|connect|bytes|hello|relayed|
//                                     udp-flood|udp-churn|udp-blocked|trickle|trickle-two|resets|
//                                     udp-bulk|udp-compete|udp-compete-answered|udp-unpaced|udp-page|
//                                     udp-burst|udp-five]
//                             [--filter PATH] [--count-syscalls] [--reset-batch N] [--reset-hold-ms N]
//                             [--placed]
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "contentfilter/ClientHellos.h"
#include "contentfilter/NamespacePair.h"
#include "format/V4Writer.h"
#include "support/CpuGroup.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ferrow::contentfilter::testing::address;
using ferrow::contentfilter::testing::enterNamespace;
using ferrow::contentfilter::testing::ipTool;
using ferrow::contentfilter::testing::NamespacePair;

constexpr const char* clientAddress = "10.233.0.1";
constexpr const char* originAddress = "10.233.0.2";
constexpr uint16_t holdPort = 7000;   // the flood's connections: accepted and kept, silent
constexpr uint16_t echoPort = 7001;   // root's flows: an HTTP request, a short answer
constexpr uint16_t greetPort = 7002;  // a server that speaks first
constexpr uint16_t keepPort = 7003;   // keeps connections its clients half-closed
constexpr uint16_t quicPort = 443;    // UDP: datagrams taken and dropped, those of probes answered
constexpr uint16_t sinkPort = 7004;   // takes an upload whole, then answers how many bytes came
constexpr uint16_t plainUdpPort = 4443;  // UDP the filter does not divert: downloads without it
// --placed: the filter in a CPU group of its unit's CPUWeight, as installed,
// and this driver (servers, clients, their children) in one of the largest.
bool placed = false;
long driverWeight = 100;  // --driver-weight N, a CPUWeight
constexpr size_t bulkDatagram = 1350;    // a download's datagrams, as QUIC's on an Ethernet path
constexpr uid_t floodUid = 65534;
constexpr uid_t secondFloodUid = 65533;  // the second account of the two-accounts case
constexpr uid_t otherUid = 65532;        // another account's connections meanwhile
constexpr rlim_t benchDescriptors = 65536;
constexpr rlim_t filterDescriptors = 32768;  // as the filter's unit sets
constexpr uint16_t filterPort = 15390;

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

long long cpuTicks(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long total = 0;
    for (int i = 3; fields >> field && i <= 15; ++i) {
        if (i >= 14) total += std::atoll(field.c_str());
    }
    return total;
}

double statusMiB(pid_t pid, const char* key) {
    std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0) return static_cast<double>(std::atoll(line.c_str() + std::strlen(key))) / 1024.0;
    }
    return -1;
}

// CPU of a process between two reads, as a share of one CPU.
class CpuMeter {
public:
    explicit CpuMeter(pid_t pid) : pid_(pid), ticks_(cpuTicks(pid)), at_(Clock::now()) {}
    double percent() const {
        const double seconds = std::chrono::duration<double>(Clock::now() - at_).count();
        return 100.0 * static_cast<double>(cpuTicks(pid_) - ticks_) / static_cast<double>(::sysconf(_SC_CLK_TCK)) /
               seconds;
    }

private:
    pid_t pid_;
    long long ticks_;
    Clock::time_point at_;
};

// A child with pipes to its standard input and output.
struct Child {
    pid_t pid = 0;
    int in = -1;   // its standard input
    int out = -1;  // its standard output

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

    // One line of its output (without the newline); empty at its end or after the time-out.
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
    void say(const std::string& text) const {
        if (::write(in, text.data(), text.size()) < 0) return;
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

int listenAt(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    auto at = address(originAddress, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 4096) != 0) {
        throw std::runtime_error("origin listener on port " + std::to_string(port) + " failed");
    }
    return fd;
}

// MARK: the origin (run in the origin namespace)

// Sends `rate` datagrams of bulkDatagram bytes a second from `fd` to `to` for
// `seconds`, paced by the clock, in batches (rate 0: unpaced, as fast as the
// socket takes them); counts what the socket took.
void sendBulk(int fd, sockaddr_in to, long long rate, int seconds, std::atomic<long long>& sent) {
    constexpr int batch = 64;
    std::vector<char> payload(bulkDatagram, 'b');
    mmsghdr messages[batch];
    iovec iov[batch];
    for (int i = 0; i < batch; ++i) {
        iov[i] = {payload.data(), payload.size()};
        messages[i] = {};
        messages[i].msg_hdr.msg_name = &to;
        messages[i].msg_hdr.msg_namelen = sizeof to;
        messages[i].msg_hdr.msg_iov = &iov[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    const auto start = Clock::now();
    if (rate == 0) {
        while (Clock::now() - start < std::chrono::seconds(seconds)) {
            const int n = ::sendmmsg(fd, messages, batch, 0);
            if (n > 0) {
                sent += n;
            } else {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 1);
            }
        }
        return;
    }
    const long long total = rate * seconds;
    long long done = 0;
    while (done < total && Clock::now() - start < std::chrono::seconds(seconds + 1)) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const long long due = std::min(total, static_cast<long long>(elapsed * static_cast<double>(rate)));
        while (done < due) {
            const int n = ::sendmmsg(fd, messages, static_cast<unsigned>(std::min<long long>(batch, due - done)), 0);
            if (n <= 0) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 1);
                break;
            }
            done += n;
            sent += n;
        }
        std::this_thread::sleep_for(200us);
    }
}

// Keeps the flood's connections until their clients close them, answers
// root's requests, greets first on greetPort, answers probes on UDP 443 and
// sends downloads ("bulk RATE SECONDS") on UDP 443 and plainUdpPort. "count"
// on its standard input answers "HOLD ECHO GREET KEEP DATAGRAMS BULK"; the
// end of its standard input ends it.
int runOrigin() {
    const int hold = listenAt(holdPort);
    const int echo = listenAt(echoPort);
    const int greet = listenAt(greetPort);
    const int keep = listenAt(keepPort);
    const int sink = listenAt(sinkPort);
    // UDP 443: probes ("probe ...") and download requests ("bulk ...") come
    // to a socket of their own, served on a thread of their own, so that a
    // flood the server cannot keep up with overflows the other socket only
    // and a probe's wait or a request's loss is the filter's.
    const int quic = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int probes = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const auto quicAt = address(originAddress, quicPort);
    for (int fd : {quic, probes}) {
        const int on = 1;
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
            ::bind(fd, reinterpret_cast<const sockaddr*>(&quicAt), sizeof quicAt) != 0) {
            throw std::runtime_error("origin UDP socket failed");
        }
    }
    sock_filter steer[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x70726f62, 1, 0),  // "prob" and "bulk": the group's second socket
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x62756c6b, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 1),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(steer)), steer};
    if (::setsockopt(quic, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program, sizeof program) != 0) {
        throw std::runtime_error("origin UDP socket failed");
    }
    std::atomic<bool> serving{true};
    // Downloads under way; each ends by itself.
    std::atomic<long long> bulkSent{0};
    std::thread probeThread([probes, &serving, &bulkSent] {
        char buffer[2048];
        std::vector<std::thread> requested;
        while (serving) {
            pollfd readable{probes, POLLIN, 0};
            if (::poll(&readable, 1, 100) <= 0) continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            for (ssize_t r; (r = ::recvfrom(probes, buffer, sizeof buffer - 1, 0, reinterpret_cast<sockaddr*>(&from),
                                            &length)) >= 0;
                 length = sizeof from) {
                if (r >= 5 && std::memcmp(buffer, "probe", 5) == 0) {
                    ::sendto(probes, buffer, static_cast<size_t>(r), 0, reinterpret_cast<const sockaddr*>(&from),
                             length);
                    continue;
                }
                buffer[r] = 0;
                long long rate = 0;
                int seconds = 0;
                if (std::sscanf(buffer, "bulk %lld %d", &rate, &seconds) == 2 && rate >= 0 && seconds > 0) {
                    requested.emplace_back([probes, from, rate, seconds, &bulkSent] {
                        sendBulk(probes, from, rate, seconds, bulkSent);
                    });
                }
            }
        }
        for (auto& download : requested) download.join();
    });
    const int plain = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const auto plainAt = address(originAddress, plainUdpPort);
    if (::bind(plain, reinterpret_cast<const sockaddr*>(&plainAt), sizeof plainAt) != 0) {
        throw std::runtime_error("origin UDP socket failed");
    }
    // The server's own buffers are not what is measured: room for a burst while its one thread answers.
    for (int fd : {quic, probes, plain}) {
        const int buffer = 8 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &buffer, sizeof buffer);
    }
    std::vector<std::thread> downloads;
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    for (int fd : {hold, echo, greet, keep, sink, quic, plain, static_cast<int>(STDIN_FILENO)}) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::map<int, std::string> requests;  // open connections and what they sent so far
    // Held connections are closed when their client closes; what they send is dropped.
    auto heldConnection = [&](int fd) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        return ntohs(local.sin_port) == holdPort;
    };
    // Connections of keepPort: kept after their client's end, never closed.
    std::set<int> kept;
    // Connections of sinkPort and the bytes each has sent.
    std::map<int, long long> sinking;
    long long holds = 0, echoes = 0, greets = 0, keeps = 0, datagrams = 0;
    epoll_event events[256];
    while (true) {
        const int n = ::epoll_wait(ep, events, 256, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == STDIN_FILENO) {
                char buffer[64];
                const ssize_t r = ::read(STDIN_FILENO, buffer, sizeof buffer);
                if (r <= 0) {
                    for (auto& download : downloads) download.join();
                    serving = false;
                    probeThread.join();
                    return 0;
                }
                std::printf("%lld %lld %lld %lld %lld %lld\n", holds, echoes, greets, keeps, datagrams, bulkSent.load());
                std::fflush(stdout);
            } else if (fd == quic || fd == plain) {
                char buffer[2048];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                // At most 1 024 at a time: a flood that never lets the socket empty leaves the others served.
                ssize_t r;
                for (int taken = 0; taken < 1024 && (r = ::recvfrom(fd, buffer, sizeof buffer - 1, 0,
                                                                    reinterpret_cast<sockaddr*>(&from), &length)) >= 0;
                     ++taken, length = sizeof from) {
                    ++datagrams;
                    if (r >= 5 && (std::memcmp(buffer, "probe", 5) == 0 || std::memcmp(buffer, "echo ", 5) == 0)) {
                        ::sendto(fd, buffer, static_cast<size_t>(r), 0, reinterpret_cast<const sockaddr*>(&from),
                                 length);
                    } else if (r >= 4 && std::memcmp(buffer, "bulk", 4) == 0) {
                        buffer[r] = 0;
                        long long rate = 0;
                        int seconds = 0;
                        if (std::sscanf(buffer, "bulk %lld %d", &rate, &seconds) == 2 && rate >= 0 && seconds > 0) {
                            downloads.emplace_back(
                                [fd, from, rate, seconds, &bulkSent] { sendBulk(fd, from, rate, seconds, bulkSent); });
                        }
                    }
                }
            } else if (sinking.count(fd) != 0) {
                static char buffer[1 << 16];
                ssize_t r;
                while ((r = ::recv(fd, buffer, sizeof buffer, 0)) > 0) sinking[fd] += r;
                if (r == 0 || (r < 0 && errno != EAGAIN)) {
                    const std::string answer = std::to_string(sinking[fd]) + "\n";
                    ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                    (void)sent;
                    sinking.erase(fd);
                    ::close(fd);
                }
            } else if (kept.count(fd) != 0) {
                char buffer[2048];
                const ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);
                if (r == 0 || (r < 0 && errno != EAGAIN)) ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
            } else if (fd == hold || fd == echo || fd == greet || fd == keep || fd == sink) {
                for (int c; (c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
                    if (fd == sink) {
                        sinking[c] = 0;
                        epoll_event e{};
                        e.events = EPOLLIN;
                        e.data.fd = c;
                        ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &e);
                        continue;
                    }
                    if (fd == keep) {
                        ++keeps;
                        kept.insert(c);
                        epoll_event e{};
                        e.events = EPOLLIN;
                        e.data.fd = c;
                        ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &e);
                        continue;
                    }
                    if (fd == hold) ++holds;
                    if (fd == greet) {
                        ++greets;
                        const char hello[] = "220 origin ready\r\n";
                        if (::send(c, hello, sizeof hello - 1, MSG_NOSIGNAL) < 0) {
                            ::close(c);
                            continue;
                        }
                    } else if (fd == echo) {
                        ++echoes;
                    }
                    requests[c];
                    epoll_event e{};
                    e.events = EPOLLIN;
                    e.data.fd = c;
                    ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &e);
                }
            } else {
                char buffer[2048];
                const ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);
                if (r > 0 && heldConnection(fd)) continue;
                auto& request = requests[fd];
                if (r > 0) request.append(buffer, static_cast<size_t>(r));
                const bool complete = request.find("\r\n\r\n") != std::string::npos;
                if (complete) {
                    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                    ssize_t sent = ::send(fd, answer, sizeof answer - 1, MSG_NOSIGNAL);
                    (void)sent;
                }
                if (complete || r == 0 || (r < 0 && errno != EAGAIN)) {
                    requests.erase(fd);
                    ::close(fd);
                }
            }
        }
    }
}

// MARK: the flood (run in the client namespace, as another account)

// Opens `count` connections and sends nothing; "issued N" once every connect
// has been started; holds them until its standard input ends. A line on its
// standard input answers "OPEN RESET".
bool become(uid_t uid) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
        std::printf("cannot become uid %d\n", static_cast<int>(uid));
        std::fflush(stdout);
        return false;
    }
    return true;
}

int runFlooder(int count, uid_t uid) {
    if (!become(uid)) return 1;
    std::vector<int> sockets;
    const auto to = address(originAddress, holdPort);
    for (int i = 0; i < count; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
            ::close(fd);
            continue;
        }
        sockets.push_back(fd);
    }
    std::printf("issued %zu\n", sockets.size());
    std::fflush(stdout);
    // "status": how many are open and how many were reset (or ended), and
    // how many of the open ones still wait for their connection.
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
        if (byte != '\n') continue;
        size_t open = 0, reset = 0, connecting = 0;
        for (int fd : sockets) {
            char peeked;
            const ssize_t n = ::recv(fd, &peeked, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                ++open;
                tcp_info info{};
                socklen_t length = sizeof info;
                if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_SYN_SENT) {
                    ++connecting;
                }
            } else {
                ++reset;  // reset, or ended once its reset was read
            }
        }
        std::printf("%zu %zu %zu\n", open, reset, connecting);
        std::fflush(stdout);
    }
    return 0;
}

// Keeps `count` connections, each sending `bytes` (then silent), closed and
// opened again every `periodMs`, `rounds` times; "round N: X connected, Y
// sent whole, Z reset" after each round's bytes are out and again before it
// ends; then waits for its standard input to end.
int runPartialFlooder(int count, uid_t uid, const std::string& bytes, int periodMs, int rounds) {
    if (!become(uid)) return 1;
    const auto to = address(originAddress, holdPort);
    for (int round = 1; round <= rounds; ++round) {
        const auto start = Clock::now();
        std::vector<int> sockets;
        std::vector<size_t> sent;
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) break;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
                ::close(fd);
                continue;
            }
            sockets.push_back(fd);
            sent.push_back(0);
        }
        // Out with the bytes, as far as each connection takes them within 5 s.
        const auto until = Clock::now() + 5s;
        size_t whole = 0, failed = 0;
        std::vector<bool> done(sockets.size(), false);
        while (whole + failed < sockets.size() && Clock::now() < until) {
            std::vector<pollfd> waiting;
            std::vector<size_t> index;
            for (size_t i = 0; i < sockets.size(); ++i) {
                if (done[i]) continue;
                waiting.push_back({sockets[i], POLLOUT, 0});
                index.push_back(i);
            }
            if (::poll(waiting.data(), waiting.size(), 100) <= 0) continue;
            for (size_t k = 0; k < waiting.size(); ++k) {
                if (waiting[k].revents == 0) continue;
                const size_t i = index[k];
                const ssize_t n = ::send(sockets[i], bytes.data() + sent[i], bytes.size() - sent[i], MSG_NOSIGNAL);
                if (n > 0) sent[i] += static_cast<size_t>(n);
                if (n < 0 && errno != EAGAIN) {
                    done[i] = true;
                    ++failed;
                } else if (sent[i] == bytes.size()) {
                    done[i] = true;
                    ++whole;
                }
            }
        }
        std::printf("round %d: %zu connected, %zu sent whole, %zu failed in %.1f s\n", round, sockets.size(), whole, failed,
                    std::chrono::duration<double>(Clock::now() - start).count());
        std::fflush(stdout);
        std::this_thread::sleep_until(start + std::chrono::milliseconds(periodMs));
        size_t reset = 0;
        for (int fd : sockets) {
            char peeked;
            const ssize_t n = ::recv(fd, &peeked, 1, MSG_PEEK | MSG_DONTWAIT);
            if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) ++reset;
            ::close(fd);
        }
        std::printf("round %d: %zu of its connections ended by the filter\n", round, reset);
        std::fflush(stdout);
    }
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

// Sends `bytes` over `count` connections, the first `head` bytes of each at
// once and the rest one byte a segment (TCP_NODELAY), the connections taking
// turns; "sent X of Y bytes in T s, Z ended" once every byte is out (or after
// 60 s); then holds them until its standard input ends.
int runByteSender(int count, uid_t uid, const std::string& bytes, size_t head) {
    if (!become(uid)) return 1;
    const auto to = address(originAddress, holdPort);
    std::vector<int> sockets;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
            ::close(fd);
            continue;
        }
        sockets.push_back(fd);
    }
    const auto start = Clock::now();
    const auto until = start + 60s;
    std::vector<size_t> sent(sockets.size(), 0);
    std::vector<bool> done(sockets.size(), false);
    size_t finished = 0, ended = 0, total = 0;
    while (finished < sockets.size() && Clock::now() < until) {
        bool progress = false;
        for (size_t i = 0; i < sockets.size(); ++i) {
            if (done[i]) continue;
            const size_t n = sent[i] < head ? head - sent[i] : 1;
            const ssize_t r = ::send(sockets[i], bytes.data() + sent[i], n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r > 0) {
                sent[i] += static_cast<size_t>(r);
                total += static_cast<size_t>(r);
                progress = true;
            } else if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN) {
                done[i] = true;
                ++ended;
                ++finished;
                continue;
            }
            if (sent[i] == bytes.size()) {
                done[i] = true;
                ++finished;
            }
        }
        if (!progress) {
            std::vector<pollfd> waiting;
            for (size_t i = 0; i < sockets.size(); ++i) {
                if (!done[i]) waiting.push_back({sockets[i], POLLOUT, 0});
            }
            ::poll(waiting.data(), waiting.size(), 10);
        }
    }
    std::printf("sent %zu of %zu bytes in %.1f s, %zu ended\n", total, bytes.size() * sockets.size(),
                std::chrono::duration<double>(Clock::now() - start).count(), ended);
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

// MARK: the driver

int connectTo(uint16_t port, std::chrono::milliseconds timeout) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval t{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    const auto to = address(originAddress, port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One of root's flows: an HTTP request and its whole answer.
bool requestFlow(std::chrono::milliseconds timeout) {
    int fd = connectTo(echoPort, timeout);
    if (fd < 0) return false;
    const std::string request = "GET / HTTP/1.1\r\nHost: probe.example\r\n\r\n";
    std::string answer;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[256];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer.ends_with("\r\n\r\nok");
}

// How long a server that speaks first takes to reach the client; negative when it did not.
double greetingMs() {
    const auto start = Clock::now();
    int fd = connectTo(greetPort, 5000ms);
    if (fd < 0) return -1;
    char buffer[64];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    const double elapsed = ms(Clock::now() - start);
    ::close(fd);
    return n > 0 ? elapsed : -1;
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// `count` of an account's flows one after another: each one's time in ms, or -1 when it failed.
// A try begins every `intervalMs` (or 100 ms after the last one ended, when later).
int runProber(int count, uid_t uid, int intervalMs) {
    if (uid != 0 && !become(uid)) return 1;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const bool through = requestFlow(5000ms);
        std::printf("%.1f\n", through ? ms(Clock::now() - start) : -1.0);
        std::fflush(stdout);
        std::this_thread::sleep_until(std::max(Clock::now() + 100ms, start + std::chrono::milliseconds(intervalMs)));
    }
    return 0;
}

double greetingMedianMs(int count) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) times.push_back(greetingMs());
    return median(times);
}

struct OriginCounts {
    long long holds = 0, echoes = 0, greets = 0, keeps = 0, datagrams = 0, bulkSent = 0;
};

OriginCounts countsOf(const Child& origin) {
    origin.say("count\n");
    std::istringstream in(origin.line());
    OriginCounts c;
    in >> c.holds >> c.echoes >> c.greets >> c.keeps >> c.datagrams >> c.bulkSent;
    return c;
}

// MARK: the other floods (children in the client namespace, as another account)

// Connects `count` times to keepPort and closes each connection at once;
// "closed N" at the end, then waits for its standard input to end.
int runCloser(int count, uid_t uid) {
    if (!become(uid)) return 1;
    const auto to = address(originAddress, keepPort);
    int closed = 0;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
        }
        ::close(fd);
        ++closed;
    }
    std::printf("closed %d\n", closed);
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

// Connects to echoPort `batch` times at once, waits `holdMs` once they are
// made, resets them (SO_LINGER 0) and starts again, as fast as it can, for
// `seconds`; "reset N connections in T s" then, and waits for its standard
// input to end.
int runResetter(uid_t uid, int seconds, int batch, int holdMs) {
    if (!become(uid)) return 1;
    const auto to = address(originAddress, echoPort);
    const auto start = Clock::now();
    const auto until = start + std::chrono::seconds(seconds);
    long long reset = 0;
    std::vector<pollfd> sockets;
    while (Clock::now() < until) {
        sockets.clear();
        for (int i = 0; i < batch; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) break;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
                ::close(fd);
                continue;
            }
            sockets.push_back({fd, POLLOUT, 0});
        }
        // Until each is made (or a second has passed).
        const auto connecting = Clock::now();
        size_t made = 0;
        while (made < sockets.size() && Clock::now() - connecting < 1s) {
            if (::poll(sockets.data(), sockets.size(), 100) <= 0) continue;
            made = 0;
            for (auto& p : sockets) {
                if (p.revents != 0) p.events = 0;
                if (p.events == 0) ++made;
            }
        }
        if (holdMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        for (auto& p : sockets) {
            linger abortive{1, 0};
            ::setsockopt(p.fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            ::close(p.fd);
            ++reset;
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("reset %lld connections in %.1f s (%.0f a second)\n", reset, elapsed, static_cast<double>(reset) / elapsed);
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

// Sends to UDP 443 from `kept` sockets it keeps and from `closed` sockets it
// closes at once, every `period` seconds, `rounds` times ("round N" after
// each); then waits for its standard input to end.
int runUdpFlooder(int kept, int closed, int rounds, int period, uid_t uid) {
    if (!become(uid)) return 1;
    const auto to = address(originAddress, quicPort);
    auto connected = [&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    std::vector<int> sockets;
    for (int i = 0; i < kept; ++i) {
        const int fd = connected();
        if (fd >= 0) sockets.push_back(fd);
    }
    const char datagram[] = "quic-like initial";
    for (int round = 1; round <= rounds; ++round) {
        const auto start = Clock::now();
        for (int fd : sockets) ::send(fd, datagram, sizeof datagram, 0);
        for (int i = 0; i < closed; ++i) {
            const int fd = connected();
            if (fd < 0) continue;
            ::send(fd, datagram, sizeof datagram, 0);
            ::close(fd);
        }
        std::printf("round %d\n", round);
        std::fflush(stdout);
        if (round < rounds) std::this_thread::sleep_until(start + std::chrono::seconds(period));
    }
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

// Sends 100-byte datagrams to UDP 443 from `count` sockets in turn, as fast
// as it can, for `seconds` (`answered`: echoes, which the server answers, so
// that no bound on unanswered datagrams holds them); "sent N datagrams in T s"
// then, and waits for its standard input to end.
int runUdpBlaster(int count, uid_t uid, int seconds, bool answered = false) {
    if (!become(uid)) return 1;
    const auto to = address(originAddress, quicPort);
    std::vector<int> sockets;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            continue;
        }
        sockets.push_back(fd);
    }
    std::string datagram(100, 'f');
    if (answered) datagram.replace(0, 5, "echo ");
    const auto start = Clock::now();
    const auto until = start + std::chrono::seconds(seconds);
    long long sent = 0;
    while (Clock::now() < until) {
        for (int fd : sockets) {
            if (::send(fd, datagram.data(), datagram.size(), 0) > 0) ++sent;
        }
    }
    std::printf("sent %lld datagrams in %.1f s (%.0f a second)\n", sent,
                std::chrono::duration<double>(Clock::now() - start).count(),
                static_cast<double>(sent) / std::chrono::duration<double>(Clock::now() - start).count());
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

// Sends 100-byte datagrams to UDP 443, each from a new socket closed after
// it, as fast as it can, for `seconds`; "sent N, refused M as sent" then,
// and waits for its standard input to end.
int runUdpChurner(uid_t uid, int seconds) {
    if (!become(uid)) return 1;
    const auto to = address(originAddress, quicPort);
    const std::string datagram(100, 'c');
    const auto start = Clock::now();
    const auto until = start + std::chrono::seconds(seconds);
    long long sent = 0, refused = 0;
    while (Clock::now() < until) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) continue;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
            if (::send(fd, datagram.data(), datagram.size(), 0) > 0) {
                ++sent;
            } else if (errno == EPERM) {
                ++refused;
            }
        }
        ::close(fd);
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("new sockets: sent %lld, refused %lld as sent, in %.1f s (%.0f sent a second)\n", sent, refused,
                elapsed, static_cast<double>(sent) / elapsed);
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

// `count` datagrams to UDP 443 that the server answers, from one socket, one
// every `intervalMs` after the last one's answer: each one's round trip in
// ms, or -1 when no answer came within 2 s, a line each.
int runUdpProber(int count, uid_t uid, int intervalMs) {
    if (uid != 0 && !become(uid)) return 1;
    const auto to = address(originAddress, quicPort);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return 1;
    for (int i = 0; i < count; ++i) {
        const std::string datagram = "probe " + std::to_string(i) + " " + std::string(80, 'p');
        const auto start = Clock::now();
        double elapsed = -1;
        if (::send(fd, datagram.data(), datagram.size(), 0) == static_cast<ssize_t>(datagram.size())) {
            while (Clock::now() - start < 2s) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                char buffer[256];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n == static_cast<ssize_t>(datagram.size()) && std::memcmp(buffer, datagram.data(), datagram.size()) == 0) {
                    elapsed = ms(Clock::now() - start);
                    break;
                }
            }
        }
        std::printf("%.2f\n", elapsed);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
    ::close(fd);
    return 0;
}

// Asks the origin's `port` for a download of `rate` datagrams a second for
// `seconds` (0: unpaced), as `uid`, and counts what comes: "DATAGRAMS SECONDS
// FIRST" (from the first to the last; the ms from the request to the first,
// -1 when none came), once nothing has come for a second after its end.
int runUdpBulk(int port, long long rate, int seconds, uid_t uid) {
    // The socket is the account's: it is made once the process has become it.
    if (uid != 0 && !become(uid)) return 1;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The client's own buffer is not what is measured (as far as the system's maximum allows).
    const int buffer = 32 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    const auto to = address(originAddress, static_cast<uint16_t>(port));
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return 1;
    const std::string request = "bulk " + std::to_string(rate) + " " + std::to_string(seconds);
    if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) return 1;
    long long received = 0;
    std::optional<Clock::time_point> first;
    Clock::time_point last{};
    const auto asked = Clock::now();
    std::vector<char> datagram(65536);
    while (true) {
        pollfd p{fd, POLLIN, 0};
        const auto waited = Clock::now() - (first ? last : asked);
        if (waited > (first ? 1s : 5s)) break;
        if (::poll(&p, 1, 100) <= 0) continue;
        while (::recv(fd, datagram.data(), datagram.size(), MSG_DONTWAIT) > 0) {
            last = Clock::now();
            if (!first) first = last;
            ++received;
        }
    }
    std::printf("%lld %.3f %.1f\n", received, first ? std::chrono::duration<double>(last - *first).count() : 0.0,
                first ? ms(*first - asked) : -1.0);
    std::fflush(stdout);
    ::close(fd);
    return 0;
}

// A page's new QUIC flows at once, as `uid`: `flows` sockets each send
// `flight` datagrams of 1 200 bytes that the server answers before any answer
// can come, and wait `holdMs` for the answers (to `port`), sending nothing
// more: "FLOWS DATAGRAMS REFUSED FAILED SLOWEST FOREIGN", the flows and the
// datagrams answered, the sends the system refused (EPERM) or that failed
// otherwise, the ms to the last answer, and the answers that came to another
// flow's socket. The sockets are closed once all are answered or the time is
// up, or (`keep`) once the time is up.
int runUdpPage(int flows, int flight, uid_t uid, int holdMs = 5000, uint16_t port = quicPort, bool keep = false) {
    if (uid != 0 && !become(uid)) return 1;
    const auto to = address(originAddress, port);
    std::vector<pollfd> sockets;
    for (int i = 0; i < flows; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return 1;
        sockets.push_back({fd, POLLIN, 0});
    }
    char datagram[1200];
    std::memset(datagram, 'q', sizeof datagram);
    int refused = 0, failed = 0;
    for (int i = 0; i < flows; ++i) {
        for (int j = 0; j < flight; ++j) {
            const int n = std::snprintf(datagram, sizeof datagram, "probe %d %d ", i, j);
            datagram[n] = 'q';
            if (::send(sockets[i].fd, datagram, sizeof datagram, 0) == static_cast<ssize_t>(sizeof datagram)) continue;
            ++(errno == EPERM ? refused : failed);
        }
    }
    std::set<std::pair<int, int>> answered;
    std::set<int> flowsAnswered;
    int foreign = 0;  // answers of another flow's datagrams
    const auto sent = Clock::now();
    double slowest = 0;
    const auto until = Clock::now() + std::chrono::milliseconds(holdMs);
    while (Clock::now() < until && (keep || static_cast<int>(answered.size()) < flows * flight)) {
        if (::poll(sockets.data(), sockets.size(), 100) <= 0) continue;
        for (int i = 0; i < flows; ++i) {
            if ((sockets[i].revents & POLLIN) == 0) continue;
            char answer[2048];
            for (ssize_t n; (n = ::recv(sockets[i].fd, answer, sizeof answer - 1, 0)) > 0;) {
                answer[n] = 0;
                int flow = -1, index = -1;
                if (std::sscanf(answer, "probe %d %d", &flow, &index) != 2) continue;
                if (flow != i) {
                    ++foreign;
                    continue;
                }
                if (answered.insert({flow, index}).second) slowest = ms(Clock::now() - sent);
                flowsAnswered.insert(flow);
            }
        }
    }
    std::printf("%zu %zu %d %d %.1f %d\n", flowsAnswered.size(), answered.size(), refused, failed, slowest, foreign);
    std::fflush(stdout);
    for (const auto& socket : sockets) ::close(socket.fd);
    return 0;
}

// Uploads `bytes` to the sink as root and waits for its count: the seconds it took, or -1.
double uploadSeconds(size_t bytes) {
    const auto start = Clock::now();
    const int fd = connectTo(sinkPort, 30000ms);
    if (fd < 0) return -1;
    std::vector<char> chunk(1 << 16, 'u');
    size_t sent = 0;
    while (sent < bytes) {
        const ssize_t n = ::send(fd, chunk.data(), std::min(chunk.size(), bytes - sent), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char answer[64] = {};
    const ssize_t n = ::recv(fd, answer, sizeof answer - 1, 0);
    ::close(fd);
    if (n <= 0 || std::strtoull(answer, nullptr, 10) != bytes) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Root's uploads of 64 MiB, `count` one after another: "median M s (a, b, ...)";
// the median in `median`. One upload takes a tenth of a second on a quiet
// machine, so one alone says little on a loaded one.
std::string uploads(int count, double* median = nullptr) {
    std::vector<double> times;
    std::string each;
    for (int i = 0; i < count; ++i) {
        times.push_back(uploadSeconds(64u << 20));
        char text[32];
        std::snprintf(text, sizeof text, "%s%.2f", each.empty() ? "" : ", ", times.back());
        each += text;
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double middle = sorted.empty() ? -1 : sorted[sorted.size() / 2];
    if (median) *median = middle;
    char text[64];
    std::snprintf(text, sizeof text, "median %.2f s (", middle);
    return text + each + ")";
}

// The soft descriptor limit, as far as the hard one allows.
rlim_t setDescriptorLimit(rlim_t limit) {
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max == RLIM_INFINITY ? limit : std::min(limit, r.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &r);
    return r.rlim_cur;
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

bool waitForFile(const std::filesystem::path& path, const std::string& text, std::chrono::seconds timeout) {
    const auto until = Clock::now() + timeout;
    while (Clock::now() < until) {
        if (readFile(path.string()).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// MARK: the floods of --case

// The sockets a process holds.
int socketsOf(pid_t pid) {
    int sockets = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError).string().rfind("socket:", 0) == 0) ++sockets;
    }
    return sockets;
}

std::string filterState(pid_t filter) {
    char text[128];
    std::snprintf(text, sizeof text, "filter sockets %d, VmRSS %.1f MiB", socketsOf(filter), statusMiB(filter, "VmRSS:"));
    return text;
}

std::string summary(const std::vector<double>& results) {
    std::vector<double> times;
    for (double t : results) {
        if (t >= 0) times.push_back(t);
    }
    char text[160];
    std::snprintf(text, sizeof text, "%zu of %zu through (median %.1f ms, slowest %.1f ms)", times.size(), results.size(),
                  median(times), times.empty() ? -1.0 : *std::max_element(times.begin(), times.end()));
    return text;
}

// Root's and another account's tries, side by side.
std::string othersTries(const std::string& self, int count, int intervalMs) {
    Child root = Child::spawn({self, "--prober", std::to_string(count), "0", std::to_string(intervalMs)});
    Child other = Child::spawn({self, "--prober", std::to_string(count), std::to_string(otherUid),
                                std::to_string(intervalMs)});
    std::vector<double> rootTimes, otherTimes;
    std::thread reading([&] {
        for (int i = 0; i < count; ++i) {
            const std::string line = other.line(std::chrono::milliseconds(intervalMs) + 15s);
            otherTimes.push_back(line.empty() ? -1 : std::atof(line.c_str()));
        }
    });
    for (int i = 0; i < count; ++i) {
        const std::string line = root.line(std::chrono::milliseconds(intervalMs) + 15s);
        rootTimes.push_back(line.empty() ? -1 : std::atof(line.c_str()));
    }
    reading.join();
    root.finish();
    other.finish();
    return "root " + summary(rootTimes) + "; uid " + std::to_string(otherUid) + " " + summary(otherTimes);
}

// Until the origin's count stops changing for `quiet` (at most `limit`).
long long settle(const Child& origin, long long OriginCounts::*field, std::chrono::seconds quiet,
                 std::chrono::seconds limit) {
    const auto start = Clock::now();
    long long last = -1;
    auto changed = start;
    while (Clock::now() - start < limit && Clock::now() - changed < quiet) {
        std::this_thread::sleep_for(250ms);
        const long long now = countsOf(origin).*field;
        if (now != last) {
            last = now;
            changed = Clock::now();
        }
    }
    return last;
}

void runClosedCase(const std::string& self, const Child& origin, pid_t filter) {
    std::printf("case closed: uid %d holds 4096 idle connections, then connects and closes 8194 times to a server "
                "that keeps half-closed connections; load average %s\n",
                static_cast<int>(floodUid), loadAverage().c_str());
    Child flooder = Child::spawn({self, "--flooder", "4096", std::to_string(floodUid)});
    std::printf("  flooder: %s\n", flooder.line(60s).c_str());
    std::printf("  its idle connections relayed: %lld; %s\n", settle(origin, &OriginCounts::holds, 3s, 60s),
                filterState(filter).c_str());
    const auto closingStart = Clock::now();
    Child closer = Child::spawn({self, "--closer", "8194", std::to_string(floodUid)});
    const std::string closed = closer.line(300s);
    std::printf("  closer: %s in %.1f s; relayed to the server that keeps them: %lld; %s\n", closed.c_str(),
                std::chrono::duration<double>(Clock::now() - closingStart).count(),
                settle(origin, &OriginCounts::keeps, 3s, 30s), filterState(filter).c_str());
    std::printf("  others meanwhile: %s\n", othersTries(self, 8, 0).c_str());
    flooder.finish();
    closer.finish();
    const auto ended = Clock::now();
    for (int seconds : {10, 30}) {
        std::this_thread::sleep_until(ended + std::chrono::seconds(seconds));
        std::printf("  %d s after every process of uid %d ended: %s\n", seconds, static_cast<int>(floodUid),
                    filterState(filter).c_str());
    }
    std::printf("  others then: %s; load average %s\n", othersTries(self, 8, 0).c_str(), loadAverage().c_str());
}

void runUdpCase(const std::string& self, const Child& origin, pid_t filter) {
    std::printf("case udp: uid %d sends to UDP 443 from 4200 kept sockets and 5000 closed at once, every 20 s, four "
                "times; load average %s\n",
                static_cast<int>(floodUid), loadAverage().c_str());
    const auto start = Clock::now();
    Child flood = Child::spawn({self, "--udp-flood", "4200", "5000", "4", "20", std::to_string(floodUid)});
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        int most = 0;
        while (sampling) {
            std::this_thread::sleep_for(5s);
            if (!sampling) break;
            const int sockets = socketsOf(filter);
            most = std::max(most, sockets);
            std::printf("  %5.1f s: %s\n", std::chrono::duration<double>(Clock::now() - start).count(),
                        filterState(filter).c_str());
            std::fflush(stdout);
        }
        std::printf("  most filter sockets %d\n", most);
    });
    const std::string others = othersTries(self, 14, 5000);
    sampling = false;
    sampler.join();
    std::printf("  others meanwhile (a try every 5 s): %s; datagrams that reached the server %lld; load average %s\n",
                others.c_str(), countsOf(origin).datagrams, loadAverage().c_str());
    flood.finish();
}

std::map<int, std::pair<std::string, long long>> threadTicks(pid_t pid);
std::string threadCpu(const std::map<int, std::pair<std::string, long long>>& before, pid_t pid, double seconds);

// Root's and another account's answered datagrams, side by side; the
// medians of each, for comparing, in `medians` (root's, the other's).
std::string othersDatagrams(const std::string& self, int count, int intervalMs,
                            std::pair<double, double>* medians = nullptr) {
    Child root = Child::spawn({self, "--udp-prober", std::to_string(count), "0", std::to_string(intervalMs)});
    Child other = Child::spawn({self, "--udp-prober", std::to_string(count), std::to_string(otherUid),
                                std::to_string(intervalMs)});
    std::vector<double> rootTimes, otherTimes;
    std::thread reading([&] {
        for (int i = 0; i < count; ++i) {
            const std::string line = other.line(30s);
            otherTimes.push_back(line.empty() ? -1 : std::atof(line.c_str()));
        }
    });
    for (int i = 0; i < count; ++i) {
        const std::string line = root.line(30s);
        rootTimes.push_back(line.empty() ? -1 : std::atof(line.c_str()));
    }
    reading.join();
    root.finish();
    other.finish();
    auto answered = [](const std::vector<double>& times) {
        std::vector<double> kept;
        for (double t : times) {
            if (t >= 0) kept.push_back(t);
        }
        return median(kept);
    };
    if (medians) *medians = {answered(rootTimes), answered(otherTimes)};
    return "root " + summary(rootTimes) + "; uid " + std::to_string(otherUid) + " " + summary(otherTimes);
}

// Without a flood: others' answered datagrams and root's upload of 64 MiB.
void idleFigures(const std::string& self, bool upload) {
    std::printf("  idle: datagrams %s; load average %s\n", othersDatagrams(self, 100, 10).c_str(), loadAverage().c_str());
    if (upload) std::printf("  idle: root's 5 uploads of 64 MiB: %s\n", uploads(5).c_str());
    std::fflush(stdout);
}

// `flooder`: this program, or the copy an app rule blocks; `churn`: each
// datagram from a new socket, by one process, instead of the kept sockets.
void runUdpFloodCase(const std::string& self, const std::string& flooder, bool churn, const Child& origin,
                     pid_t filter) {
    constexpr int processes = 4;
    constexpr int socketsEach = 256;
    constexpr int seconds = 20;
    const bool blocked = flooder != self;
    if (churn) {
        std::printf("case udp-churn: uid %d sends 100-byte datagrams to UDP 443, each from a new socket, for %d s; "
                    "load average %s\n",
                    static_cast<int>(floodUid), seconds, loadAverage().c_str());
    } else {
        std::printf("case %s: uid %d sends 100-byte datagrams to UDP 443 from %d x %d sockets for %d s%s; load "
                    "average %s\n",
                    blocked ? "udp-blocked" : "udp-flood", static_cast<int>(floodUid), processes, socketsEach,
                    seconds, blocked ? ", as an application an app rule blocks" : "", loadAverage().c_str());
    }
    idleFigures(self, false);
    const long long before = countsOf(origin).datagrams;
    std::vector<Child> blasters;
    for (int i = 0; i < (churn ? 0 : processes); ++i) {
        blasters.push_back(Child::spawn({flooder, "--udp-blast", std::to_string(socketsEach),
                                         std::to_string(floodUid), std::to_string(seconds)}));
    }
    if (churn) {
        blasters.push_back(Child::spawn({flooder, "--udp-churn", std::to_string(floodUid), std::to_string(seconds)}));
    }
    std::printf("  from the flood's first moment: datagrams %s; load average %s\n",
                othersDatagrams(self, 100, 10).c_str(), loadAverage().c_str());
    std::fflush(stdout);
    std::this_thread::sleep_for(1s);
    const auto ticks = threadTicks(filter);
    const CpuMeter cpu(filter);
    const auto start = Clock::now();
    std::pair<double, double> medians;
    const std::string others = othersDatagrams(self, 100, 10, &medians);
    const double measured = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  flood: datagrams %s; filter CPU %.0f %% (%s); load average %s\n", others.c_str(), cpu.percent(),
                threadCpu(ticks, filter, measured).c_str(), loadAverage().c_str());
    for (auto& blaster : blasters) std::printf("  flooder: %s\n", blaster.line(60s).c_str());
    std::printf("  datagrams that reached the server %lld; %s; load average %s\n", countsOf(origin).datagrams - before,
                filterState(filter).c_str(), loadAverage().c_str());
    for (auto& blaster : blasters) blaster.finish();
}

// What `others` says, then root's five uploads of 64 MiB, with the filter's
// CPU (by thread) and state over both.
std::string withUploads(pid_t filter, const std::function<std::string()>& others) {
    const auto ticks = threadTicks(filter);
    const CpuMeter cpu(filter);
    const auto start = Clock::now();
    const std::string tried = others();
    const std::string upload = uploads(5);
    const double measured = std::chrono::duration<double>(Clock::now() - start).count();
    char cpuText[32];
    std::snprintf(cpuText, sizeof cpuText, "%.0f", cpu.percent());
    return tried + "; root's 5 uploads of 64 MiB: " + upload + "; filter CPU " + cpuText + " % (" +
           threadCpu(ticks, filter, measured) + "); " + filterState(filter) + "; load average " + loadAverage();
}

// `accounts`: the trickling accounts, each with four processes of 128 connections.
void runTrickleCase(const std::string& self, pid_t filter, const std::vector<uid_t>& accounts) {
    constexpr int processes = 4;
    constexpr int connections = 128;
    std::string who;
    for (uid_t uid : accounts) who += (who.empty() ? "" : " and ") + std::to_string(uid);
    std::printf("case %s: uid%s %s relay%s %d x %d connections each, each a request and then a body one byte a "
                "segment; load average %s\n",
                accounts.size() > 1 ? "trickle-two" : "trickle", accounts.size() > 1 ? "s" : "", who.c_str(),
                accounts.size() > 1 ? "" : "s", processes, connections, loadAverage().c_str());
    idleFigures(self, true);
    const std::string request = "POST / HTTP/1.1\r\nHost: relay.example\r\nContent-Length: 1000000\r\n\r\n";
    const std::string bytes = request + std::string(1000000, 'x');
    char path[] = "/tmp/ferrow-flood-bytes-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return;
    ::close(fd);
    std::vector<Child> senders;
    for (uid_t uid : accounts) {
        for (int i = 0; i < processes; ++i) {
            senders.push_back(Child::spawn({self, "--byte-sender", std::to_string(connections), std::to_string(uid),
                                            path, std::to_string(request.size())}));
        }
    }
    std::this_thread::sleep_for(3s);
    std::printf("  trickle: datagrams %s\n",
                withUploads(filter, [&] { return othersDatagrams(self, 100, 10); }).c_str());
    for (auto& sender : senders) {
        ::kill(sender.pid, SIGKILL);
        sender.finish();
    }
    ::unlink(path);
}

void runResetCase(const std::string& self, pid_t filter, int batch, int holdMs) {
    constexpr int processes = 4;
    constexpr int seconds = 20;
    std::printf("case resets: %d processes of uid %d connect %d times at once, wait %d ms and reset them, again "
                "and again for %d s; load average %s\n",
                processes, static_cast<int>(floodUid), batch, holdMs, seconds, loadAverage().c_str());
    std::printf("  idle: new connections %s\n", othersTries(self, 10, 200).c_str());
    idleFigures(self, true);
    std::vector<Child> resetters;
    for (int i = 0; i < processes; ++i) {
        resetters.push_back(Child::spawn({self, "--resetter", std::to_string(floodUid), std::to_string(seconds),
                                          std::to_string(batch), std::to_string(holdMs)}));
    }
    std::this_thread::sleep_for(2s);
    std::printf("  resets: new connections %s\n", withUploads(filter, [&] { return othersTries(self, 20, 200); }).c_str());
    for (auto& resetter : resetters) {
        std::printf("  resetter: %s\n", resetter.line(60s).c_str());
        resetter.finish();
    }
}

// A download under way: its datagrams and what it was asked for.
struct Download {
    Child child;
    long long rate;
    int seconds;

    static Download start(const std::string& self, uint16_t port, long long rate, int seconds, uid_t uid) {
        return {Child::spawn({self, "--udp-bulk", std::to_string(port), std::to_string(rate), std::to_string(seconds),
                              std::to_string(uid)}),
                rate, seconds};
    }
    // Datagrams delivered a second over the time asked for.
    double delivered() {
        std::istringstream in(child.line(std::chrono::seconds(seconds + 30)));
        double lasted = 0;
        in >> received >> lasted >> firstMs;
        child.finish();
        return received < 0 ? -1 : static_cast<double>(received) / seconds;
    }

    long long received = -1;
    double firstMs = -1;  // from the request to the first datagram
};

std::string deliveredText(double perSecond, long long rate) {
    char text[96];
    std::snprintf(text, sizeof text, "%.0f a second (%.1f %% lost, %.0f Mbit/s)", perSecond,
                  100.0 * (1.0 - perSecond / static_cast<double>(rate)), perSecond * bulkDatagram * 8 / 1e6);
    return text;
}

void runUdpBulkCase(const std::string& self, const Child& origin, pid_t filter) {
    constexpr int seconds = 5;
    std::printf("case udp-bulk: uid %d downloads %zu-byte datagrams for %d s from UDP %d through the filter and from "
                "UDP %d without it; load average %s\n",
                static_cast<int>(floodUid), bulkDatagram, seconds, quicPort, plainUdpPort, loadAverage().c_str());
    for (long long rate : {10000LL, 40000LL, 80000LL}) {
        const double plain = Download::start(self, plainUdpPort, rate, seconds, floodUid).delivered();
        const auto ticks = threadTicks(filter);
        const CpuMeter cpu(filter);
        const auto start = Clock::now();
        const double filtered = Download::start(self, quicPort, rate, seconds, floodUid).delivered();
        const double measured = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("  %lld a second offered: without the filter %s; through it %s, %.2f of the rate without it; "
                    "filter CPU %.0f %% (%s); load average %s\n",
                    rate, deliveredText(plain, rate).c_str(), deliveredText(filtered, rate).c_str(),
                    plain > 0 ? filtered / plain : 0.0, cpu.percent(), threadCpu(ticks, filter, measured).c_str(),
                    loadAverage().c_str());
        std::fflush(stdout);
    }
    {
        // Others' datagrams take about 1.5 s; the download lasts well beyond them.
        Download download = Download::start(self, quicPort, 80000, 2 * seconds, floodUid);
        std::this_thread::sleep_for(1s);
        const std::string others = othersDatagrams(self, 100, 10);
        const double delivered = download.delivered();
        std::printf("  beside a download at 80000 a second: datagrams %s; the download %s; load average %s\n",
                    others.c_str(), deliveredText(delivered, 80000).c_str(), loadAverage().c_str());
        std::fflush(stdout);
    }
    for (long long rate : {40000LL, 80000LL}) {
        Download first = Download::start(self, quicPort, rate, seconds, floodUid);
        Download second = Download::start(self, quicPort, rate, seconds, secondFloodUid);
        const double one = first.delivered();
        const double other = second.delivered();
        std::printf("  two accounts at %lld a second each, at once: uid %d %s, uid %d %s; %s; load average %s\n", rate,
                    static_cast<int>(floodUid), deliveredText(one, rate).c_str(), static_cast<int>(secondFloodUid),
                    deliveredText(other, rate).c_str(), filterState(filter).c_str(), loadAverage().c_str());
    }
    std::printf("  %lld datagrams sent by the server in all\n", countsOf(origin).bulkSent);
}

// The child's download at 80 000 a second through the filter beside its flood
// from 2 x 256 sockets; 5 s in, another account's download at 40 000 a second,
// through the filter, then from the port the filter does not divert.
void runUdpCompeteCase(const std::string& self, pid_t filter, bool answered) {
    constexpr int childSeconds = 20;
    constexpr int otherSeconds = 5;
    std::printf("case udp-compete%s: uid %d downloads 80000 datagrams a second through the filter and sends 100-byte "
                "datagrams%s to UDP 443 from 2 x 256 sockets for %d s; 5 s in, uid %d downloads 40000 a second for "
                "%d s through the filter, then without it; load average %s\n",
                answered ? "-answered" : "", static_cast<int>(floodUid), answered ? " that the server answers" : "",
                childSeconds, static_cast<int>(secondFloodUid), otherSeconds, loadAverage().c_str());
    idleFigures(self, false);
    Download child = Download::start(self, quicPort, 80000, childSeconds, floodUid);
    std::vector<Child> blasters;
    for (int i = 0; i < 2; ++i) {
        blasters.push_back(Child::spawn({self, "--udp-blast", "256", std::to_string(floodUid),
                                         std::to_string(childSeconds), answered ? "answered" : "unanswered"}));
    }
    std::this_thread::sleep_for(5s);
    const auto ticks = threadTicks(filter);
    const CpuMeter cpu(filter);
    const auto start = Clock::now();
    Download other = Download::start(self, quicPort, 40000, otherSeconds, secondFloodUid);
    std::this_thread::sleep_for(500ms);
    const std::string others = othersDatagrams(self, 100, 10);
    const double filtered = other.delivered();
    const double measured = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  uid %d through the filter: %s, %.2f of the rate, its first datagram after %.1f ms; beside it "
                "datagrams %s; filter CPU %.0f %% (%s); load average %s\n",
                static_cast<int>(secondFloodUid), deliveredText(filtered, 40000).c_str(), filtered / 40000,
                other.firstMs, others.c_str(), cpu.percent(), threadCpu(ticks, filter, measured).c_str(),
                loadAverage().c_str());
    std::fflush(stdout);
    Download plain = Download::start(self, plainUdpPort, 40000, otherSeconds, secondFloodUid);
    const double unfiltered = plain.delivered();
    std::printf("  uid %d without the filter beside the same: %s, %.2f of the rate; load average %s\n",
                static_cast<int>(secondFloodUid), deliveredText(unfiltered, 40000).c_str(), unfiltered / 40000,
                loadAverage().c_str());
    const double childRate = child.delivered();
    std::printf("  uid %d's download through the filter: %s", static_cast<int>(floodUid),
                deliveredText(childRate, 80000).c_str());
    for (auto& blaster : blasters) std::printf("; flooder: %s", blaster.line(60s).c_str());
    std::printf("; %s; load average %s\n", filterState(filter).c_str(), loadAverage().c_str());
    for (auto& blaster : blasters) blaster.finish();
}

// Unpaced downloads, 12 of each of four accounts; the fourth account's start
// 3 s after the others'.
void runUdpUnpacedCase(const std::string& self, pid_t filter) {
    constexpr int each = 12;
    constexpr int seconds = 10;
    constexpr int later = 3;
    const std::vector<uid_t> accounts = {floodUid, secondFloodUid, 65531, 65530};
    std::printf("case udp-unpaced: uids %d, %d, %d and %d each download unpaced 1350-byte datagrams from UDP 443 "
                "through the filter, %d downloads each, for %d s, the last account %d s after the others; load "
                "average %s\n",
                static_cast<int>(accounts[0]), static_cast<int>(accounts[1]), static_cast<int>(accounts[2]),
                static_cast<int>(accounts[3]), each, seconds, later, loadAverage().c_str());
    idleFigures(self, false);
    std::vector<std::vector<Download>> downloads(accounts.size());
    const auto ticks = threadTicks(filter);
    const CpuMeter cpu(filter);
    const auto start = Clock::now();
    for (size_t a = 0; a + 1 < accounts.size(); ++a) {
        for (int i = 0; i < each; ++i) {
            downloads[a].push_back(Download::start(self, quicPort, 0, seconds, accounts[a]));
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(later));
    for (int i = 0; i < each; ++i) {
        downloads.back().push_back(Download::start(self, quicPort, 0, seconds - later, accounts.back()));
    }
    std::this_thread::sleep_for(500ms);
    const std::string others = othersDatagrams(self, 100, 10);
    std::string results;
    for (size_t a = 0; a < accounts.size(); ++a) {
        long long received = 0;
        std::vector<double> firsts;
        for (auto& download : downloads[a]) {
            download.delivered();
            received += std::max(0LL, download.received);
            firsts.push_back(download.firstMs);
        }
        std::sort(firsts.begin(), firsts.end());
        const int lasted = a + 1 < accounts.size() ? seconds : seconds - later;
        char text[192];
        std::snprintf(text, sizeof text,
                      "%s  uid %d: %lld datagrams (%.0f a second), first datagrams after %.1f ms (median) and %.1f ms "
                      "(slowest; -1: none came)",
                      results.empty() ? "" : "\n", static_cast<int>(accounts[a]), received,
                      static_cast<double>(received) / lasted, firsts[firsts.size() / 2],
                      firsts.front() < 0 ? -1.0 : firsts.back());
        results += text;
    }
    const double measured = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%s\n  beside them datagrams %s; filter CPU %.0f %% (%s); %s; load average %s\n", results.c_str(),
                others.c_str(), cpu.percent(), threadCpu(ticks, filter, measured).c_str(), filterState(filter).c_str(),
                loadAverage().c_str());
}

// Four accounts' 12 unpaced downloads each for 16 s and, 3 s in, a fifth
// account's download paced at 40 000 a second for 5 s: each account's
// datagrams a second, the fifth's part of all the filter relayed (an even
// part is a fifth, or all it asks when that is less) and its first
// datagram's wait, others' answered datagrams beside them; then the fifth's
// download from UDP 4443, which the filter does not divert, beside the same.
void runUdpFiveCase(const std::string& self, pid_t filter) {
    constexpr int each = 12;
    constexpr int seconds = 16;
    constexpr int later = 3;
    constexpr int fifthSeconds = 5;
    constexpr long long fifthRate = 40000;
    constexpr uid_t fifthUid = 65529;
    const std::vector<uid_t> accounts = {floodUid, secondFloodUid, 65531, 65530};
    std::printf("case udp-five: uids %d, %d, %d and %d each download unpaced 1350-byte datagrams from UDP 443 through "
                "the filter, %d downloads each, for %d s; %d s in, uid %d downloads %lld a second paced for %d s; "
                "load average %s\n",
                static_cast<int>(accounts[0]), static_cast<int>(accounts[1]), static_cast<int>(accounts[2]),
                static_cast<int>(accounts[3]), each, seconds, later, static_cast<int>(fifthUid), fifthRate,
                fifthSeconds, loadAverage().c_str());
    idleFigures(self, false);
    std::vector<std::vector<Download>> downloads(accounts.size());
    const auto ticks = threadTicks(filter);
    const CpuMeter cpu(filter);
    const auto start = Clock::now();
    for (size_t a = 0; a < accounts.size(); ++a) {
        for (int i = 0; i < each; ++i) downloads[a].push_back(Download::start(self, quicPort, 0, seconds, accounts[a]));
    }
    std::this_thread::sleep_for(std::chrono::seconds(later));
    Download fifth = Download::start(self, quicPort, fifthRate, fifthSeconds, fifthUid);
    std::this_thread::sleep_for(500ms);
    const std::string others = othersDatagrams(self, 100, 10);
    const double fifthPerSecond = fifth.delivered();
    std::this_thread::sleep_for(500ms);
    const double unfiltered = Download::start(self, plainUdpPort, fifthRate, fifthSeconds, fifthUid).delivered();
    std::string results;
    double unpacedPerSecond = 0;
    for (size_t a = 0; a < accounts.size(); ++a) {
        long long received = 0;
        for (auto& download : downloads[a]) {
            download.delivered();
            received += std::max(0LL, download.received);
        }
        const double perSecond = static_cast<double>(received) / seconds;
        unpacedPerSecond += perSecond;
        char text[96];
        std::snprintf(text, sizeof text, "%suid %d %.0f a second", results.empty() ? "" : ", ",
                      static_cast<int>(accounts[a]), perSecond);
        results += text;
    }
    const double all = unpacedPerSecond + fifthPerSecond;
    const double even = std::min(static_cast<double>(fifthRate), all / 5);
    const double measured = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  %s; uid %d %s, %.1f %% of all relayed (an even part: %.0f a second, %.1f %%), its first datagram "
                "after %.1f ms (without the filter beside the same: %s)\n  beside them datagrams %s; filter CPU "
                "%.0f %% (%s); %s; load average %s\n",
                results.c_str(), static_cast<int>(fifthUid), deliveredText(fifthPerSecond, fifthRate).c_str(),
                all > 0 ? 100.0 * fifthPerSecond / all : 0.0, even, all > 0 ? 100.0 * even / all : 0.0,
                fifth.firstMs, deliveredText(unfiltered, fifthRate).c_str(), others.c_str(), cpu.percent(), threadCpu(ticks, filter, measured).c_str(),
                filterState(filter).c_str(), loadAverage().c_str());
}

// Pages of 300 new QUIC flows at once from one account, 2 s apart.
void runUdpPageCase(const std::string& self) {
    constexpr int flows = 300;
    constexpr int flight = 3;
    constexpr uid_t pageUid = 65531;
    std::printf("case udp-page: uid %d opens %d flows at once, each sending %d datagrams of 1200 bytes that the server "
                "answers, then waits 5 s without sending more; five pages, 2 s apart; load average %s\n",
                static_cast<int>(pageUid), flows, flight, loadAverage().c_str());
    for (int page = 0; page < 5; ++page) {
        Child child = Child::spawn({self, "--udp-page", std::to_string(flows), std::to_string(flight),
                                    std::to_string(pageUid)});
        std::istringstream in(child.line(60s));
        int answeredFlows = -1, answered = -1, refused = -1, failed = -1;
        double slowest = -1;
        int foreign = -1;
        in >> answeredFlows >> answered >> refused >> failed >> slowest >> foreign;
        child.finish();
        std::printf("  page %d: %d of %d flows answered, %d of %d datagrams (the last after %.1f ms), %d answers at "
                    "another flow's socket; refused %d, failed %d; load average %s\n",
                    page + 1, answeredFlows, flows, answered, flows * flight, slowest, foreign, refused, failed,
                    loadAverage().c_str());
        std::fflush(stdout);
        std::this_thread::sleep_for(2s);
    }
}

// The filter's log lines that say what it dropped, since `from` (bytes into the log).
std::string droppedLines(const std::filesystem::path& log, size_t from) {
    const std::string text = readFile(log.string());
    std::string lines;
    std::istringstream in(from < text.size() ? text.substr(from) : std::string());
    for (std::string line; std::getline(in, line);) {
        if (line.find("dropped") != std::string::npos || line.find("Dropped") != std::string::npos) {
            lines += "\n    " + line;
        }
    }
    return lines.empty() ? " none" : lines;
}

// Bursts of 300 first datagrams from one account, each from a new socket,
// the sockets kept 2 s and then 8 s: flows answered, refused as sent, and
// lost (neither), through the filter and to a port it does not divert; what
// the filter said it dropped.
void runUdpBurstCase(const std::string& self, pid_t filter, const std::filesystem::path& log) {
    constexpr int flows = 300;
    constexpr uid_t burstUid = 65531;
    std::printf("case udp-burst: uid %d sends %d first datagrams of 1200 bytes at once, one from each of %d new "
                "sockets, that the server answers, and keeps the sockets 2 s (%d bursts) or 8 s (%d), 1 s apart; "
                "then the same to UDP %d, which the filter does not divert; load average %s\n",
                static_cast<int>(burstUid), flows, flows, 4, 3, plainUdpPort, loadAverage().c_str());
    const auto burst = [&](int holdMs, uint16_t port) {
        const size_t logFrom = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
        Child child = Child::spawn({self, "--udp-page", std::to_string(flows), "1", std::to_string(burstUid),
                                    std::to_string(holdMs), std::to_string(port)});
        std::istringstream in(child.line(60s));
        int answeredFlows = -1, answered = -1, refused = -1, failed = -1, foreign = -1;
        double slowest = -1;
        in >> answeredFlows >> answered >> refused >> failed >> slowest >> foreign;
        child.finish();
        std::printf("  kept %d ms, UDP %d: %d of %d answered (the last after %.1f ms), refused %d, failed %d, lost %d, "
                    "%d answers at another flow's socket; %s; load average %s\n",
                    holdMs, port, answeredFlows, flows, slowest, refused, failed,
                    flows - std::max(0, answeredFlows) - std::max(0, refused) - std::max(0, failed), foreign,
                    filterState(filter).c_str(), loadAverage().c_str());
        std::this_thread::sleep_for(1s);
        std::printf("    the filter's drops:%s\n", droppedLines(log, logFrom).c_str());
        std::fflush(stdout);
    };
    for (int round = 0; round < 4; ++round) burst(2000, quicPort);
    for (int round = 0; round < 3; ++round) burst(8000, quicPort);
    burst(2000, plainUdpPort);
}

void runTwoAccountsCase(const std::string& self, const Child& origin, pid_t filter) {
    std::printf("case two-accounts: uids %d and %d hold 9000 idle connections each; load average %s\n",
                static_cast<int>(floodUid), static_cast<int>(secondFloodUid), loadAverage().c_str());
    Child first = Child::spawn({self, "--flooder", "9000", std::to_string(floodUid)});
    Child second = Child::spawn({self, "--flooder", "9000", std::to_string(secondFloodUid)});
    std::printf("  flooders: %s, %s\n", first.line(60s).c_str(), second.line(60s).c_str());
    std::printf("  relayed: %lld; %s\n", settle(origin, &OriginCounts::holds, 3s, 90s), filterState(filter).c_str());
    const auto start = Clock::now();
    const std::string others = othersTries(self, 18, 0);
    std::printf("  others meanwhile (%.0f s): %s; %s; load average %s\n",
                std::chrono::duration<double>(Clock::now() - start).count(), others.c_str(),
                filterState(filter).c_str(), loadAverage().c_str());
    first.finish();
    second.finish();
}

// CPU ticks of each thread of a process: its name and ticks, by thread id.
std::map<int, std::pair<std::string, long long>> threadTicks(pid_t pid) {
    std::map<int, std::pair<std::string, long long>> ticks;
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
        ticks[std::atoi(entry.path().filename().c_str())] = {stat.substr(open + 1, close - open - 1), total};
    }
    return ticks;
}

// Each thread's share of a CPU between two readings, by name (those under 0.5 % left out).
std::string threadCpu(const std::map<int, std::pair<std::string, long long>>& before, pid_t pid, double seconds) {
    const auto after = threadTicks(pid);
    std::map<std::string, std::vector<double>> byName;
    for (const auto& [tid, named] : after) {
        const auto it = before.find(tid);
        const long long ticks = named.second - (it == before.end() ? 0 : it->second.second);
        const double percent = 100.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
        if (percent >= 0.5) byName[named.first].push_back(percent);
    }
    std::string text;
    for (auto& [name, shares] : byName) {
        std::sort(shares.rbegin(), shares.rend());
        text += (text.empty() ? "" : ", ") + name;
        for (double share : shares) {
            char part[32];
            std::snprintf(part, sizeof part, " %.0f %%", share);
            text += part;
        }
    }
    return text.empty() ? "all threads under 0.5 %" : text;
}

// Reads a child's lines as they come, printing them indented.
std::thread echoLines(const Child& child, int lines) {
    return std::thread([&child, lines] {
        for (int i = 0; i < lines; ++i) {
            const std::string line = child.line(60s);
            if (line.empty()) return;
            std::printf("  flooder: %s\n", line.c_str());
            std::fflush(stdout);
        }
    });
}

// The most resident memory of a process: sampled every 500 ms while it lives, and at the end.
class PeakRss {
public:
    explicit PeakRss(pid_t pid) : pid_(pid), sampler_([this] {
        while (sampling_) {
            std::this_thread::sleep_for(500ms);
            peak_ = std::max(peak_.load(), statusMiB(pid_, "VmRSS:"));
        }
    }) {}
    ~PeakRss() {
        sampling_ = false;
        sampler_.join();
    }
    double most() const { return std::max(peak_.load(), statusMiB(pid_, "VmRSS:")); }

private:
    pid_t pid_;
    std::atomic<bool> sampling_{true};
    std::atomic<double> peak_{0};
    std::thread sampler_;
};

void runPartialCase(const std::string& self, pid_t filter, bool tls) {
    constexpr int connections = 4000;
    constexpr int periodMs = 9500;
    constexpr int rounds = 4;
    std::string bytes;
    if (tls) {
        // A hello whose record declares 32 000 bytes; 30 000 of them are sent.
        // (78 bytes of a hello naming flood.example are not padding.)
        const auto hello = ferrow::contentfilter::testing::paddedHello("flood.example", 32000 - 78);
        if (hello.size() != 32000) std::printf("  (the hello takes %zu bytes, not 32 000)\n", hello.size());
        bytes.assign(hello.begin(), hello.begin() + 30000);
    } else {
        bytes = "GET / HTTP/1.1\r\nHost: flood.example\r\n";
        for (int i = 0; bytes.size() < 30000; ++i) bytes += "X-Filler-" + std::to_string(i) + ": " + std::string(64, 'x') + "\r\n";
        bytes.resize(30000);
    }
    std::printf("case %s: uid %d keeps %d connections, each holding %zu bytes of %s, closed and opened again every "
                "%.1f s, %d times; load average %s\n",
                tls ? "tls" : "http", static_cast<int>(floodUid), connections, bytes.size(),
                tls ? "a ClientHello whose record declares 32 000" : "an HTTP head without its end", periodMs / 1000.0,
                rounds, loadAverage().c_str());
    // The bytes go through a file: a command line could not hold them.
    char path[] = "/tmp/ferrow-flood-bytes-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return;
    ::close(fd);
    const auto start = Clock::now();
    const auto ticks = threadTicks(filter);
    const CpuMeter cpu(filter);
    Child flooder = Child::spawn({self, "--partial", std::to_string(connections), std::to_string(floodUid), path,
                                  std::to_string(periodMs), std::to_string(rounds)});
    std::thread echo = echoLines(flooder, 2 * rounds);
    const PeakRss rss(filter);
    // The first round's connections are made before others try.
    std::this_thread::sleep_for(2s);
    const std::string others = othersTries(self, 16, 2000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  others meanwhile (a try every 2 s, 5 s each): %s\n", others.c_str());
    std::printf("  filter over %.0f s: CPU %.0f %% (%s), VmRSS %.1f MiB at most, %s; load average %s\n", seconds,
                cpu.percent(), threadCpu(ticks, filter, seconds).c_str(), rss.most(),
                filterState(filter).c_str(), loadAverage().c_str());
    echo.join();
    flooder.finish();
    ::unlink(path);
}

void runConnectCase(const std::string& self, const Child& origin, pid_t filter) {
    constexpr int attempts = 9000;
    std::printf("case connect: uids %d and %d make %d connection attempts each at once; load average %s\n",
                static_cast<int>(floodUid), static_cast<int>(secondFloodUid), attempts, loadAverage().c_str());
    const auto ticks = threadTicks(filter);
    const CpuMeter cpu(filter);
    const auto start = Clock::now();
    Child others = Child::spawn({self, "--others", "20", "1000"});
    Child first = Child::spawn({self, "--flooder", std::to_string(attempts), std::to_string(floodUid)});
    Child second = Child::spawn({self, "--flooder", std::to_string(attempts), std::to_string(secondFloodUid)});
    std::printf("  flooders: %s, %s\n", first.line(60s).c_str(), second.line(60s).c_str());
    // Answered: every attempt admitted (its connection relayed) or reset.
    auto lastChange = Clock::now();
    std::string last;
    std::string firstStatus, secondStatus;
    while (Clock::now() - lastChange < 3s && Clock::now() - start < 180s) {
        std::this_thread::sleep_for(250ms);
        first.say("status\n");
        second.say("status\n");
        firstStatus = first.line();
        secondStatus = second.line();
        const std::string now = firstStatus + "|" + secondStatus + "|" + std::to_string(countsOf(origin).holds);
        if (now != last) {
            last = now;
            lastChange = Clock::now();
        }
    }
    const double answered = std::chrono::duration<double>(lastChange - start).count();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string cpuText = threadCpu(ticks, filter, seconds);
    const double cpuPercent = cpu.percent();
    std::printf("  all answered %.1f s after the start (open reset connecting: %s and %s; relayed %lld); filter over "
                "%.0f s: CPU %.0f %% (%s), %s\n",
                answered, firstStatus.c_str(), secondStatus.c_str(), countsOf(origin).holds, seconds, cpuPercent,
                cpuText.c_str(), filterState(filter).c_str());
    std::printf("  others from the start (a try every second, 5 s each): %s; load average %s\n",
                others.line(120s).c_str(), loadAverage().c_str());
    others.finish();
    first.finish();
    second.finish();
}

// The filter's reads (recvfrom: its peeks and the relay's reads; recvmsg),
// the bytes they copied, its epoll_wait returns and its ioctl calls over a
// case, counted by perf (nothing without it).
class SyscallCount {
public:
    explicit SyscallCount(pid_t pid) {
        if (::access(perfTool, X_OK) != 0) return;
        char name[] = "/tmp/ferrow-flood-perf-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) return;
        ::close(fd);
        file_ = name;
        std::vector<std::string> args = {perfTool, "record", "-q", "-o", file_, "-p", std::to_string(pid)};
        for (const char* event : events) args.insert(args.end(), {"-e", std::string("syscalls:sys_exit_") + event});
        perf_ = Child::spawn(args);
        // perf attaches before it writes its file's header.
        const auto until = Clock::now() + 10s;
        while (std::filesystem::file_size(file_) == 0 && Clock::now() < until) std::this_thread::sleep_for(50ms);
    }
    ~SyscallCount() {
        finishPerf();
        if (!file_.empty()) ::unlink(file_.c_str());
    }

    std::string stop() {
        if (!perf_) return "no syscall counts (no perf)";
        finishPerf();
        const auto script = ferrow::contentfilter::testing::runCommand({perfTool, "script", "-i", file_, "-F", "event,trace"});
        std::map<std::string, std::pair<long long, long long>> counts;  // calls, bytes
        std::istringstream in(script.out);
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find("sys_exit_");
            const size_t colon = line.find(':', at);
            if (at == std::string::npos || colon == std::string::npos) continue;
            auto& [calls, bytes] = counts[line.substr(at + 9, colon - at - 9)];
            ++calls;
            // The return value in hex, a negative one as its two's complement.
            const auto value = static_cast<long long>(std::strtoull(line.c_str() + colon + 1, nullptr, 0));
            if (value > 0) bytes += value;
        }
        char text[256];
        std::snprintf(text, sizeof text,
                      "recvfrom %lld calls copying %lld bytes, recvmsg %lld calls %lld bytes, epoll_wait %lld returns, "
                      "ioctl %lld calls",
                      counts["recvfrom"].first, counts["recvfrom"].second, counts["recvmsg"].first,
                      counts["recvmsg"].second, counts["epoll_wait"].first, counts["ioctl"].first);
        return text;
    }

private:
    static constexpr const char* perfTool = "/usr/bin/perf";
    static constexpr const char* events[] = {"recvfrom", "recvmsg", "epoll_wait", "ioctl"};

    void finishPerf() {
        if (!perf_) return;
        ::kill(perf_->pid, SIGINT);
        perf_->finish();
        perf_.reset();
    }

    std::string file_;
    std::optional<Child> perf_;
};

// One account's `senders` processes of `connections` each send `bytes`, the
// first `head` at once and the rest one byte a segment; others try every
// second meanwhile, 5 s each.
void runByteCase(const std::string& self, pid_t filter, const std::string& name, int senders, int connections,
                 const std::string& bytes, size_t head, const std::string& what, bool countSyscalls) {
    std::printf("case %s: uid %d's %d sender%s of %d connections each send %s, %zu bytes (%zu of them at once, the "
                "rest one byte a segment, TCP_NODELAY); others try every second; load average %s\n",
                name.c_str(), static_cast<int>(floodUid), senders, senders == 1 ? "" : "s", connections, what.c_str(),
                bytes.size(), head, loadAverage().c_str());
    char path[] = "/tmp/ferrow-flood-bytes-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return;
    ::close(fd);
    std::optional<SyscallCount> syscalls;
    if (countSyscalls) syscalls.emplace(filter);
    const auto ticks = threadTicks(filter);
    const CpuMeter cpu(filter);
    const long long cpuBefore = cpuTicks(filter);
    const auto start = Clock::now();
    Child others = Child::spawn({self, "--others", "12", "1000"});
    std::vector<Child> senderChildren;
    for (int i = 0; i < senders; ++i) {
        senderChildren.push_back(Child::spawn({self, "--byte-sender", std::to_string(connections),
                                               std::to_string(floodUid), path, std::to_string(head)}));
    }
    const PeakRss rss(filter);
    for (auto& sender : senderChildren) std::printf("  sender: %s\n", sender.line(120s).c_str());
    const double sending = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  others from the start (a try every second, 5 s each): %s\n", others.line(120s).c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpuSeconds =
        static_cast<double>(cpuTicks(filter) - cpuBefore) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double sentBytes = static_cast<double>(bytes.size()) * senders * connections;
    std::printf("  filter over %.0f s (the bytes out after %.1f s): CPU %.0f %% (%s), %.2f s of CPU, %.1f us a byte "
                "sent; VmRSS %.1f MiB at most, %s; load average %s\n",
                seconds, sending, cpu.percent(), threadCpu(ticks, filter, seconds).c_str(), cpuSeconds,
                cpuSeconds * 1e6 / sentBytes, rss.most(),
                filterState(filter).c_str(), loadAverage().c_str());
    if (syscalls) std::printf("  filter's calls: %s (%.0f bytes sent)\n", syscalls->stop().c_str(), sentBytes);
    others.finish();
    for (auto& sender : senderChildren) sender.finish();
    ::unlink(path);
}

void runByteCases(const std::string& self, pid_t filter, const std::string& caseName, bool countSyscalls) {
    constexpr size_t size = 4000;
    if (caseName == "bytes") {
        // An HTTP head without a Host header and without its end.
        std::string head = "GET / HTTP/1.1\r\n";
        for (int i = 0; head.size() < size; ++i) head += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'x') + "\r\n";
        head.resize(size);
        runByteCase(self, filter, caseName, 4, 128, head, 0, "an HTTP head without its Host and its end", countSyscalls);
    } else if (caseName == "hello") {
        const auto hello = ferrow::contentfilter::testing::paddedHello("flood.example", size - 78);
        runByteCase(self, filter, caseName, 1, 64, std::string(hello.begin(), hello.end()), 0,
                    "a ClientHello naming flood.example", countSyscalls);
    } else {
        const std::string request = "POST / HTTP/1.1\r\nHost: relay.example\r\nContent-Length: 4000\r\n\r\n";
        runByteCase(self, filter, caseName, 1, 64, request + std::string(size, 'x'), request.size(),
                    "a request and its 4 000-byte body once relayed", countSyscalls);
    }
}

int runDriver(int flows, int intakeSeconds, int heldSeconds, const std::string& caseName,
              const std::string& filterPath, bool countSyscalls, int resetBatch, int resetHoldMs) {
    if (::geteuid() != 0) {
        std::printf("contentfilter_flood_bench: needs root (network namespaces, TPROXY, another uid); skipped\n");
        return 0;
    }
    setDescriptorLimit(benchDescriptors);
    NamespacePair namespaces("fcfl", {clientAddress, originAddress});
    if (!namespaces.ready) {
        std::printf("contentfilter_flood_bench: cannot set up network namespaces; skipped\n");
        return 0;
    }
    std::optional<ferrow::test::CpuGroup> driverGroup, filterGroup;
    if (placed) {
        if (!ferrow::test::CpuGroup::available()) {
            std::printf("--placed: %s\n", ferrow::test::CpuGroup::unavailableReason().c_str());
            return 1;
        }
        const std::string tag = "ferrow-flood-bench-" + std::to_string(::getpid());
        driverGroup.emplace(tag + "-driver", driverWeight);
        filterGroup.emplace(tag + "-filter", ferrow::test::CpuGroup::unitWeight(FERROW_CONTENTFILTER_UNIT));
        driverGroup->add(::getpid());
    }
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
    char dirTemplate[] = "/tmp/ferrow-flood-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(dirTemplate);
    for (const char* sub : {"support", "run", "log"}) std::filesystem::create_directories(dir / sub);
    writeSupportFiles(dir / "support");
    // The blocked application: a copy of this program that nobody may run.
    const std::filesystem::path blockedCopy = dir / "blocked-flooder";
    if (caseName == "udp-blocked") {
        std::filesystem::copy_file(self, blockedCopy);
        std::filesystem::permissions(dir, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
        std::ofstream(dir / "support" / "daemon-config.json")
            << R"({"appRules": [{"signingIdentifier": ")" << blockedCopy.string() << R"(", "policy": "blockAll"}]})";
    }

    if (caseName == "held") {
        std::printf("flood: %d idle connections of uid %d; load average %s\n", flows, static_cast<int>(floodUid),
                    loadAverage().c_str());
    }
    const double directGreeting = greetingMedianMs(10);

    const rlim_t filterLimit = setDescriptorLimit(filterDescriptors);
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
        if (filterGroup) filterGroup->add(filter);
    }
    setDescriptorLimit(benchDescriptors);
    if (!waitForFile(dir / "log" / "ferrow-contentfilter.log", "CONTENT FILTER READY", 30s)) {
        std::printf("the filter did not start\n");
        ::kill(filter, SIGTERM);
        ::waitpid(filter, nullptr, 0);
        return 1;
    }
    const double filteredGreeting = greetingMedianMs(10);
    std::printf("filter descriptor limit %llu\n", static_cast<unsigned long long>(filterLimit));
    std::printf("server speaks first: greeting after %.2f ms through the filter, %.2f ms without (medians of 10)\n",
                filteredGreeting, directGreeting);
    const double idleRss = statusMiB(filter, "VmRSS:");
    if (caseName != "held") {
        std::printf("filter %s: idle %s\n", filterPath.c_str(), filterState(filter).c_str());
        if (caseName == "closed") runClosedCase(self, origin, filter);
        if (caseName == "udp") runUdpCase(self, origin, filter);
        if (caseName == "two-accounts") runTwoAccountsCase(self, origin, filter);
        if (caseName == "udp-flood" || caseName == "udp-churn") {
            runUdpFloodCase(self, self, caseName == "udp-churn", origin, filter);
        }
        if (caseName == "udp-blocked") runUdpFloodCase(self, blockedCopy.string(), false, origin, filter);
        if (caseName == "trickle") runTrickleCase(self, filter, {floodUid});
        if (caseName == "trickle-two") runTrickleCase(self, filter, {floodUid, secondFloodUid});
        if (caseName == "resets") runResetCase(self, filter, resetBatch, resetHoldMs);
        if (caseName == "udp-bulk") runUdpBulkCase(self, origin, filter);
        if (caseName == "udp-compete" || caseName == "udp-compete-answered") {
            runUdpCompeteCase(self, filter, caseName == "udp-compete-answered");
        }
        if (caseName == "udp-unpaced") runUdpUnpacedCase(self, filter);
        if (caseName == "udp-page") runUdpPageCase(self);
        if (caseName == "udp-five") runUdpFiveCase(self, filter);
        if (caseName == "udp-burst") runUdpBurstCase(self, filter, dir / "log" / "ferrow-contentfilter.log");
        if (caseName == "tls" || caseName == "http") runPartialCase(self, filter, caseName == "tls");
        if (caseName == "connect") runConnectCase(self, origin, filter);
        if (caseName == "bytes" || caseName == "hello" || caseName == "relayed") {
            runByteCases(self, filter, caseName, countSyscalls);
        }
        ::kill(filter, SIGTERM);
        ::waitpid(filter, nullptr, 0);
        origin.finish();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        return 0;
    }

    // Intake: the flood arrives; one of root's flows at a time meanwhile.
    CpuMeter intakeCpu(filter);
    const auto floodStart = Clock::now();
    Child flooder = Child::spawn({self, "--flooder", std::to_string(flows), std::to_string(floodUid)});
    const std::string issued = flooder.line(60s);
    std::printf("flooder: %s connections in %.0f ms\n", issued.c_str(), ms(Clock::now() - floodStart));
    std::atomic<bool> probing{true};
    std::vector<double> probeTimes;
    int probeFailures = 0;
    std::thread probe([&] {
        while (probing) {
            const auto start = Clock::now();
            if (requestFlow(5000ms)) {
                probeTimes.push_back(ms(Clock::now() - start));
            } else {
                ++probeFailures;
            }
            std::this_thread::sleep_for(200ms);
        }
    });
    long long last = -1;
    auto lastChange = floodStart;
    const auto intakeUntil = floodStart + std::chrono::seconds(intakeSeconds);
    auto nextReport = floodStart + 1s;
    while (Clock::now() < intakeUntil && Clock::now() - lastChange < 3s) {
        std::this_thread::sleep_for(100ms);
        const auto counts = countsOf(origin);
        if (counts.holds != last) {
            last = counts.holds;
            lastChange = Clock::now();
        }
        if (Clock::now() >= nextReport) {
            nextReport += 1s;
            std::printf("  %5.1f s: %lld flood flows relayed, filter VmRSS %.1f MiB\n",
                        std::chrono::duration<double>(Clock::now() - floodStart).count(), counts.holds,
                        statusMiB(filter, "VmRSS:"));
        }
    }
    const double intakeSecondsTaken = std::chrono::duration<double>(lastChange - floodStart).count();
    const double intakeCpuPercent = intakeCpu.percent();
    const double intakeRate = static_cast<double>(last) / intakeSecondsTaken;
    flooder.say("status\n");
    const std::string floodStatus = flooder.line();
    probing = false;
    probe.join();
    std::printf("intake: %lld flood flows relayed in %.1f s (%.0f a second), filter CPU %.0f %%; the flooder's "
                "connections open and reset: %s; root's flows meanwhile: %zu through (median %.1f ms), %d failed\n",
                last, intakeSecondsTaken, intakeRate, intakeCpuPercent, floodStatus.c_str(), probeTimes.size(),
                median(probeTimes), probeFailures);

    // Held: root's flows, eight at a time.
    CpuMeter heldCpu(filter);
    std::atomic<long long> done{0}, failed{0};
    const auto heldStart = Clock::now();
    const auto heldUntil = heldStart + std::chrono::seconds(heldSeconds);
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i) {
        workers.emplace_back([&] {
            while (Clock::now() < heldUntil) {
                if (requestFlow(5000ms)) {
                    ++done;
                } else {
                    ++failed;
                }
            }
        });
    }
    for (auto& w : workers) w.join();
    const double heldElapsed = std::chrono::duration<double>(Clock::now() - heldStart).count();
    std::printf("held (%lld flood flows relayed): root's flows accepted %.0f a second (%lld through, %lld failed), "
                "filter CPU %.0f %%, VmRSS %.1f MiB (idle %.1f MiB, peak VmHWM %.1f MiB); load average %s\n",
                countsOf(origin).holds, static_cast<double>(done) / heldElapsed, done.load(), failed.load(),
                heldCpu.percent(), statusMiB(filter, "VmRSS:"), idleRss, statusMiB(filter, "VmHWM:"),
                loadAverage().c_str());
    const double heldRss = statusMiB(filter, "VmRSS:");

    // After: the flood ends.
    flooder.finish();
    const auto endedAt = Clock::now();
    double afterRss = 0;
    for (int second = 1; second <= 15; ++second) {
        std::this_thread::sleep_for(1s);
        afterRss = statusMiB(filter, "VmRSS:");
    }
    std::printf("after the flood: filter VmRSS %.1f MiB 15 s after it ended (%.1f MiB while held, %.1f MiB idle "
                "before); %.1f KiB a held flow; load average %s\n",
                afterRss, heldRss, idleRss, last > 0 ? (heldRss - idleRss) * 1024.0 / static_cast<double>(last) : 0.0,
                loadAverage().c_str());
    (void)endedAt;

    ::kill(filter, SIGTERM);
    int status = 0;
    ::waitpid(filter, &status, 0);
    origin.finish();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int flows = 9000, intakeSeconds = 60, heldSeconds = 10;
    std::string caseName = "held";
    std::string filterPath = FERROW_CONTENTFILTER_PATH;
    bool countSyscalls = false;
    int resetBatch = 64, resetHoldMs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--origin") return runOrigin();
        if (arg == "--flooder" && i + 2 < argc) return runFlooder(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
        if (arg == "--closer" && i + 2 < argc) return runCloser(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
        if (arg == "--partial" && i + 5 < argc) {
            return runPartialFlooder(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), readFile(argv[i + 3]),
                                     std::atoi(argv[i + 4]), std::atoi(argv[i + 5]));
        }
        if (arg == "--byte-sender" && i + 4 < argc) {
            return runByteSender(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), readFile(argv[i + 3]),
                                 static_cast<size_t>(std::atoll(argv[i + 4])));
        }
        if (arg == "--others" && i + 2 < argc) {
            const std::string self = std::filesystem::canonical("/proc/self/exe").string();
            std::printf("%s\n", othersTries(self, std::atoi(argv[i + 1]), std::atoi(argv[i + 2])).c_str());
            return 0;
        }
        if (arg == "--prober" && i + 3 < argc) {
            return runProber(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), std::atoi(argv[i + 3]));
        }
        if (arg == "--udp-blast" && i + 3 < argc) {
            return runUdpBlaster(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), std::atoi(argv[i + 3]),
                                 i + 4 < argc && std::string(argv[i + 4]) == "answered");
        }
        if (arg == "--udp-page" && i + 3 < argc) {
            if (i + 5 < argc) {
                return runUdpPage(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), std::atoi(argv[i + 3]),
                                  std::atoi(argv[i + 4]), static_cast<uint16_t>(std::atoi(argv[i + 5])), true);
            }
            return runUdpPage(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), std::atoi(argv[i + 3]));
        }
        if (arg == "--udp-churn" && i + 2 < argc) return runUdpChurner(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
        if (arg == "--resetter" && i + 4 < argc) {
            return runResetter(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), std::atoi(argv[i + 3]),
                               std::atoi(argv[i + 4]));
        }
        if (arg == "--udp-bulk" && i + 4 < argc) {
            return runUdpBulk(std::atoi(argv[i + 1]), std::atoll(argv[i + 2]), std::atoi(argv[i + 3]),
                              static_cast<uid_t>(std::atoi(argv[i + 4])));
        }
        if (arg == "--udp-prober" && i + 3 < argc) {
            return runUdpProber(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), std::atoi(argv[i + 3]));
        }
        if (arg == "--udp-flood" && i + 5 < argc) {
            return runUdpFlooder(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), std::atoi(argv[i + 3]),
                                 std::atoi(argv[i + 4]), std::atoi(argv[i + 5]));
        }
        if (arg == "--flows" && i + 1 < argc) {
            flows = std::atoi(argv[++i]);
        } else if (arg == "--intake-seconds" && i + 1 < argc) {
            intakeSeconds = std::atoi(argv[++i]);
        } else if (arg == "--held-seconds" && i + 1 < argc) {
            heldSeconds = std::atoi(argv[++i]);
        } else if (arg == "--case" && i + 1 < argc) {
            caseName = argv[++i];
            const std::set<std::string> cases = {"held",  "closed",  "udp",   "two-accounts", "tls",       "http",
                                                 "connect", "bytes", "hello", "relayed",     "udp-flood", "udp-churn",
                                                 "udp-blocked", "trickle",   "trickle-two", "resets", "udp-bulk",
                                                 "udp-compete", "udp-compete-answered", "udp-unpaced", "udp-page",
                                                 "udp-burst", "udp-five"};
            if (cases.count(caseName) == 0) {
                std::fprintf(stderr, "unknown case: %s\n", caseName.c_str());
                return 2;
            }
        } else if (arg == "--filter" && i + 1 < argc) {
            filterPath = argv[++i];
        } else if (arg == "--reset-batch" && i + 1 < argc) {
            resetBatch = std::atoi(argv[++i]);
        } else if (arg == "--reset-hold-ms" && i + 1 < argc) {
            resetHoldMs = std::atoi(argv[++i]);
        } else if (arg == "--count-syscalls") {
            countSyscalls = true;
        } else if (arg == "--placed") {
            placed = true;
        } else if (arg == "--driver-weight" && i + 1 < argc) {
            driverWeight = std::atol(argv[++i]);
        } else if (arg.rfind("--benchmark", 0) != 0) {
            std::fprintf(stderr, "usage: contentfilter_flood_bench [--flows N] [--intake-seconds N] [--held-seconds N]\n"
                                 "                                 [--case held|closed|udp|two-accounts|tls|http|connect|\n"
                                 "                                         bytes|hello|relayed|udp-flood|udp-churn|udp-blocked|\n"
                                 "                                         trickle|trickle-two|resets|udp-bulk|\n"
                                 "                                         udp-compete|udp-compete-answered|udp-unpaced|\n"
                                 "                                         udp-page|udp-burst|udp-five]\n"
                                 "                                 [--filter PATH] [--count-syscalls] [--placed]\n");
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    return runDriver(flows, intakeSeconds, heldSeconds, caseName, filterPath, countSyscalls, resetBatch, resetHoldMs);
}
