// Blocked answers of the real DNS proxy on a machine kept busy: a busy loop
// on every CPU and forwarded answers flowing (their addresses recorded in the
// DNS-to-IP map), the proxy placed in a CPU group (the cpu controller of
// cgroup v1 or v2) as a service manager places its unit.
//
//   dnsproxy_busy_bench [--placement own|shared] [--weight W] [--seconds N]
//                       [--blocked-rate N] [--forwarded-rate N] [--proxy PATH]
//
// own (default): the proxy in a group of its own with what systemd gives a
// unit's CPUWeight= (cpu.weight W on cgroup v2, cpu.shares W × 1024 / 100 on
// v1; W is the installed unit's CPUWeight unless --weight gives one), the
// loops in another group of the default weight (100). shared: the proxy in the loops' group,
// as when nothing places it. This driver (the clients and the upstream) runs
// in a third group of the largest weight, so that it is not what waits.
//
// Blocked names need no upstream: a query every 1/blocked-rate s, each
// answer's latency (p50, p99, p99.9, the longest), the queries unanswered
// within 3 s, and the gaps between answers: the longest, and those over
// 100 ms (count, total). Forwarded names are all distinct, each answered by
// the loopback upstream with four addresses. Needs root and a cpu controller
// (tests/support/CpuGroup.h). Prints one line of figures with the load average.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProxySupportFolder.h"
#include "shared/ChildProcess.h"
#include "support/CpuGroup.h"
#include "support/DnsTestClient.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ferrow::test::CpuGroup;
using ferrow::test::makeQuery;

constexpr int blockedNames = 1000;

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// CPUWeight= of the installed unit, or 100 (systemd's default) without one.
long unitWeight() { return ferrow::test::CpuGroup::unitWeight(DNS_PROXY_UNIT_PATH); }

// Answers every A query with four addresses, on a thread of its own.
class ForwardingUpstream {
public:
    ForwardingUpstream() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            throw std::runtime_error("cannot bind the upstream");
        }
        socklen_t length = sizeof at;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length);
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ForwardingUpstream() {
        stopping_ = true;
        thread_.join();
        ::close(fd_);
    }
    uint16_t port() const { return port_; }
    uint64_t answered() const { return answered_; }

private:
    void serve() {
        uint8_t query[512];
        uint32_t next = 0;
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 17) continue;
            size_t end = 12;
            while (end < size_t(n) && query[end] != 0) end += 1 + query[end];
            end += 5;  // the root label, type and class
            if (end > size_t(n)) continue;
            std::vector<uint8_t> answer(query, query + end);
            answer[2] = 0x81;  // a response, recursion desired
            answer[3] = 0x80;  // recursion available, no error
            answer[6] = 0;
            answer[7] = 4;
            answer[8] = answer[9] = answer[10] = answer[11] = 0;
            for (int i = 0; i < 4; ++i, ++next) {
                const uint8_t record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0x01, 0x2C, 0, 4,
                                          10, uint8_t(next >> 16), uint8_t(next >> 8), uint8_t(next)};
                answer.insert(answer.end(), record, record + sizeof record);
            }
            ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
            ++answered_;
        }
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> answered_{0};
    std::thread thread_;
};

// Sends a query every `interval` until `until`, from one socket; its answers
// are taken by receive(). Sends that fall behind go at once.
struct PacedFlow {
    ferrow::test::UdpClient client;
    std::chrono::nanoseconds interval;
    std::vector<Clock::time_point> sent;
    std::vector<Clock::time_point> answered;  // per query; epoch when none
    std::vector<Clock::time_point> arrivals;  // in order of arrival
    std::atomic<size_t> sentCount{0};
    std::atomic<bool> sending{true};

    PacedFlow(uint16_t port, std::chrono::nanoseconds gap) : client(port), interval(gap) {}

    void send(Clock::time_point until, const std::function<std::vector<uint8_t>(size_t)>& query) {
        auto due = Clock::now();
        for (size_t i = 0; Clock::now() < until; ++i) {
            std::this_thread::sleep_until(due);
            sent.push_back(Clock::now());
            sentCount.store(sent.size(), std::memory_order_release);
            client.send(query(i));
            due += interval;
        }
        sending = false;
    }

    // Until sending ended and `linger` passed without an answer.
    void receive(std::chrono::milliseconds linger) {
        std::vector<size_t> latest(65536, SIZE_MAX);
        size_t seen = 0;
        auto lastAnswer = Clock::now();
        while (sending || Clock::now() - lastAnswer < linger) {
            auto answer = client.receive(100ms);
            const size_t count = sentCount.load(std::memory_order_acquire);
            for (; seen < count; ++seen) latest[seen & 0xFFFF] = seen;
            if (!answer || answer->size() < 2) continue;
            const auto now = Clock::now();
            lastAnswer = now;
            const size_t query = latest[(size_t((*answer)[0]) << 8) | (*answer)[1]];
            if (query == SIZE_MAX) continue;
            if (answered.size() <= query) answered.resize(query + 1);
            if (answered[query] != Clock::time_point()) continue;
            answered[query] = now;
            arrivals.push_back(now);
        }
        answered.resize(sent.size());
    }
};

// User and system time of a process so far, in seconds.
double cpuSeconds(pid_t process) {
    std::ifstream in("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A busy loop on `cpu`, in a process of its own.
pid_t busyLoop(int cpu) {
    const pid_t child = ::fork();
    if (child == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        ::sched_setaffinity(0, sizeof set, &set);
        volatile uint64_t spin = 0;
        while (true) spin = spin + 1;
    }
    return child;
}

}  // namespace

int main(int argc, char** argv) {
    std::string placement = "own";
    std::optional<long> weight;
    int seconds = 60;
    int blockedRate = 200;
    int forwardedRate = 2000;
    std::string proxyPath = PROXY_PATH;
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg.rfind("--benchmark_", 0) == 0) {
            --i;  // the options every benchmark is run with
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << arg << " needs a value\n";
            return 2;
        }
        const std::string value = argv[i + 1];
        if (arg == "--placement") placement = value;
        else if (arg == "--weight") weight = std::stol(value);
        else if (arg == "--seconds") seconds = std::stoi(value);
        else if (arg == "--blocked-rate") blockedRate = std::stoi(value);
        else if (arg == "--forwarded-rate") forwardedRate = std::stoi(value);
        else if (arg == "--proxy") proxyPath = value;
        else {
            std::cerr << "unknown option " << arg << "\n";
            return 2;
        }
    }
    if (placement != "own" && placement != "shared") {
        std::cerr << "--placement is own or shared\n";
        return 2;
    }
    if (!CpuGroup::available()) {
        std::cout << "skipped: " << CpuGroup::unavailableReason() << "\n";
        return 0;
    }
    const long proxyWeight = weight.value_or(unitWeight());

    ferrow::test::TempDir dir;
    const auto support = dir / "support";
    const auto run = dir / "run";
    std::filesystem::create_directories(run);
    std::vector<std::string> blocked;
    for (int i = 0; i < blockedNames; ++i) blocked.push_back("blocked" + std::to_string(i) + ".bench");
    if (!ferrow::bench::prepareProxySupportFolder(dir, support, blocked)) return 1;

    const std::string tag = "ferrow-busy-bench-" + std::to_string(::getpid());
    CpuGroup driverGroup(tag + "-driver", CpuGroup::largestWeight);
    CpuGroup loopsGroup(tag + "-loops", CpuGroup::defaultWeight);
    std::optional<CpuGroup> proxyGroup;
    if (placement == "own") proxyGroup.emplace(tag + "-proxy", proxyWeight);
    driverGroup.add(::getpid());

    ForwardingUpstream upstream;
    std::ofstream(dir / "provider.json") << R"({"servers": ["127.0.0.1:)" << upstream.port() << "\"]}";
    const uint16_t port = ferrow::test::randomHighPort();
    const pid_t proxy = ferrow::test::spawnProgram(
        {proxyPath, "--support-dir", support.string(), "--run-dir", run.string(), "--listen",
         "127.0.0.1:" + std::to_string(port), "--config", dir.file("provider.json"), "--log-file",
         dir.file("proxy.log"), "--log-dir", dir.path().string()});
    (proxyGroup ? *proxyGroup : loopsGroup).add(proxy);
    bool ready = false;
    for (int i = 0; i < 100 && !ready; ++i) {
        ferrow::test::UdpClient probe(port);
        ready = probe.exchange(makeQuery("blocked0.bench", 1), 100ms).has_value();
        if (!ready) std::this_thread::sleep_for(50ms);
    }
    if (!ready) {
        std::cerr << "the proxy did not answer\n" << std::ifstream(dir / "proxy.log").rdbuf();
        ::kill(proxy, SIGTERM);
        ferrow::test::waitForChild(proxy);
        return 1;
    }

    const std::string loadBefore = loadAverage();
    std::vector<pid_t> loops;
    const int cpus = static_cast<int>(std::thread::hardware_concurrency());
    for (int cpu = 0; cpu < cpus; ++cpu) {
        loops.push_back(busyLoop(cpu));
        loopsGroup.add(loops.back());
    }

    // Forwarded names from the start, blocked ones measured after two seconds of it.
    const auto forwardedUntil = Clock::now() + 2s + std::chrono::seconds(seconds);
    PacedFlow forwarded(port, std::chrono::nanoseconds(1000000000 / forwardedRate));
    std::thread forwardedSender([&] {
        forwarded.send(forwardedUntil, [](size_t i) {
            return makeQuery("n" + std::to_string(i) + ".fwd.bench", 1, static_cast<uint16_t>(i));
        });
    });
    std::thread forwardedReceiver([&] { forwarded.receive(3s); });
    std::this_thread::sleep_for(2s);
    const double cpuBefore = cpuSeconds(proxy);
    const auto measuredFrom = Clock::now();
    PacedFlow probe(port, std::chrono::nanoseconds(1000000000 / blockedRate));
    std::thread probeReceiver([&] { probe.receive(3s); });
    probe.send(Clock::now() + std::chrono::seconds(seconds), [](size_t i) {
        return makeQuery("blocked" + std::to_string(i % blockedNames) + ".bench", 1, static_cast<uint16_t>(i));
    });
    probeReceiver.join();
    forwardedSender.join();
    forwardedReceiver.join();
    const std::string loadAfter = loadAverage();
    const double proxyCpu = (cpuSeconds(proxy) - cpuBefore) / (milliseconds(Clock::now() - measuredFrom) / 1000);

    for (pid_t loop : loops) ::kill(loop, SIGKILL);
    for (pid_t loop : loops) ferrow::test::waitForChild(loop);
    ::kill(proxy, SIGTERM);
    const int status = ferrow::test::waitForChild(proxy);

    std::vector<double> latencies;
    size_t unanswered = 0;
    for (size_t i = 0; i < probe.sent.size(); ++i) {
        const auto at = probe.answered[i];
        if (at == Clock::time_point() || at - probe.sent[i] > 3s) {
            ++unanswered;
            latencies.push_back(1e9);  // slower than every answer
        } else {
            latencies.push_back(milliseconds(at - probe.sent[i]));
        }
    }
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        const double value = latencies[std::min(latencies.size() - 1, size_t(p * double(latencies.size())))];
        char text[32];
        std::snprintf(text, sizeof text, "%.1f ms", value);
        return value >= 1e9 ? std::string("lost") : std::string(text);
    };
    double longestGap = 0, stalled = 0;
    int stalls = 0;
    for (size_t i = 1; i < probe.arrivals.size(); ++i) {
        const double gap = milliseconds(probe.arrivals[i] - probe.arrivals[i - 1]);
        longestGap = std::max(longestGap, gap);
        if (gap > 100) {
            ++stalls;
            stalled += gap;
        }
    }
    size_t forwardedAnswered = 0;
    for (const auto& at : forwarded.answered) forwardedAnswered += at != Clock::time_point();

    std::printf("placement=%s%s proxy=%s seconds=%d cpus=%d loops=%d load before %s after %s\n", placement.c_str(),
                placement == "own" ? (" weight=" + std::to_string(proxyWeight) + " (" + proxyGroup->setting() + ")")
                                         .c_str()
                                   : "",
                proxyPath.c_str(), seconds, cpus, cpus, loadBefore.c_str(), loadAfter.c_str());
    std::printf("blocked: %zu sent, p50 %s, p99 %s, p99.9 %s, max %s, unanswered within 3 s %zu "
                "(%.2f %%); longest gap %.0f ms, %d gaps over 100 ms (%.1f s)\n",
                probe.sent.size(), percentile(0.5).c_str(), percentile(0.99).c_str(), percentile(0.999).c_str(),
                percentile(1.0).c_str(), unanswered, 100.0 * double(unanswered) / double(probe.sent.size()),
                longestGap, stalls, stalled / 1000);
    // What the DNS-to-IP map dropped, as its log says it (lines the log's
    // rate limit held back are counted as lines only).
    unsigned long long mapDropped = 0, heldBackLines = 0;
    {
        std::ifstream log(dir / "proxy.log");
        const std::string said = "DNS-IP map is behind: ";
        for (std::string line; std::getline(log, line);) {
            const size_t at = line.find(said);
            if (at == std::string::npos) continue;
            mapDropped += std::stoull(line.substr(at + said.size()));
            const size_t repeated = line.find("(repeated ");
            if (repeated != std::string::npos) heldBackLines += std::stoull(line.substr(repeated + 10));
        }
    }
    std::printf("map: %llu entries said dropped (and %llu such lines held back)\n", mapDropped, heldBackLines);
    std::printf("forwarded: %zu sent, %zu answered (%.1f %%), upstream answered %llu; the proxy used %.0f %% of a CPU\n",
                forwarded.sent.size(), forwardedAnswered,
                100.0 * double(forwardedAnswered) / double(std::max<size_t>(1, forwarded.sent.size())),
                static_cast<unsigned long long>(upstream.answered()), 100 * proxyCpu);
    std::fflush(stdout);
    return status == 0 ? 0 : 1;
}
