// The transparent flow source without its network rules: clients connect to
// its listeners on loopback directly. Its listeners are transparent sockets,
// which need root (CAP_NET_ADMIN).
#include "platform/TproxyFlowSource.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/CaptureLogSink.h"
#include "platform/ProcessIdentityLookup.h"
#include "platform/TproxySockets.h"
#include "shared/ChildProcess.h"
#include "ClientHellos.h"
#include "HeldConnections.h"
#include "support/ScopedDescriptorLimit.h"
#include "support/TempDir.h"

// A read cut short, once, when a test asks: the next read (not a peek) of
// more than one byte from the socket whose peer has that port returns one.
// This program's recv is the one every call in it reaches.
namespace {
std::atomic<uint16_t> shortReadPeerPort{0};
}  // namespace

extern "C" ssize_t recv(int fd, void* buffer, size_t size, int flags) {
    const uint16_t port = shortReadPeerPort.load();
    if (port != 0 && (flags & MSG_PEEK) == 0 && size > 1) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == port) {
            uint16_t armed = port;
            if (shortReadPeerPort.compare_exchange_strong(armed, 0)) size = 1;
        }
    }
    return ::syscall(SYS_recvfrom, fd, buffer, size, flags, nullptr, nullptr);
}

namespace ferrow::platform {
namespace {

using namespace std::chrono_literals;

bool flowSourceEventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

sockaddr_in loopbackAt(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A connected TCP client of the source; -1 when it could not connect.
int connectTo(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const auto to = loopbackAt(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Claims every flow and keeps it until told to let it go.
struct FlowKeeper {
    std::mutex mutex;
    std::vector<std::shared_ptr<Flow>> flows;
    std::atomic<size_t> tcpOffered{0};
    std::atomic<size_t> udpOffered{0};

    FlowSource::Handler handler() {
        return [this](const std::shared_ptr<Flow>& flow) {
            (flow->protocol() == Flow::Protocol::tcp ? tcpOffered : udpOffered) += 1;
            std::lock_guard lock(mutex);
            flows.push_back(flow);
            return true;
        };
    }
    // Ends the oldest flow that is kept, abortively, and lets it go.
    void endOne() {
        std::shared_ptr<Flow> flow;
        {
            std::lock_guard lock(mutex);
            if (flows.empty()) return;
            flow = flows.front();
            flows.erase(flows.begin());
        }
        const FlowError reset{FlowError::Code::aborted, "done"};
        flow->closeRead(reset);
        flow->closeWrite(reset);
    }
    void endAll() {
        while (true) {
            {
                std::lock_guard lock(mutex);
                if (flows.empty()) return;
            }
            endOne();
        }
    }
};

TproxyFlowSource::Options sourceOptions() {
    TproxyFlowSource::Options options;
    options.port = 0;
    options.installRules = false;
    options.peekTimeout = 10ms;
    return options;
}

class TproxyFlowSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "transparent listeners need root";
    }
};

// Run as a child, so that the lowered descriptor limit is its own: the
// source runs out of descriptors with a client waiting; the accept loop
// waits between attempts instead of spinning, says so once (accepting fails
// again as soon as the descriptor that came free is taken), and serves the
// client once a descriptor comes free.
TEST(TproxyFlowSourceChild, DISABLED_RunsOutOfDescriptors) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

    auto sink = std::make_shared<CaptureLogSink>();
    FlowKeeper keeper;
    auto options = sourceOptions();
    options.acceptRetryDelay = 100ms;
    TproxyFlowSource source(options, Logger("test", "FlowSource", {sink}));
    source.start(keeper.handler());
    // What 1024 descriptors leave room for, two a flow.
    EXPECT_EQ(source.statistics().flowLimit, (1024u - TproxyFlowSource::reservedDescriptors) / 2);

    // Every path the source takes at the limit runs once before, with descriptors.
    int first = connectTo(source.port());
    ASSERT_GE(first, 0);
    ASSERT_TRUE(flowSourceEventually([&] { return keeper.tcpOffered == 1; }));
    Logger("test", "warm-up", {std::make_shared<CaptureLogSink>()}).error("warm-up");

    test::ScopedDescriptorLimit descriptors;
    descriptors.exhaust();
    descriptors.release(1);
    int waiting = connectTo(source.port());  // queued in the backlog
    const bool failed = flowSourceEventually([&] { return source.statistics().acceptFailures >= 1; });
    const auto before = source.statistics().acceptFailures;
    std::this_thread::sleep_for(500ms);  // the window in which accept attempts are counted
    const auto attempts = source.statistics().acceptFailures - before;

    // A descriptor comes free: the waiting client becomes a flow.
    descriptors.release(1);
    const bool served = flowSourceEventually([&] { return keeper.tcpOffered == 2; });
    descriptors.restore();

    ASSERT_GE(waiting, 0);
    ASSERT_TRUE(failed);
    EXPECT_LE(attempts, 10u) << "the accept loop spins";
    EXPECT_TRUE(served);
    size_t reported = 0;
    for (const auto& message : sink->messages()) {
        reported += message.find("out of descriptors") != std::string::npos;
    }
    EXPECT_EQ(reported, 1u);
    EXPECT_TRUE(sink->contains(LogLevel::error, "Accepting flows failed: out of descriptors"));
    keeper.endAll();
    source.stop();
    ::close(first);
    ::close(waiting);
}

TEST_F(TproxyFlowSourceTest, OutOfDescriptorsTheAcceptLoopWaitsAndRecovers) {
    pid_t child = test::spawnTest("TproxyFlowSourceChild.DISABLED_RunsOutOfDescriptors", {});
    EXPECT_EQ(test::waitForChild(child), 0) << "the child's output says what failed";
}

// At the bound, new connections wait in the backlog and datagrams that would
// open a UDP flow are dropped; a flow that ends makes room for the next.
TEST_F(TproxyFlowSourceTest, FlowsCarriedAtOnceKeepTheBound) {
    FlowKeeper keeper;
    auto options = sourceOptions();
    options.maxFlows = 3;
    options.maxFlowsPerAccount = 3;  // every flow here is root's
    TproxyFlowSource source(options, Logger("test", "FlowSource", {std::make_shared<CaptureLogSink>()}));
    source.start(keeper.handler());
    EXPECT_EQ(source.statistics().flowLimit, 3u);

    std::vector<int> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(connectTo(source.port()));
        ASSERT_GE(clients.back(), 0);
    }
    ASSERT_TRUE(flowSourceEventually([&] { return keeper.tcpOffered == 3; }));
    int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto to = loopbackAt(source.port());
    ASSERT_EQ(::sendto(udp, "q", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 1);
    EXPECT_TRUE(flowSourceEventually([&] { return source.statistics().datagramsDroppedAtLimit == 1; }));
    EXPECT_FALSE(flowSourceEventually([&] { return keeper.tcpOffered > 3; }, 300ms));
    EXPECT_EQ(keeper.udpOffered, 0u);
    EXPECT_EQ(source.statistics().flows, 3u);

    // Each flow that ends lets one waiting connection in.
    keeper.endOne();
    EXPECT_TRUE(flowSourceEventually([&] { return keeper.tcpOffered == 4; }));
    keeper.endOne();
    EXPECT_TRUE(flowSourceEventually([&] { return keeper.tcpOffered == 5; }));
    keeper.endOne();
    EXPECT_TRUE(flowSourceEventually([&] { return source.statistics().flows == 2; }));
    ASSERT_EQ(::sendto(udp, "q", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 1);
    EXPECT_TRUE(flowSourceEventually([&] { return keeper.udpOffered == 1; }));

    const auto statistics = source.statistics();
    EXPECT_EQ(statistics.peakFlows, 3u);
    EXPECT_EQ(statistics.flows, 3u);
    keeper.endAll();
    EXPECT_TRUE(flowSourceEventually([&] { return source.statistics().flows == 0; }));
    source.stop();
    for (int fd : clients) ::close(fd);
    ::close(udp);
}

// One account holding more connections than its share: the rest of them are
// refused with a reset at once, and another account's connections still get
// in, up to the bound on all.
TEST_F(TproxyFlowSourceTest, AnAccountAtItsShareIsRefusedWhileOtherAccountsGetIn) {
    FlowKeeper keeper;
    auto options = sourceOptions();
    options.maxFlows = 6;
    auto sink = std::make_shared<CaptureLogSink>();
    TproxyFlowSource source(options, Logger("test", "FlowSource", {sink}));
    source.start(keeper.handler());
    EXPECT_EQ(source.statistics().accountShare, 6u / TproxyFlowSource::accountShareDivisor);

    sockaddr_storage to{};
    const auto at = loopbackAt(source.port());
    std::memcpy(&to, &at, sizeof at);
    contentfilter::testing::HeldConnections flood(to, sizeof at, 8);
    ASSERT_EQ(flood.opened(), 8);
    ASSERT_TRUE(flowSourceEventually([&] { return source.statistics().refusedAtAccountShare == 5; }));
    EXPECT_TRUE(flowSourceEventually([&] { return keeper.tcpOffered == 3; }));
    EXPECT_TRUE(flowSourceEventually([&] { return flood.status() == std::pair(3, 5); }));
    EXPECT_TRUE(sink->contains(LogLevel::warning, "uid 65534 is at its share of 3 flows"));

    // Root's connections are offered while the other account stays at its share.
    contentfilter::testing::HeldConnections root(to, sizeof at, 3, {}, 0);
    ASSERT_EQ(root.opened(), 3);
    EXPECT_TRUE(flowSourceEventually([&] { return keeper.tcpOffered == 6; }));
    EXPECT_EQ(root.status(), std::pair(3, 0));
    EXPECT_EQ(source.statistics().refusedAtAccountShare, 5u);
    EXPECT_EQ(source.statistics().flows, 6u);
    {
        std::lock_guard lock(keeper.mutex);
        const std::string self = std::filesystem::canonical("/proc/self/exe").string();
        for (const auto& flow : keeper.flows) EXPECT_EQ(flow->sourceAppSigningIdentifier(), self);
    }
    keeper.endAll();
    EXPECT_TRUE(flowSourceEventually([&] { return source.statistics().flows == 0; }));
    source.stop();
}

// A connection whose client closed its socket while it waited for a place
// is reset when its turn comes, never offered: nothing could read its answer.
TEST_F(TproxyFlowSourceTest, AConnectionClosedBeforeItIsAdmittedIsReset) {
    FlowKeeper keeper;
    auto options = sourceOptions();
    options.maxFlows = 1;
    options.maxFlowsPerAccount = 1;
    TproxyFlowSource source(options, Logger("test", "FlowSource", {std::make_shared<CaptureLogSink>()}));
    source.start(keeper.handler());
    int first = connectTo(source.port());
    ASSERT_GE(first, 0);
    ASSERT_TRUE(flowSourceEventually([&] { return keeper.tcpOffered == 1; }));
    int waiting = connectTo(source.port());  // waits for a place
    ASSERT_GE(waiting, 0);
    ::close(waiting);
    keeper.endOne();
    EXPECT_TRUE(flowSourceEventually([&] { return source.statistics().resetClosed == 1; }));
    EXPECT_FALSE(flowSourceEventually([&] { return keeper.tcpOffered > 1; }, 300ms));
    EXPECT_EQ(source.statistics().flows, 0u);
    source.stop();
    ::close(first);
}

// A client that resets its connection before sending a byte is gone: its
// flow ends without being offered (nor its destination connected). One that
// only ends its side is still offered, without a name.
TEST_F(TproxyFlowSourceTest, AConnectionResetBeforeAByteIsNotOffered) {
    FlowKeeper keeper;
    auto options = sourceOptions();
    options.peekTimeout = 60s;  // only its client's end decides it
    options.earlyConnectDelay = 60s;  // the destination here is the source itself
    TproxyFlowSource source(options, Logger("test", "FlowSource", {std::make_shared<CaptureLogSink>()}));
    source.start(keeper.handler());
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        const size_t looked = source.statistics().firstBytesWakes;
        const int fd = connectTo(source.port());
        ASSERT_GE(fd, 0);
        // Its owner is found and its first look made: it waits for a byte.
        ASSERT_TRUE(flowSourceEventually([&] { return source.statistics().firstBytesWakes > looked; }));
        if (reset) {
            linger abortive{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        ::close(fd);
        if (reset) {
            EXPECT_TRUE(flowSourceEventually([&] { return source.statistics().flows == 0; }));
            EXPECT_EQ(keeper.tcpOffered, 0u);
        } else {
            EXPECT_TRUE(flowSourceEventually([&] { return keeper.tcpOffered == 1; }));
        }
    }
    keeper.endAll();
    source.stop();
}

// A UDP session whose client's socket is gone ends once its client has been
// silent a while; one whose socket is still there stays.
TEST_F(TproxyFlowSourceTest, AUdpSessionOfAClosedSocketEnds) {
    FlowKeeper keeper;
    auto options = sourceOptions();
    options.udpClosedCheck = 200ms;
    options.udpSweepInterval = 100ms;
    TproxyFlowSource source(options, Logger("test", "FlowSource", {std::make_shared<CaptureLogSink>()}));
    source.start(keeper.handler());
    const auto to = loopbackAt(source.port());
    int kept = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int closed = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (int fd : {kept, closed}) {
        ASSERT_EQ(::sendto(fd, "q", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 1);
    }
    ASSERT_TRUE(flowSourceEventually([&] { return keeper.udpOffered == 2; }));
    ::close(closed);
    EXPECT_TRUE(flowSourceEventually([&] { return source.statistics().endedClosed == 1; }));
    EXPECT_TRUE(flowSourceEventually([&] { return source.statistics().flows == 1; }));
    EXPECT_FALSE(flowSourceEventually([&] { return source.statistics().flows == 0; }, 500ms));
    keeper.endAll();
    source.stop();
    ::close(kept);
}

// A socket that takes the address of one closed a moment ago is another
// client: its datagrams open a flow of their own (its owner looked up anew),
// they never join the flow of the closed one, whether its handler still
// keeps it or not.
TEST_F(TproxyFlowSourceTest, ANewSocketOnAClosedOnesAddressOpensAFlowOfItsOwn) {
    FlowKeeper keeper;
    TproxyFlowSource source(sourceOptions(), Logger("test", "FlowSource", {std::make_shared<CaptureLogSink>()}));
    source.start(keeper.handler());
    const auto to = loopbackAt(source.port());
    sockaddr_in at = loopbackAt(0);
    for (size_t round = 1; round <= 3; ++round) {
        const int client = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::bind(client, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
        socklen_t length = sizeof at;
        ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&at), &length), 0);
        ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        ASSERT_EQ(::send(client, "q", 1, 0), 1);
        EXPECT_TRUE(flowSourceEventually([&] { return keeper.udpOffered == round; })) << "round " << round;
        ::close(client);
        // The second time its flow has ended first.
        if (round == 2) keeper.endAll();
    }
    keeper.endAll();
    source.stop();
}

// Datagrams dropped so far at the UDP socket from local `port` to `peerPort`
// on loopback (-1 when there is none).
long udpDropsBetween(uint16_t port, uint16_t peerPort) {
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        char local[64], remote[64];
        unsigned long long drops = 0;
        if (std::sscanf(line.c_str(), "%*d: %63s %63s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu", local, remote,
                        &drops) != 3) {
            continue;
        }
        const auto portOf = [](const char* address) {
            const char* colon = std::strchr(address, ':');
            return colon ? static_cast<uint16_t>(std::strtoul(colon + 1, nullptr, 16)) : 0;
        };
        if (portOf(local) == port && portOf(remote) == peerPort) return static_cast<long>(drops);
    }
    return -1;
}

// A flow ended by its handler keeps its client's datagrams in its own socket,
// unread and dropped there, not in the socket every new session shares; its
// place is given back once they stop, and the next datagram opens it again.
TEST_F(TproxyFlowSourceTest, AClosedUdpFlowsDatagramsAreDroppedAtItsOwnSocketUntilTheyStop) {
    FlowKeeper keeper;
    auto options = sourceOptions();
    // A sweep that finds nothing come since the last ends it: long enough
    // for the datagrams below to follow the end.
    options.udpSweepInterval = 500ms;
    TproxyFlowSource source(options, Logger("test", "FlowSource", {std::make_shared<CaptureLogSink>()}));
    source.start(keeper.handler());
    const auto to = loopbackAt(source.port());
    const int client = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    sockaddr_in self{};
    socklen_t length = sizeof self;
    ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&self), &length), 0);
    ASSERT_EQ(::send(client, "q", 1, 0), 1);
    ASSERT_TRUE(flowSourceEventually([&] { return keeper.udpOffered == 1; }));
    keeper.endAll();
    // Ended: its own socket is kept with room for a datagram or two.
    ASSERT_TRUE(flowSourceEventually([&] { return udpDropsBetween(source.port(), ntohs(self.sin_port)) >= 0; }));
    for (int i = 0; i < 200; ++i) ASSERT_EQ(::send(client, "datagram", 8, 0), 8);
    EXPECT_GT(udpDropsBetween(source.port(), ntohs(self.sin_port)), 100);
    EXPECT_EQ(keeper.udpOffered, 1u);
    // Nothing more: its place is given back, its socket closed.
    EXPECT_TRUE(flowSourceEventually([&] { return source.statistics().flows == 0; }));
    EXPECT_EQ(udpDropsBetween(source.port(), ntohs(self.sin_port)), -1);
    ASSERT_EQ(::send(client, "again", 5, 0), 5);
    EXPECT_TRUE(flowSourceEventually([&] { return keeper.udpOffered == 2; }));
    keeper.endAll();
    source.stop();
    ::close(client);
}

// A subordinate uid of an account counts as that account: its connections
// share the account's share.
TEST_F(TproxyFlowSourceTest, ASubordinateUidCountsAsItsAccount) {
    test::TempDir dir;
    std::ofstream(dir.path() / "subuid") << "65534:200000:65536\n";
    FlowKeeper keeper;
    auto options = sourceOptions();
    options.maxFlows = 16;
    options.maxFlowsPerAccount = 4;
    options.subordinateIds = dir.path() / "subuid";
    auto sink = std::make_shared<CaptureLogSink>();
    TproxyFlowSource source(options, Logger("test", "FlowSource", {sink}));
    source.start(keeper.handler());
    sockaddr_storage to{};
    const auto at = loopbackAt(source.port());
    std::memcpy(&to, &at, sizeof at);
    contentfilter::testing::HeldConnections owner(to, sizeof at, 3);
    ASSERT_TRUE(flowSourceEventually([&] { return keeper.tcpOffered == 3; }));
    contentfilter::testing::HeldConnections subordinate(to, sizeof at, 3, {}, 200001);
    EXPECT_TRUE(flowSourceEventually([&] { return subordinate.status() == std::pair(1, 2); }));
    EXPECT_TRUE(flowSourceEventually([&] { return keeper.tcpOffered == 4; }));
    EXPECT_TRUE(sink->contains(LogLevel::warning, "uid 65534 is at its share of 4 flows"));
    keeper.endAll();
    source.stop();
}

// Hellos held back short of the length their records declare: each is
// copied about once, not again while it waits (the bytes the source peeks
// grow with the bytes sent, not with the time); one account's unfinished
// ones have a bound of their own, further ones are reset at once and said;
// root's complete hello is offered meanwhile, and the held ones at their
// deadline.
TEST_F(TproxyFlowSourceTest, UnfinishedFirstBytesCostTheirBytesOnceAndAreBoundedPerAccount) {
    FlowKeeper keeper;
    auto options = sourceOptions();
    options.maxFlows = 64;
    options.maxFlowsPerAccount = 32;  // 4 unfinished
    // Long enough that root's flow comes before the held ones' deadline on a
    // loaded machine too.
    options.requestTimeout = 10s;
    // Root's hello may come well after its connection on a loaded machine:
    // it is peeked at, not decided without its name.
    options.peekTimeout = 10s;
    options.earlyConnectDelay = 60s;  // the destination here is the source itself
    auto sink = std::make_shared<CaptureLogSink>();
    TproxyFlowSource source(options, Logger("test", "FlowSource", {sink}));
    source.start(keeper.handler());
    sockaddr_storage to{};
    const auto at = loopbackAt(source.port());
    std::memcpy(&to, &at, sizeof at);
    const auto hello = contentfilter::testing::paddedHello("blocked.example", 31900);
    const std::string partial(hello.begin(), hello.begin() + 30000);
    contentfilter::testing::HeldConnections flood(to, sizeof at, 10, {}, contentfilter::testing::HeldConnections::nobody,
                                                  contentfilter::testing::HeldConnections::Kind::tcp, 0, partial);
    ASSERT_EQ(flood.opened(), 10);
    EXPECT_TRUE(flowSourceEventually([&] { return source.statistics().refusedUnfinished == 6; }, 30s))
        << source.statistics().refusedUnfinished;
    EXPECT_TRUE(flowSourceEventually([&] { return flood.status() == std::pair(4, 6); }, 30s));
    EXPECT_TRUE(sink->contains(LogLevel::warning, "uid 65534 has 4 flows whose first bytes are unfinished"));

    const int root = connectTo(source.port());
    ASSERT_GE(root, 0);
    const auto whole = contentfilter::testing::clientHello("root.example");
    ASSERT_EQ(::send(root, whole.data(), whole.size(), MSG_NOSIGNAL), static_cast<ssize_t>(whole.size()));
    EXPECT_TRUE(flowSourceEventually([&] { return keeper.tcpOffered == 1; }, 30s));
    {
        std::lock_guard lock(keeper.mutex);
        ASSERT_EQ(keeper.flows.size(), 1u);
        EXPECT_EQ(keeper.flows[0]->remoteHostname(), "root.example");
    }
    EXPECT_TRUE(flowSourceEventually([&] { return keeper.tcpOffered == 5; }, 30s));
    // Polled every 50 ms as before, the four would have been copied some 200 times each.
    EXPECT_LT(source.statistics().bytesPeeked, 10u * 2 * 32768 + whole.size() * 2) << source.statistics().bytesPeeked;
    keeper.endAll();
    source.stop();
    ::close(root);
}

// Clients sending their first bytes a byte a segment (TCP_NODELAY), a long
// HTTP head without its Host and its end: each byte is copied about once
// (not again at each segment, as peeking from the first byte did) and the
// flows are woken far less often than their segments come.
TEST_F(TproxyFlowSourceTest, FirstBytesSentAByteASegmentAreReadOnceWithFewWakes) {
    FlowKeeper keeper;
    auto options = sourceOptions();
    options.requestTimeout = 60s;  // undecided while the test sends
    options.earlyConnectDelay = 60s;  // the destination here is the source itself
    TproxyFlowSource source(options, Logger("test", "FlowSource", {std::make_shared<CaptureLogSink>()}));
    source.start(keeper.handler());
    constexpr size_t clients = 8;
    std::string head = "GET / HTTP/1.1\r\n";
    for (int i = 0; head.size() < 2000; ++i) head += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'x') + "\r\n";
    head.resize(2000);
    std::vector<int> sockets;
    for (size_t i = 0; i < clients; ++i) {
        const int fd = connectTo(source.port());
        ASSERT_GE(fd, 0);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockets.push_back(fd);
    }
    for (size_t at = 0; at < head.size(); ++at) {
        for (int fd : sockets) ASSERT_EQ(::send(fd, head.data() + at, 1, MSG_NOSIGNAL), 1);
    }
    const uint64_t sent = clients * head.size();
    EXPECT_TRUE(flowSourceEventually([&] { return source.statistics().bytesPeeked >= sent; }))
        << source.statistics().bytesPeeked << " of " << sent;
    EXPECT_LE(source.statistics().bytesPeeked, 2 * sent);
    EXPECT_LT(source.statistics().firstBytesWakes, sent / 16) << source.statistics().firstBytesWakes;
    EXPECT_EQ(keeper.tcpOffered, 0u);
    source.stop();
    for (int fd : sockets) ::close(fd);
}

// The first bytes of a flow that waits for more are read to be kept; a read
// that returns fewer than were peeked at is read on, and the flow still
// waits for its name: nothing is dropped nor decided early.
TEST_F(TproxyFlowSourceTest, AShortReadOfTheFirstBytesKeepsThemAndWaitsForTheName) {
    FlowKeeper keeper;
    auto options = sourceOptions();
    options.peekTimeout = 60s;
    options.requestTimeout = 60s;
    options.earlyConnectDelay = 60s;  // the destination here is the source itself
    TproxyFlowSource source(options, Logger("test", "FlowSource", {std::make_shared<CaptureLogSink>()}));
    source.start(keeper.handler());
    const int fd = connectTo(source.port());
    ASSERT_GE(fd, 0);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length), 0);
    shortReadPeerPort = ntohs(local.sin_port);
    const std::string begun = "GET / HTTP/1.1\r\nAccept: */*\r\n";
    ASSERT_EQ(::send(fd, begun.data(), begun.size(), MSG_NOSIGNAL), static_cast<ssize_t>(begun.size()));
    // Peeked at, then read to be kept (or the flow decided without them).
    ASSERT_TRUE(flowSourceEventually([&] {
        return source.statistics().bytesPeeked >= 2 * begun.size() || keeper.tcpOffered > 0;
    })) << source.statistics().bytesPeeked;
    EXPECT_EQ(shortReadPeerPort.load(), 0) << "no read was cut short";
    EXPECT_EQ(keeper.tcpOffered, 0u) << "decided without its name";
    const std::string rest = "Host: a.example\r\n\r\n";
    ASSERT_EQ(::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
    ASSERT_TRUE(flowSourceEventually([&] { return keeper.tcpOffered == 1; }));
    {
        std::lock_guard lock(keeper.mutex);
        EXPECT_EQ(keeper.flows[0]->remoteHostname(), "a.example");
    }
    shortReadPeerPort = 0;
    keeper.endAll();
    source.stop();
    ::close(fd);
}

// One account's flows that wake the threads beyond its allowance wait for its
// next intervals; none is lost: every flow is still read and offered.
TEST_F(TproxyFlowSourceTest, WakesBeyondAnAccountsAllowanceWaitAndAreNotLost) {
    FlowKeeper keeper;
    auto options = sourceOptions();
    options.peekTimeout = 30s;  // the requests come after the flows have begun
    options.earlyConnectDelay = 60s;  // the destination here is the source itself
    options.wakesPerInterval = 4;
    options.wakeInterval = 250ms;
    TproxyFlowSource source(options, Logger("test", "FlowSource", {std::make_shared<CaptureLogSink>()}));
    source.start(keeper.handler());
    constexpr size_t clients = 20;
    std::vector<int> sockets;
    for (size_t i = 0; i < clients; ++i) {
        const int fd = connectTo(source.port());
        ASSERT_GE(fd, 0);
        sockets.push_back(fd);
    }
    // Each flow has looked once (its owner found) and waits for its bytes.
    ASSERT_TRUE(flowSourceEventually([&] { return source.statistics().firstBytesWakes >= clients; }));
    const std::string request = "GET / HTTP/1.1\r\nHost: a.example\r\n\r\n";
    for (int fd : sockets) {
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    }
    EXPECT_TRUE(flowSourceEventually([&] { return keeper.tcpOffered == clients; })) << keeper.tcpOffered;
    EXPECT_GE(source.statistics().wakesDeferred, 1u);
    {
        std::lock_guard lock(keeper.mutex);
        for (const auto& flow : keeper.flows) EXPECT_EQ(flow->remoteHostname(), "a.example");
    }
    keeper.endAll();
    source.stop();
    for (int fd : sockets) ::close(fd);
}

// A datagram whose socket is closed by the time it is admitted is dropped;
// none is offered without its owner.
TEST_F(TproxyFlowSourceTest, ADatagramFromASocketClosedWhenItIsAdmittedIsDropped) {
    FlowKeeper keeper;
    TproxyFlowSource source(sourceOptions(), Logger("test", "FlowSource", {std::make_shared<CaptureLogSink>()}));
    source.start(keeper.handler());
    const auto to = loopbackAt(source.port());
    // Until some were closed first: whether the socket or the source acts first is not ours to say.
    for (int i = 0; i < 2000 && source.statistics().droppedClosed < 5; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::sendto(fd, "q", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 1);
        ::close(fd);
        if (i % 20 == 19) {
            flowSourceEventually([&] { return source.statistics().droppedClosed + keeper.udpOffered >= size_t(i + 1); });
        }
    }
    EXPECT_GE(source.statistics().droppedClosed, 5u);
    {
        std::lock_guard lock(keeper.mutex);
        const std::string self = std::filesystem::canonical("/proc/self/exe").string();
        for (const auto& flow : keeper.flows) EXPECT_EQ(flow->sourceAppSigningIdentifier(), self);
    }
    keeper.endAll();
    source.stop();
}

// A datagram the source drops is counted and said with its reason: a new
// flow's first datagram beyond the flow bound, or beyond its account's share.
TEST_F(TproxyFlowSourceTest, DroppedDatagramsAreCountedAndSaidWithTheirReason) {
    struct Case {
        const char* name;
        size_t maxFlows;
        size_t maxFlowsPerAccount;
    };
    for (const Case& c : {Case{"the flow bound", 1, 0}, Case{"the account's share", 8, 1}}) {
        SCOPED_TRACE(c.name);
        FlowKeeper keeper;
        auto options = sourceOptions();
        options.maxFlows = c.maxFlows;
        options.maxFlowsPerAccount = c.maxFlowsPerAccount;
        auto sink = std::make_shared<CaptureLogSink>();
        TproxyFlowSource source(options, Logger("test", "FlowSource", {sink}));
        source.start(keeper.handler());
        const auto to = loopbackAt(source.port());
        const int held = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int refused = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::sendto(held, "q", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 1);
        ASSERT_TRUE(flowSourceEventually([&] { return keeper.udpOffered == 1; }));
        ASSERT_EQ(::sendto(refused, "q", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 1);
        EXPECT_TRUE(flowSourceEventually([&] { return source.statistics().datagramsDropped == 1; }));
        EXPECT_TRUE(flowSourceEventually(
            [&] { return sink->contains(LogLevel::warning, "UDP datagrams dropped (new flows beyond the flow bound"); }));
        EXPECT_EQ(keeper.udpOffered, 1u);
        keeper.endAll();
        source.stop();
        ::close(held);
        ::close(refused);
    }
}

// A socket that takes the address of one that closed while its flow's owner
// was being looked up (a process with many descriptors, read in parts): its
// first datagram, which the system queued at the closed one's session, opens
// a flow of its own rather than going with that session. Each first socket's
// flow is offered or dropped as closed, each second one's offered, whenever
// the second comes: before the first's session ends, while it ends, or after.
TEST_F(TproxyFlowSourceTest, AFirstDatagramAtAClosedSocketsSessionOpensItsOwnFlow) {
    rlimit allowed{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &allowed), 0);
    const rlim_t most = allowed.rlim_max == RLIM_INFINITY ? 20064 : std::min<rlim_t>(allowed.rlim_max, 20064);
    if (most < 10064) GTEST_SKIP() << "a descriptor limit of " << most << " makes too small a table";
    const int descriptors = static_cast<int>(most) - 64;
    FlowKeeper keeper;
    auto options = sourceOptions();
    options.udpSweepInterval = 100ms;  // a claimed session's changed client is looked at soon
    TproxyFlowSource source(options, Logger("test", "FlowSource", {std::make_shared<CaptureLogSink>()}));
    source.start(keeper.handler());
    const auto to = loopbackAt(source.port());
    // What receives a datagram from a loopback port: the listener, or a session's socket.
    const auto receiverAt = [&](uint16_t from) {
        const auto loopback = boost::asio::ip::address_v4::loopback();
        return ProcessIdentityLookup::socketInfo(ProcessIdentityLookup::Transport::udp,
                                                 tproxy::identityEndpoint(loopback, source.port()),
                                                 tproxy::identityEndpoint(loopback, from));
    };
    const auto listener = receiverAt(1);
    ASSERT_TRUE(listener);
    constexpr size_t rounds = 5;
    std::vector<int> seconds;
    for (size_t round = 0; round < rounds; ++round) {
        int ports[2], go[2];
        ASSERT_EQ(::pipe2(ports, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only system calls: forked from a threaded test.
            const rlimit room{most, allowed.rlim_max};
            if (::setrlimit(RLIMIT_NOFILE, &room) != 0) ::_exit(1);
            const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            for (int i = 0; i < descriptors; ++i) ::fcntl(null, F_DUPFD_CLOEXEC, 0);
            const int first = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in at{};
            socklen_t length = sizeof at;
            if (::connect(first, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 ||
                ::getsockname(first, reinterpret_cast<sockaddr*>(&at), &length) != 0 || ::send(first, "a", 1, 0) != 1 ||
                ::write(ports[1], &at.sin_port, sizeof at.sin_port) != sizeof at.sin_port) {
                ::_exit(1);
            }
            char c;
            if (::read(go[0], &c, 1) != 1) ::_exit(1);
            ::_exit(0);  // its socket closes with it
        }
        ::close(ports[1]);
        ::close(go[0]);
        in_port_t port = 0;
        ASSERT_EQ(::read(ports[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
        ::close(ports[0]);
        // Its session is open, with a socket of its own (its owner being
        // looked up, or found); then it closes.
        EXPECT_TRUE(flowSourceEventually([&] {
            const auto receiver = receiverAt(ntohs(port));
            return receiver && receiver->inode != listener->inode;
        }));
        ASSERT_EQ(::write(go[1], "x", 1), 1);
        ::close(go[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const int second = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at = loopbackAt(ntohs(port));
        if (::bind(second, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 && errno == EADDRINUSE) {
            ::close(second);  // another process on the machine took the port meanwhile
            continue;
        }
        ASSERT_EQ(::connect(second, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0)
            << std::strerror(errno);
        ASSERT_EQ(::send(second, "b", 1, 0), 1);
        seconds.push_back(second);
    }
    // Every datagram offered or counted as dropped; every second one offered.
    ASSERT_FALSE(seconds.empty());
    EXPECT_TRUE(flowSourceEventually(
        [&] { return keeper.udpOffered + source.statistics().datagramsDropped == rounds + seconds.size(); }, 60s))
        << keeper.udpOffered << " offered, " << source.statistics().droppedClosed << " dropped as closed, "
        << source.statistics().datagramsDropped << " datagrams dropped";
    EXPECT_GE(keeper.udpOffered, seconds.size());
    keeper.endAll();
    source.stop();
    for (int fd : seconds) ::close(fd);
}

// The installed unit's descriptor limit leaves room for the default bound.
TEST(TproxyFlowSourceBoundTest, TheUnitsDescriptorLimitFitsTheFlowBound) {
    const size_t bound = TproxyFlowSource::Options().maxFlows;
    EXPECT_EQ(TproxyFlowSource::flowLimitFor(bound, 32768), bound);
    EXPECT_GE(32768u, bound * 2 + TproxyFlowSource::reservedDescriptors);
    EXPECT_EQ(TproxyFlowSource::flowLimitFor(bound, 1024), (1024u - TproxyFlowSource::reservedDescriptors) / 2);
    EXPECT_EQ(TproxyFlowSource::flowLimitFor(bound, 100), 1u);
    // An account's share: half the bound in force unless set, never above it, at least one flow.
    EXPECT_EQ(TproxyFlowSource::accountShareFor(bound, 0), bound / 2);
    EXPECT_EQ(TproxyFlowSource::accountShareFor(64, 0), 32u);
    EXPECT_EQ(TproxyFlowSource::accountShareFor(1, 0), 1u);
    EXPECT_EQ(TproxyFlowSource::accountShareFor(64, 10), 10u);
    EXPECT_EQ(TproxyFlowSource::accountShareFor(64, 100), 64u);
}

}  // namespace
}  // namespace ferrow::platform
