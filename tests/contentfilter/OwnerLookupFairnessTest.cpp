// The content filter's owner look-ups when one account makes its own costly:
// the filter executable in network namespaces of the test's own (a client
// namespace, where it and the clients run, and an origin namespace, where the
// server is). Needs root, `ip netns` and nft.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/futex.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "HeldConnections.h"
#include "NamespacePair.h"
#include "ProviderFixture.h"
#include "support/CpuGroup.h"
#include "support/TempDir.h"

extern char** environ;

namespace ferrow::contentfilter::fairness {
namespace {

using namespace std::chrono_literals;

constexpr const char* nftTool = "/usr/sbin/nft";
constexpr const char* clientAddress = "10.236.0.1";
constexpr const char* originAddress = "10.236.0.2";
constexpr uid_t otherUid = 65532;

// UDP 443 in the origin namespace: answers datagrams beginning with "probe"
// with their own bytes and counts the others.
class DatagramOrigin {
public:
    explicit DatagramOrigin(const std::string& ns) {
        fd_ = testing::socketIn(ns, AF_INET, SOCK_DGRAM);
        const int buffer = 8 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
        const auto at = testing::address(originAddress, 443);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
            throw std::runtime_error("origin UDP socket failed");
        }
        thread_ = std::thread([this] {
            while (serving_) {
                pollfd waiting{fd_, POLLIN, 0};
                if (::poll(&waiting, 1, 100) <= 0) continue;
                char datagram[2048];
                sockaddr_storage from{};
                socklen_t length = sizeof from;
                const ssize_t n = ::recvfrom(fd_, datagram, sizeof datagram, MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                if (n >= 5 && std::memcmp(datagram, "probe", 5) == 0) {
                    ::sendto(fd_, datagram, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&from), length);
                } else if (n > 0) {
                    ++others_;
                }
            }
        });
    }
    ~DatagramOrigin() {
        serving_ = false;
        thread_.join();
        ::close(fd_);
    }
    long others() const { return others_.load(); }

private:
    int fd_ = -1;
    std::atomic<bool> serving_{true};
    std::atomic<long> others_{0};
    std::thread thread_;
};

// Started by the test below, as nobody in the client namespace:
// FERROW_TEST_TABLES threads that each take a descriptor table of their own
// (unshare(CLONE_FILES)), send a datagram to FERROW_TEST_ORIGIN:443 from a
// new socket in it and wait, the socket kept; "ready" on descriptor 3 once
// they have; then FERROW_TEST_RATE more a second, the same, until its input
// ends. A byte on its input asks how many have sent (a line on descriptor 3).
std::atomic<int> tablesTaken{0};
std::atomic<int> datagramsSent{0};
int waitingThreads = 0;  // a futex they wait on until the process ends

void* takeATableOfItsOwn(void* origin) {
    if (::unshare(CLONE_FILES) != 0) ::_exit(125);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto to = testing::address(static_cast<const char*>(origin), 443);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, "held", 4, 0) == 4) {
        ++datagramsSent;
    }
    ++tablesTaken;
    while (true) ::syscall(SYS_futex, &waitingThreads, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
    return nullptr;
}

TEST(OwnerLookupFairnessChild, DISABLED_HoldsThreadsWithTablesOfTheirOwn) {
    const char* tables = std::getenv("FERROW_TEST_TABLES");
    const char* rate = std::getenv("FERROW_TEST_RATE");
    static std::string origin = std::getenv("FERROW_TEST_ORIGIN") ? std::getenv("FERROW_TEST_ORIGIN") : "";
    if (!tables || !rate || origin.empty()) GTEST_SKIP();
    auto start = [] {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 256 * 1024);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        if (::pthread_create(&thread, &attributes, takeATableOfItsOwn, origin.data()) != 0) {
            ::_exit(125);
        }
        pthread_attr_destroy(&attributes);
    };
    const int count = std::atoi(tables);
    for (int i = 0; i < count; ++i) start();
    while (tablesTaken.load() < count) std::this_thread::sleep_for(1ms);
    if (::write(3, "ready\n", 6) != 6) ::_exit(124);
    const int perSecond = std::max(1, std::atoi(rate));
    while (true) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 1000 / perSecond) == 0) {
            start();
            continue;
        }
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) != 1) ::_exit(0);
        const std::string sent = std::to_string(datagramsSent.load()) + "\n";
        if (::write(3, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) ::_exit(124);
    }
}

// That child, running while the object lives.
class TablesHolder {
public:
    TablesHolder(const std::string& netns, int tables, int rate) {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        environment.push_back("FERROW_TEST_TABLES=" + std::to_string(tables));
        environment.push_back("FERROW_TEST_RATE=" + std::to_string(rate));
        environment.push_back(std::string("FERROW_TEST_ORIGIN=") + originAddress);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = {std::filesystem::canonical("/proc/self/exe").string(),
                                         "--gtest_also_run_disabled_tests",
                                         "--gtest_filter=OwnerLookupFairnessChild.DISABLED_HoldsThreadsWithTablesOfTheirOwn"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int input[2], report[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) return;
        const int ns = ::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
        const uid_t nobody = testing::HeldConnections::nobody;
        pid_ = ::fork();
        if (pid_ == 0) {
            // System calls only: the test is threaded.
            if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) ::_exit(126);
            if (::dup2(input[0], STDIN_FILENO) < 0 || ::dup2(report[1], 3) < 0 || ::fcntl(3, F_SETFD, 0) != 0) {
                ::_exit(126);
            }
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0 || ::chdir("/") != 0) {
                ::_exit(126);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (ns >= 0) ::close(ns);
        ::close(input[0]);
        ::close(report[1]);
        input_ = input[1];
        report_ = report[0];
        ready_ = line() == "ready";
    }
    ~TablesHolder() {
        ::close(input_);
        ::close(report_);
        int status = 0;
        while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    bool ready() const { return ready_; }
    // The datagrams its new threads have sent so far; -1 when it does not say.
    int sent() {
        if (::write(input_, "?", 1) != 1) return -1;
        const std::string text = line();
        return text.empty() ? -1 : std::atoi(text.c_str());
    }

private:
    std::string line() {
        std::string text;
        char byte = 0;
        pollfd waiting{report_, POLLIN, 0};
        while (::poll(&waiting, 1, 60000) == 1 && ::read(report_, &byte, 1) == 1 && byte != '\n') text += byte;
        return text;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int report_ = -1;
    bool ready_ = false;
};

// How a real client (QUIC's first datagram) tries again when no answer
// comes: after about a second, then after twice that; it gives up at the bound.
constexpr int retriesAfterMs[] = {1000, 3000};
constexpr int flowBoundMs = 5000;

// A new flow's answer: its round trip from the first try in microseconds
// (-1 when none came within the bound), and the tries sent.
struct FlowAnswer {
    int roundTrip = -1;
    int tries = 0;
};

// New UDP flows of an account: a child that joins the namespace, becomes
// `uid` and sends `count` datagrams to the origin's UDP 443, one after
// another, each from a new socket in a new process, bound to `port` (the
// port of the flow before it, whose session is still there), each once the
// last one's answer has come or its bound has passed; a flow without an
// answer sends its datagram again as a real client does (retriesAfterMs).
std::vector<FlowAnswer> newFlows(const std::string& netns, uid_t uid, int count, uint16_t port) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return {};
    const int ns = ::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    const auto to = testing::address(originAddress, 443);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // System calls only: the test is threaded.
        if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) ::_exit(126);
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(126);
        for (int i = 0; i < count; ++i) {
            const pid_t flow = ::fork();
            if (flow < 0) ::_exit(125);
            if (flow > 0) {
                int status = 0;
                while (::waitpid(flow, &status, 0) < 0 && errno == EINTR) {
                }
                continue;
            }
            FlowAnswer answer;
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(port);
            char datagram[32];
            const int size = std::snprintf(datagram, sizeof datagram, "probe %d", i);
            timespec start{};
            ::clock_gettime(CLOCK_MONOTONIC, &start);
            auto elapsedMicroseconds = [&] {
                timespec now{};
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                return static_cast<int>((now.tv_sec - start.tv_sec) * 1000000 + (now.tv_nsec - start.tv_nsec) / 1000);
            };
            if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
                ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
                size_t retries = 0;
                bool due = true;
                while (answer.roundTrip < 0) {
                    if (due) {
                        if (::send(fd, datagram, static_cast<size_t>(size), 0) != size) break;
                        ++answer.tries;
                        due = false;
                    }
                    const int now = elapsedMicroseconds() / 1000;
                    const int until = retries < std::size(retriesAfterMs) ? retriesAfterMs[retries] : flowBoundMs;
                    if (now >= flowBoundMs) break;
                    pollfd readable{fd, POLLIN, 0};
                    const int ready = ::poll(&readable, 1, std::max(0, until - now));
                    if (ready == 0) {
                        if (retries < std::size(retriesAfterMs)) ++retries, due = true;
                        continue;
                    }
                    char reply[32];
                    if (ready < 0 || ::recv(fd, reply, sizeof reply, 0) != size) continue;
                    // Each try's answer is the same: the first one to come counts.
                    if (std::memcmp(reply, datagram, static_cast<size_t>(size)) == 0) {
                        const int roundTrip = elapsedMicroseconds();
                        if (roundTrip <= flowBoundMs * 1000) answer.roundTrip = roundTrip;
                        break;
                    }
                }
            }
            ::_exit(::write(report[1], &answer, sizeof answer) == sizeof answer ? 0 : 125);
        }
        ::_exit(0);
    }
    if (ns >= 0) ::close(ns);
    ::close(report[1]);
    std::vector<FlowAnswer> answers;
    for (int i = 0; i < count; ++i) {
        FlowAnswer answer;
        pollfd waiting{report[0], POLLIN, 0};
        if (::poll(&waiting, 1, 60000) != 1 || ::read(report[0], &answer, sizeof answer) != sizeof answer) break;
        answers.push_back(answer);
    }
    ::close(report[0]);
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return answers;
}

class OwnerLookupFairnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces and nftables";
        for (const char* tool : {nftTool, testing::ipTool}) {
            if (::access(tool, X_OK) != 0) GTEST_SKIP() << "needs " << tool;
        }
        namespaces = std::make_unique<testing::NamespacePair>(
            "fol", testing::NamespacePair::Addresses{clientAddress, originAddress});
        if (!namespaces->ready) GTEST_SKIP() << namespaces->failure;
        if (testing::runCommand({testing::ipTool, "netns", "exec", namespaces->client, nftTool, "list", "tables"})
                .status != 0) {
            GTEST_SKIP() << "nftables is not usable in a network namespace";
        }
        for (const char* sub : {"support", "run", "log"}) std::filesystem::create_directories(dir.path() / sub);
        testing::writeArtifact(dir.path() / "support" / "blocklist-v4.bin", {"blocked.example"});
        testing::writeFile(dir.path() / "support" / "config.json",
                           R"({"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"]})");
        testing::writeFile(dir.path() / "support" / "daemon-config.json",
                           testing::daemonConfig({}, nlohmann::json::array()));
    }

    void TearDown() override {
        if (filterPid > 0) {
            ::kill(filterPid, SIGTERM);
            ::waitpid(filterPid, nullptr, 0);
        }
        namespaces.reset();
    }

    std::string logText() {
        std::ifstream in(dir.path() / "log" / "ferrow-contentfilter.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    void startFilter() {
        std::vector<std::string> args = {testing::ipTool, "netns", "exec", namespaces->client,
                                         FERROW_CONTENTFILTER_BINARY, "--support-dir", (dir.path() / "support").string(),
                                         "--run-dir", (dir.path() / "run").string(), "--log-dir",
                                         (dir.path() / "log").string(), "--tproxy-port", "15381"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&filterPid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        ASSERT_TRUE(testing::waitUntil([&] { return logText().find("CONTENT FILTER READY") != std::string::npos; },
                                       60s))
            << logText();
    }

    test::TempDir dir;
    std::unique_ptr<testing::NamespacePair> namespaces;
    pid_t filterPid = 0;
};

// One account (nobody) keeps 1 000 threads with descriptor tables of their own
// and starts 20 more a second, each having sent a datagram to UDP 443 from a
// new socket there: its look-ups read its tables a part at a time, in its
// turns. Another account's 50 new flows meanwhile (a datagram each, from a new
// socket in a new process, each on the port of the one before, whose session
// is still there, sent again after 1 and 3 s as a real client would) are all
// answered within 5 s of their first try, and at once (a generous median:
// the look-ups that compared every table with every other took hundreds of
// milliseconds each); the first account's own datagrams all went through as
// well. The filter is placed as installed (a CPU group of its unit's
// CPUWeight) and this process, its clients and servers in one of the
// largest weight, so that busy CPUs decide neither the filter's turns nor
// when the clients send and hear; where it cannot be placed so, it is skipped.
TEST_F(OwnerLookupFairnessTest, AnotherAccountsNewFlowsAreAnsweredBesideOneWithManyDescriptorTables) {
    if (!test::CpuGroup::available()) GTEST_SKIP() << test::CpuGroup::unavailableReason();
    const std::string tag = "ferrow-owner-lookup-" + std::to_string(::getpid());
    test::CpuGroup network(tag + "-network", test::CpuGroup::largestWeight);
    test::CpuGroup filter(tag + "-filter", test::CpuGroup::unitWeight(FERROW_CONTENTFILTER_UNIT));
    network.add(::getpid());
    constexpr int tables = 1000;
    DatagramOrigin origin(namespaces->origin);
    startFilter();
    filter.add(filterPid);
    TablesHolder holder(namespaces->client, tables, 20);
    ASSERT_TRUE(holder.ready());
    constexpr int flows = 50;
    const std::vector<FlowAnswer> answers = newFlows(namespaces->client, otherUid, flows, 20000);
    ASSERT_EQ(answers.size(), static_cast<size_t>(flows));
    std::vector<int> roundTrips;
    int retried = 0;
    for (const auto& answer : answers) {
        roundTrips.push_back(answer.roundTrip);
        retried += answer.tries > 1;
    }
    std::sort(roundTrips.begin(), roundTrips.end());
    const int unanswered = static_cast<int>(std::count(roundTrips.begin(), roundTrips.end(), -1));
    EXPECT_EQ(unanswered, 0) << "not answered within " << flowBoundMs << " ms of their first try";
    EXPECT_LE(roundTrips[flows / 2], 100000);
    std::cout << "[ figures  ] another account's " << flows << " new flows: " << flows - unanswered
              << " answered within " << flowBoundMs << " ms, " << retried << " of them tried again; median "
              << roundTrips[flows / 2] / 1000.0 << " ms, slowest " << roundTrips.back() / 1000.0 << " ms\n";
    const int sent = holder.sent();
    EXPECT_GT(sent, 0);
    EXPECT_TRUE(testing::waitUntil([&] { return origin.others() >= sent; }, 120s)) << origin.others() << " of " << sent;
}

}  // namespace
}  // namespace ferrow::contentfilter::fairness
