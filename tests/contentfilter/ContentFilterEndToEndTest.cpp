// The content-filter executable as a transparent proxy inside network
// namespaces that the test creates: a client namespace (where the filter and
// its rules live and the clients run) joined by a veth pair to an origin
// namespace (where the test's servers listen, and the clients of servers in
// the filter's namespace run). Needs root, `ip netns` and nft.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "BoundPorts.h"
#include "ClientHellos.h"
#include "DatagramSender.h"
#include "HeldConnections.h"
#include "NamespacePair.h"
#include "ProviderFixture.h"
#include "contentfilter/FlowTerminator.h"
#include "shared/DarwinNotificationCenter.h"
#include "support/CpuGroup.h"
#include "support/TempDir.h"

extern char** environ;

namespace ferrow::contentfilter {
namespace {

using namespace std::chrono_literals;

constexpr const char* nftTool = "/usr/sbin/nft";
constexpr const char* curlTool = "/usr/bin/curl";
constexpr const char* prlimitTool = "/usr/bin/prlimit";
constexpr const char* clientAddress = "10.231.0.1";
constexpr const char* originAddress = "10.231.0.2";
constexpr const char* clientAddress6 = "fd00:ca7:231::1";
constexpr const char* originAddress6 = "fd00:ca7:231::2";

using testing::address;
using testing::CommandRun;
using testing::ipTool;
using testing::runCommand;
using testing::socketIn;

// A TCP server in the origin namespace that counts connections and serves
// them one way: closes them, resets them, answers an HTTP request with a body
// naming its Host and closes (counting the requests it got), holds them open
// until it goes (also once their client has ended its side), or greets first
// ("220 origin ready") and answers a line with "221 bye " and the line.
class Origin {
public:
    enum class Serve { close, reset, http, hold, greet };

    Origin(const std::string& ns, uint16_t port, Serve mode) : serve_(mode) {
        fd_ = socketIn(ns, AF_INET, SOCK_STREAM);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        auto a = address(originAddress, port);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 256) != 0) {
            throw std::runtime_error("origin listener failed");
        }
        thread_ = std::thread([this] { serve(); });
    }
    Origin(const std::string& ns, uint16_t port, bool http) : Origin(ns, port, http ? Serve::http : Serve::close) {}
    ~Origin() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
        for (int c : held_) ::close(c);
    }
    int connections() const { return connections_.load(); }
    // Whole HTTP requests received (Serve::http).
    int requests() const { return requests_.load(); }
    // Held connections that their peer has not reset or ended both ways.
    int heldOpen() {
        std::lock_guard lock(heldMutex_);
        int open = 0;
        for (int c : held_) {
            tcp_info info{};
            socklen_t length = sizeof info;
            if (::getsockopt(c, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state != TCP_CLOSE) ++open;
        }
        return open;
    }

    // Bytes the held connections have received (read now, also from those reset since).
    size_t heldBytesReceived() {
        std::lock_guard lock(heldMutex_);
        for (int c : held_) {
            char buffer[4096];
            for (ssize_t n; (n = ::recv(c, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
                heldBytes_ += static_cast<size_t>(n);
            }
        }
        return heldBytes_;
    }

private:
    void serve() {
        while (true) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            connections_ += 1;
            if (serve_ == Serve::hold) {
                std::lock_guard lock(heldMutex_);
                held_.push_back(c);
                continue;
            }
            if (serve_ == Serve::reset) {
                linger abortive{1, 0};
                ::setsockopt(c, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            } else if (serve_ == Serve::http) {
                std::string request;
                char buffer[2048];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    request.append(buffer, static_cast<size_t>(n));
                }
                if (request.find("\r\n\r\n") != std::string::npos) requests_ += 1;
                std::string host = "?";
                if (auto at = request.find("Host: "); at != std::string::npos) {
                    host = request.substr(at + 6, request.find("\r\n", at) - at - 6);
                }
                std::string body = "origin body for " + host;
                std::string response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                       "\r\nConnection: close\r\n\r\n" + body;
                ssize_t sent = ::send(c, response.data(), response.size(), MSG_NOSIGNAL);
                (void)sent;
            } else if (serve_ == Serve::greet) {
                timeval timeout{5, 0};
                ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
                const std::string hello = "220 origin ready\r\n";
                std::string line;
                if (::send(c, hello.data(), hello.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(hello.size())) {
                    char buffer[256];
                    while (line.find("\r\n") == std::string::npos) {
                        ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                        if (n <= 0) break;
                        line.append(buffer, static_cast<size_t>(n));
                    }
                }
                if (line.ends_with("\r\n")) {
                    const std::string bye = "221 bye " + line;
                    ssize_t sent = ::send(c, bye.data(), bye.size(), MSG_NOSIGNAL);
                    (void)sent;
                }
            }
            ::close(c);
        }
    }

    Serve serve_;
    int fd_ = -1;
    std::atomic<int> connections_{0};
    std::atomic<int> requests_{0};
    std::mutex heldMutex_;
    std::vector<int> held_;
    size_t heldBytes_ = 0;
    std::thread thread_;
};

sockaddr_storage socketAddress(const char* ip, uint16_t port) {
    sockaddr_storage storage{};
    if (std::string_view(ip).find(':') == std::string_view::npos) {
        auto a = address(ip, port);
        std::memcpy(&storage, &a, sizeof a);
    } else {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        ::inet_pton(AF_INET6, ip, &a.sin6_addr);
        std::memcpy(&storage, &a, sizeof a);
    }
    return storage;
}

// A server in `serverNs` at `serverIp` and a client in `clientNs`: the
// client connects, sends a line and reads the server's answer; what it read
// (empty when the connection failed or timed out).
std::string exchangeAcross(const std::string& serverNs, const std::string& clientNs, const char* serverIp,
                           uint16_t port) {
    const auto at = socketAddress(serverIp, port);
    const socklen_t length = at.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    int server = socketIn(serverNs, at.ss_family, SOCK_STREAM);
    int one = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (server < 0 || ::bind(server, reinterpret_cast<const sockaddr*>(&at), length) != 0 || ::listen(server, 4) != 0) {
        ::close(server);
        return "server failed";
    }
    std::thread answering([server] {
        int c = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        timeval timeout{5, 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char buffer[64];
        ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n > 0) {
            std::string answer = "pong " + std::string(buffer, static_cast<size_t>(n));
            ssize_t sent = ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            (void)sent;
        }
        ::close(c);
    });
    std::string received;
    int client = socketIn(clientNs, at.ss_family, SOCK_STREAM);
    timeval timeout{5, 0};  // bounds connect() too
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (client >= 0 && ::connect(client, reinterpret_cast<const sockaddr*>(&at), length) == 0 &&
        ::send(client, "ping", 4, MSG_NOSIGNAL) == 4) {
        char buffer[64];
        for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
            received.append(buffer, static_cast<size_t>(n));
        }
    }
    if (client >= 0) ::close(client);
    ::shutdown(server, SHUT_RDWR);  // wakes accept when no client came
    answering.join();
    ::close(server);
    return received;
}

class ContentFilterEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces and nftables";
        for (const char* tool : {nftTool, ipTool, curlTool}) {
            if (::access(tool, X_OK) != 0) GTEST_SKIP() << "needs " << tool;
        }
        namespaces = std::make_unique<testing::NamespacePair>(
            "fcf", testing::NamespacePair::Addresses{clientAddress, originAddress, clientAddress6, originAddress6});
        if (!namespaces->ready) GTEST_SKIP() << namespaces->failure;
        if (runCommand({ipTool, "netns", "exec", namespaces->client, nftTool, "list", "tables"}).status != 0) {
            GTEST_SKIP() << "nftables is not usable in a network namespace";
        }
        std::filesystem::create_directories(dir / "support");
        std::filesystem::create_directories(dir / "run");
        std::filesystem::create_directories(dir / "log");
        testing::writeArtifact(dir / "support" / "blocklist-v4.bin", {"blocked.example"});
        testing::writeFile(dir / "support" / "config.json",
                           R"({"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"], "loggingLevel": 2})");
        testing::writeFile(dir / "support" / "daemon-config.json", testing::daemonConfig({}, nlohmann::json::array()));
    }

    void TearDown() override {
        stopFilter();
        origins.clear();
        namespaces.reset();
    }

    // The filter's default logging level (as a fresh installation has it).
    void useDefaultLoggingLevel() {
        testing::writeFile(dir / "support" / "config.json",
                           R"({"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"]})");
    }

    std::string logText() {
        std::ifstream in(dir / "log" / "ferrow-contentfilter.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = 30s) {
        return testing::waitUntil([&] { return logText().find(text) != std::string::npos; }, timeout);
    }

    // A UDP socket on the origin's port 443 (-1 when it cannot be bound), and
    // the filter started with a rule that blocks this program.
    int udpOriginWithThisProgramBlocked() {
        const int server = socketIn(namespaces->origin, AF_INET, SOCK_DGRAM);
        const auto at = address(originAddress, 443);
        if (server < 0 || ::bind(server, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) return -1;
        const std::string self = std::filesystem::canonical("/proc/self/exe").string();
        testing::writeFile(dir / "support" / "daemon-config.json",
                           testing::daemonConfig({}, {{{"signingIdentifier", self}, {"policy", "blockAll"}}}));
        startFilter();
        return server;
    }

    // With more arguments, and a descriptor limit of its own when given (which lowers its flow bound).
    void startFilter(const std::vector<std::string>& extra = {}, std::optional<int> descriptorLimit = {}) {
        std::vector<std::string> args;
        if (descriptorLimit) args = {prlimitTool, "--nofile=" + std::to_string(*descriptorLimit)};
        for (const std::string& a : {std::string(ipTool), std::string("netns"), std::string("exec"), namespaces->client,
                                     std::string(FERROW_CONTENTFILTER_BINARY), std::string("--support-dir"),
                                     (dir / "support").string(), std::string("--run-dir"), (dir / "run").string(),
                                     std::string("--log-dir"), (dir / "log").string(), std::string("--tproxy-port"),
                                     std::string("15380")}) {
            args.push_back(a);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> cargv;
        for (auto& a : args) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&filterPid, cargv[0], nullptr, nullptr, cargv.data(), environ), 0);
        ASSERT_TRUE(waitForLog("CONTENT FILTER READY")) << logText();
    }

    int stopFilter() {
        if (filterPid <= 0) return -1;
        ::kill(filterPid, SIGTERM);
        int status = 0;
        ::waitpid(filterPid, &status, 0);
        filterPid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    CommandRun curl(const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {ipTool, "netns", "exec", namespaces->client, curlTool, "-s", "-i", "-m", "5"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return runCommand(argv);
    }

    // A TLS handshake from the client namespace; the OpenSSL reason of its failure, or 0.
    // The client's context is ready before it connects, as a real client's is.
    int tlsHandshakeFailure(const std::string& serverName) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        SSL* ssl = SSL_new(ctx);
        SSL_set_tlsext_host_name(ssl, serverName.c_str());
        int fd = socketIn(namespaces->client, AF_INET, SOCK_STREAM);
        auto to = address(originAddress, 443);
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        int reason = -1;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            SSL_set_fd(ssl, fd);
            ERR_clear_error();
            reason = SSL_connect(ssl) == 1 ? 0 : ERR_GET_REASON(ERR_peek_error());
        }
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        ::close(fd);
        return reason;
    }

    test::TempDir dir;
    std::unique_ptr<testing::NamespacePair> namespaces;
    std::vector<std::unique_ptr<Origin>> origins;
    pid_t filterPid = 0;
};

TEST_F(ContentFilterEndToEndTest, BlocksRelaysAndRefusesRealConnections) {
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 80, true));
    // A TLS server waits for its client's hello.
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 443, Origin::Serve::hold));
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 8080, true));
    auto& web = *origins[0];
    auto& tls = *origins[1];
    auto& other = *origins[2];
    startFilter();
    const std::string origin = originAddress;

    // A blocked name over plain HTTP gets the block page, byte for byte; its
    // request never reaches the origin (connected early only if curl stayed
    // silent for 50 ms, and then reset without a byte).
    auto blocked = curl({"--resolve", "blocked.example:80:" + origin, "http://blocked.example/"});
    auto page = FlowTerminator::blockPageResponse("blocked.example");
    EXPECT_EQ(blocked.out, std::string(page.begin(), page.end()));
    EXPECT_EQ(web.requests(), 0);
    EXPECT_LE(web.connections(), 1);

    // An allowed name reaches the origin through the relay, the peeked request included.
    auto allowed = curl({"--resolve", "allowed.example:80:" + origin, "http://allowed.example/"});
    EXPECT_EQ(allowed.status, 0);
    EXPECT_NE(allowed.out.find("\r\n\r\norigin body for allowed.example"), std::string::npos) << allowed.out;
    EXPECT_EQ(web.requests(), 1);

    // A blocked server name gets the TLS access_denied alert from the filter.
    // Its destination was connected only if the client stayed silent for the
    // first 50 ms (a loaded machine): then it got no byte and was reset.
    EXPECT_EQ(tlsHandshakeFailure("blocked.example"), SSL_R_TLSV1_ALERT_ACCESS_DENIED);
    EXPECT_LE(tls.connections(), 1);
    EXPECT_TRUE(testing::waitUntil([&] { return tls.heldOpen() == 0; })) << tls.heldOpen();
    EXPECT_EQ(tls.heldBytesReceived(), 0u);

    // The application rule blockAll refuses curl's flows, even to an allowed address.
    testing::writeFile(dir / "support" / "daemon-config.json",
                       testing::daemonConfig({}, {{{"signingIdentifier", curlTool}, {"policy", "blockAll"}}}));
    {
        shared::DarwinNotificationCenter center(dir / "run", platform::Logger("test", "notify", {}));
        center.post(shared::DarwinNotificationCenter::Name::appRulesChanged);
        ASSERT_TRUE(waitForLog("Loaded 1 app rules")) << logText();
    }
    auto refused = curl({"http://" + origin + ":8080/"});
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(other.connections(), 0);
    EXPECT_TRUE(waitForLog("BLOCK ALL: " + origin + " (" + curlTool + ")")) << logText();

    // Stopping removes the rules and writes the counts of the last seconds.
    EXPECT_EQ(stopFilter(), 0);
    auto tables = runCommand({ipTool, "netns", "exec", namespaces->client, nftTool, "list", "tables"});
    EXPECT_EQ(tables.out.find("ferrow_contentfilter"), std::string::npos) << tables.out;
    auto direct = curl({"http://" + origin + ":8080/"});
    EXPECT_NE(direct.out.find("origin body for"), std::string::npos) << direct.out;
    auto database = std::make_shared<shared::StatsDatabase>(dir / "support", platform::Logger("test", "db", {}));
    auto stats = database->getAppStats(curlTool, 1);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->totalConnections, 3);
    EXPECT_EQ(stats->blockedConnections, 2);
}

// Connections that other hosts open to servers on this machine are not the
// machine's own: their replies go straight back, the filter never sees them.
// The machine's own connections are still diverted meanwhile.
TEST_F(ContentFilterEndToEndTest, ConnectionsFromOtherHostsToLocalServersAreNotDiverted) {
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 80, true));
    startFilter();
    struct Case {
        const char* name;
        const char* serverIp;
        bool needsIpv6;
    };
    for (const Case& c : {Case{"IPv4", clientAddress, false}, Case{"IPv6", clientAddress6, true}}) {
        SCOPED_TRACE(c.name);
        if (c.needsIpv6 && !namespaces->ipv6) {
            ADD_FAILURE() << "IPv6 addresses could not be set up in the namespaces";
            continue;
        }
        EXPECT_EQ(exchangeAcross(namespaces->client, namespaces->origin, c.serverIp, 2222), "pong ping");
    }
    auto blocked = curl({"--resolve", "blocked.example:80:" + std::string(originAddress), "http://blocked.example/"});
    auto page = FlowTerminator::blockPageResponse("blocked.example");
    EXPECT_EQ(blocked.out, std::string(page.begin(), page.end()));
    EXPECT_EQ(origins[0]->connections(), 0);
    EXPECT_EQ(logText().find(":2222"), std::string::npos) << logText();
}

// Another account holding more idle connections than the filter's bound:
// it gets its share, its further connections are refused at once, and root's
// connection still goes through meanwhile.
TEST_F(ContentFilterEndToEndTest, AnotherAccountsConnectionGetsThroughWhileOneAccountFloods) {
    if (::access(prlimitTool, X_OK) != 0) GTEST_SKIP() << "needs " << prlimitTool;
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 80, Origin::Serve::http));
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 7000, Origin::Serve::hold));
    auto& held = *origins[1];
    // 384 descriptors leave room for 64 flows: 32 an account.
    constexpr int descriptors = 384;
    constexpr int share = 32;
    startFilter({}, descriptors);

    const auto to = socketAddress(originAddress, 7000);
    testing::HeldConnections flood(to, sizeof(sockaddr_in), 100, namespaces->client);
    ASSERT_EQ(flood.opened(), 100);
    EXPECT_TRUE(testing::waitUntil([&] { return flood.status() == std::pair(share, 100 - share); }, 30s))
        << flood.status().first << " open, " << flood.status().second << " ended";
    EXPECT_TRUE(testing::waitUntil([&] { return held.connections() == share; }, 30s)) << held.connections();

    auto allowed = curl({"--resolve", "allowed.example:80:" + std::string(originAddress), "http://allowed.example/"});
    EXPECT_EQ(allowed.status, 0);
    EXPECT_NE(allowed.out.find("\r\n\r\norigin body for allowed.example"), std::string::npos) << allowed.out;
    EXPECT_EQ(flood.status(), std::pair(share, 100 - share));
}

// Datagrams to UDP port 443 go through the filter: those sent while the flow
// is being decided are held and relayed, and the answers come back.
TEST_F(ContentFilterEndToEndTest, UdpDatagramsSentWhileTheFlowIsDecidedAreRelayed) {
    int server = socketIn(namespaces->origin, AF_INET, SOCK_DGRAM);
    const auto at = address(originAddress, 443);
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    std::atomic<bool> serving{true};
    std::thread echo([&] {
        while (serving) {
            pollfd waiting{server, POLLIN, 0};
            if (::poll(&waiting, 1, 100) <= 0) continue;
            char buffer[256];
            sockaddr_storage from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0) continue;
            const std::string answer = "echo " + std::string(buffer, static_cast<size_t>(n));
            ::sendto(server, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from), length);
        }
    });
    startFilter();
    int client = socketIn(namespaces->client, AF_INET, SOCK_DGRAM);
    timeval timeout{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    for (const char* datagram : {"one", "two", "three"}) {
        EXPECT_EQ(::send(client, datagram, std::strlen(datagram), 0), static_cast<ssize_t>(std::strlen(datagram)));
    }
    std::set<std::string> answers;
    for (int i = 0; i < 3; ++i) {
        char buffer[256];
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answers.insert(std::string(buffer, static_cast<size_t>(n)));
    }
    EXPECT_EQ(answers, (std::set<std::string>{"echo one", "echo two", "echo three"}));
    ::close(client);
    serving = false;
    echo.join();
    ::close(server);
    EXPECT_TRUE(waitForLog(std::string(" IP ") + originAddress + " UDP:443")) << logText();
}

// A UDP server in the origin namespace that answers datagrams beginning with
// "probe" with their own bytes, answers "bulk N" with N datagrams of 1 350
// bytes paced at bulkRate a second and "blast MS" with datagrams paced at
// blastRate a second for MS ms, and counts the others, which it drops.
// Probes come to a socket of their own (the system steers them by their
// first bytes): a flood the server's thread cannot keep up with overflows
// the other socket only, so that a probe lost is the filter's loss, not the
// server's.
class DatagramEcho {
public:
    static constexpr int bulkRate = 10000;
    static constexpr int blastRate = 50000;
    static constexpr size_t bulkSize = 1350;

    DatagramEcho(const std::string& ns, uint16_t port) {
        const auto at = address(originAddress, port);
        for (int* fd : {&fd_, &probes_}) {
            *fd = socketIn(ns, AF_INET, SOCK_DGRAM);
            const int buffer = 8 << 20;
            const int on = 1;
            ::setsockopt(*fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
            ::setsockopt(*fd, SOL_SOCKET, SO_SNDBUFFORCE, &buffer, sizeof buffer);
            if (*fd < 0 || ::setsockopt(*fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
                ::bind(*fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
                throw std::runtime_error("origin UDP socket failed");
            }
        }
        // The group's second socket (probes_) for a payload that begins with "prob".
        sock_filter steer[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x70726f62, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, 1),
            BPF_STMT(BPF_RET | BPF_K, 0),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(steer)), steer};
        if (::setsockopt(fd_, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program, sizeof program) != 0) {
            throw std::runtime_error("origin UDP socket failed");
        }
        probeThread_ = std::thread([this] {
            while (serving_) {
                pollfd waiting{probes_, POLLIN, 0};
                if (::poll(&waiting, 1, 100) <= 0) continue;
                char datagram[2048];
                sockaddr_storage from{};
                socklen_t length = sizeof from;
                const ssize_t n = ::recvfrom(probes_, datagram, sizeof datagram, MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                if (n >= 5 && std::memcmp(datagram, "probe", 5) == 0) {
                    ::sendto(probes_, datagram, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&from),
                             length);
                } else if (n > 0) {
                    ++others_;
                }
            }
        });
        thread_ = std::thread([this] {
            while (serving_) {
                pollfd waiting{fd_, POLLIN, 0};
                if (::poll(&waiting, 1, 100) <= 0) continue;
                char datagram[2048];
                sockaddr_storage from{};
                socklen_t length = sizeof from;
                const ssize_t n = ::recvfrom(fd_, datagram, sizeof datagram - 1, MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                int bulk = 0;
                if (n > 4 && std::memcmp(datagram, "bulk ", 5) == 0 &&
                           (datagram[n] = 0, std::sscanf(datagram, "bulk %d", &bulk) == 1) && bulk > 0) {
                    downloads_.emplace_back([this, from, length, bulk] { sendBulk(from, length, bulk); });
                } else if (n > 5 && std::memcmp(datagram, "blast ", 6) == 0 &&
                           (datagram[n] = 0, std::sscanf(datagram, "blast %d", &bulk) == 1) && bulk > 0) {
                    downloads_.emplace_back([this, from, length, bulk] { blast(from, length, bulk); });
                } else if (n > 0) {
                    ++others_;
                }
            }
        });
    }
    ~DatagramEcho() {
        serving_ = false;
        thread_.join();
        probeThread_.join();
        for (auto& download : downloads_) download.join();
        ::close(fd_);
        ::close(probes_);
    }
    // Datagrams that were not probes.
    long others() const { return others_.load(); }
    // Datagrams of downloads the socket took.
    long bulkSent() const { return bulkSent_.load(); }
    // Probes dropped at the server's socket for them, its buffer full.
    long probeDrops() const {
        uint32_t memory[SK_MEMINFO_VARS] = {};
        socklen_t length = sizeof memory;
        if (::getsockopt(probes_, SOL_SOCKET, SO_MEMINFO, memory, &length) != 0 || length <= SK_MEMINFO_DROPS * 4) {
            return -1;
        }
        return memory[SK_MEMINFO_DROPS];
    }

private:
    void sendBulk(sockaddr_storage to, socklen_t length, int count) {
        const std::string payload(bulkSize, 'b');
        const auto start = std::chrono::steady_clock::now();
        int sent = 0;
        while (sent < count && serving_) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const int due = std::min(count, static_cast<int>(elapsed * bulkRate));
            for (; sent < due; ++sent) {
                if (::sendto(fd_, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), length) ==
                    static_cast<ssize_t>(payload.size())) {
                    ++bulkSent_;
                }
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    // Paced at blastRate, in batches: far more than the filter relays, and the
    // server's threads leave the machine's CPUs to the rest.
    void blast(sockaddr_storage to, socklen_t length, int milliseconds) {
        constexpr int batch = 64;
        std::string payload(bulkSize, 'b');
        iovec iov{payload.data(), payload.size()};
        mmsghdr messages[batch];
        for (auto& message : messages) {
            message = {};
            message.msg_hdr.msg_name = &to;
            message.msg_hdr.msg_namelen = length;
            message.msg_hdr.msg_iov = &iov;
            message.msg_hdr.msg_iovlen = 1;
        }
        const auto start = std::chrono::steady_clock::now();
        const auto until = start + std::chrono::milliseconds(milliseconds);
        long sent = 0;
        while (serving_ && std::chrono::steady_clock::now() < until) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            while (sent < static_cast<long>(elapsed * blastRate)) {
                const int n = ::sendmmsg(fd_, messages, batch, 0);
                if (n <= 0) break;
                sent += n;
                bulkSent_ += n;
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    int fd_ = -1;
    int probes_ = -1;
    std::atomic<bool> serving_{true};
    std::atomic<long> others_{0};
    std::atomic<long> bulkSent_{0};
    std::vector<std::thread> downloads_;  // only the serving thread adds to them
    std::thread thread_;
    std::thread probeThread_;
};

// One ordinary account floods UDP 443 with 100-byte datagrams from 4 x 256
// sockets and, beside them, from a new socket for each datagram: it loses its
// own datagrams beyond its share of the filter's threads and of the new flows
// it may open, and every datagram that root and another account send through
// the filter meanwhile, from the flood's first moment, is answered.
TEST_F(ContentFilterEndToEndTest, OneAccountsDatagramFloodLeavesEveryoneElsesDatagramsAnswered) {
    DatagramEcho echo(namespaces->origin, 443);
    startFilter();
    const auto to = socketAddress(originAddress, 443);
    std::vector<std::unique_ptr<testing::DatagramSender>> flood;
    for (int i = 0; i < 4; ++i) {
        flood.push_back(std::make_unique<testing::DatagramSender>(to, sizeof(sockaddr_in), namespaces->client,
                                                                  testing::HeldConnections::nobody,
                                                                  testing::DatagramSender::Mode::flood, 256));
        ASSERT_TRUE(flood.back()->started());
    }
    flood.push_back(std::make_unique<testing::DatagramSender>(to, sizeof(sockaddr_in), namespaces->client,
                                                              testing::HeldConnections::nobody,
                                                              testing::DatagramSender::Mode::churn, 1));
    ASSERT_TRUE(flood.back()->started());
    constexpr int datagrams = 100;
    testing::DatagramSender root(to, sizeof(sockaddr_in), namespaces->client, 0, testing::DatagramSender::Mode::probe,
                                 datagrams);
    testing::DatagramSender other(to, sizeof(sockaddr_in), namespaces->client, 65532,
                                  testing::DatagramSender::Mode::probe, datagrams);
    ASSERT_TRUE(root.started());
    ASSERT_TRUE(other.started());
    EXPECT_EQ(root.result(600s), datagrams) << echo.probeDrops() << " dropped at the server";
    EXPECT_EQ(other.result(600s), datagrams) << echo.probeDrops() << " dropped at the server";
    // Answered at once, not only eventually.
    EXPECT_LE(root.medianMicroseconds(30s), 20000);
    EXPECT_LE(other.medianMicroseconds(30s), 20000);
    // The flood went on all the while, and went through; beyond its new
    // flows a second, the churn's datagrams were refused as sent.
    for (auto& sender : flood) EXPECT_GT(sender->result(30s), 0);
    EXPECT_TRUE(testing::waitUntil([&] { return echo.others() >= 10000; }, 60s)) << echo.others();
}

// One account alone downloads ten thousand 1 350-byte datagrams from UDP 443
// at 10 000 a second: many intervals' worth of its allowance of the threads,
// with nobody else wanting them. It is not held to its allowance: what comes
// is relayed (nearly all; the count, not the time, is what is looked at).
TEST_F(ContentFilterEndToEndTest, OneAccountAloneGetsItsDownloadAtTheRateItComes) {
    DatagramEcho echo(namespaces->origin, 443);
    startFilter();
    constexpr int datagrams = 10000;
    testing::DatagramSender download(socketAddress(originAddress, 443), sizeof(sockaddr_in), namespaces->client,
                                     testing::HeldConnections::nobody, testing::DatagramSender::Mode::download,
                                     datagrams, 3s);
    ASSERT_TRUE(download.started());
    const int received = download.result(600s);
    EXPECT_GE(received, datagrams * 9 / 10) << echo.bulkSent() << " sent by the server";
    EXPECT_EQ(echo.bulkSent(), datagrams);
}

// Two accounts that each want more than the filter can relay: one downloads
// once, the other eight times at once, each download faster than the filter
// relays. Each account gets an even part of what the filter relays (at
// least a third of its half, to allow for a loaded machine), however many
// sockets the other keeps busy; and a third account's datagrams meanwhile,
// its first one a new flow, are all answered. The filter is placed as
// installed (a CPU group of its unit's CPUWeight), and the network (this
// process's servers, the accounts' clients) in one of the largest weight, so
// that on busy CPUs neither the filter's turns nor what is offered to them
// are decided by who waits for a CPU. Where it cannot be placed so, it is
// skipped: unplaced, busy loops decide it.
TEST_F(ContentFilterEndToEndTest, AccountsThatWantMoreThanThereIsEachGetAnEvenPart) {
    if (!test::CpuGroup::available()) GTEST_SKIP() << test::CpuGroup::unavailableReason();
    const std::string tag = "ferrow-even-part-" + std::to_string(::getpid());
    test::CpuGroup network(tag + "-network", test::CpuGroup::largestWeight);
    test::CpuGroup filter(tag + "-filter", test::CpuGroup::unitWeight(FERROW_CONTENTFILTER_UNIT));
    network.add(::getpid());
    DatagramEcho echo(namespaces->origin, 443);
    startFilter();
    filter.add(filterPid);
    const auto to = socketAddress(originAddress, 443);
    constexpr int milliseconds = 3000;
    using testing::DatagramSender;
    DatagramSender one(to, sizeof(sockaddr_in), namespaces->client, 65533, DatagramSender::Mode::blast, milliseconds, 2s);
    ASSERT_TRUE(one.started());
    std::vector<std::unique_ptr<DatagramSender>> many;
    for (int i = 0; i < 8; ++i) {
        many.push_back(std::make_unique<DatagramSender>(to, sizeof(sockaddr_in), namespaces->client,
                                                        testing::HeldConnections::nobody, DatagramSender::Mode::blast,
                                                        milliseconds, 2s));
        ASSERT_TRUE(many.back()->started());
    }
    constexpr int probes = 20;
    DatagramSender newcomer(to, sizeof(sockaddr_in), namespaces->client, 65532, DatagramSender::Mode::probe, probes);
    ASSERT_TRUE(newcomer.started());
    EXPECT_EQ(newcomer.result(600s), probes);
    long manyReceived = 0;
    for (auto& download : many) {
        const int received = download->result(600s);
        EXPECT_GT(received, 0);
        manyReceived += std::max(0, received);
    }
    const long oneReceived = std::max(0, one.result(600s));
    const long relayed = oneReceived + manyReceived;
    EXPECT_GE(oneReceived * 6, relayed) << oneReceived << " to the one download, " << manyReceived << " to the eight";
    EXPECT_GE(manyReceived * 6, relayed) << oneReceived << " to the one download, " << manyReceived << " to the eight";
    EXPECT_GT(echo.bulkSent(), relayed) << "the server did not send more than the filter relayed";
}

// The filter's sockets whose receive buffer is at least `bytes`, looked at
// through copies of its descriptors (-1 when they cannot be taken).
int filterSocketsWithBuffer(pid_t filter, int bytes) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, filter, 0));
    if (pidfd < 0) return -1;
    int found = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(filter) + "/fd", ec)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        const int copy = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, fd, 0));
        if (copy < 0) continue;
        int size = 0;
        socklen_t length = sizeof size;
        if (::getsockopt(copy, SOL_SOCKET, SO_RCVBUF, &size, &length) == 0 && size >= bytes) ++found;
        ::close(copy);
    }
    ::close(pidfd);
    return found;
}

// The filter runs in a network namespace of its own here, as `make run` and
// a container run it, where the system shows no udp_mem: three accounts'
// downloads that come faster than the filter's wakes each get a socket with
// room for what comes while the next wake waits, not the first account's two
// alone, so that each account's part does not hang on which came first.
TEST_F(ContentFilterEndToEndTest, EachAccountsBacklogGetsRoomInTheFiltersOwnNetworkNamespace) {
    DatagramEcho echo(namespaces->origin, 443);
    startFilter();
    if (filterSocketsWithBuffer(filterPid, 0) < 0) GTEST_SKIP() << "the filter's descriptors cannot be copied here";
    // A session socket's room for a backlog: half of 8 MiB asked, which the
    // system doubles (the listeners' sockets have as much from the start).
    constexpr int room = 8 << 20;
    const int listeners = filterSocketsWithBuffer(filterPid, room);
    const auto to = socketAddress(originAddress, 443);
    using testing::DatagramSender;
    std::vector<std::unique_ptr<DatagramSender>> downloads;
    for (uid_t uid : {testing::HeldConnections::nobody, uid_t{65533}, uid_t{65531}}) {
        for (int i = 0; i < 3; ++i) {
            downloads.push_back(std::make_unique<DatagramSender>(to, sizeof(sockaddr_in), namespaces->client, uid,
                                                                 DatagramSender::Mode::blast, 3000, 2s));
            ASSERT_TRUE(downloads.back()->started());
        }
    }
    EXPECT_TRUE(testing::waitUntil([&] { return filterSocketsWithBuffer(filterPid, room) >= listeners + 3; }, 30s))
        << filterSocketsWithBuffer(filterPid, room) - listeners << " session sockets have room for a backlog";
    for (auto& download : downloads) EXPECT_GT(download->result(600s), 0);
}

// A server that greets first is heard at once, though the filter would wait
// a minute for the client's first bytes; the conversation goes on both ways.
TEST_F(ContentFilterEndToEndTest, AServerThatSpeaksFirstIsHeardWithoutWaitingForTheClient) {
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 2525, Origin::Serve::greet));
    startFilter({"--peek-timeout", "60000"});
    int fd = socketIn(namespaces->client, AF_INET, SOCK_STREAM);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const auto to = address(originAddress, 2525);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    auto readLine = [&] {
        std::string line;
        char c = 0;
        while (!line.ends_with("\r\n") && ::recv(fd, &c, 1, 0) == 1) line += c;
        return line;
    };
    EXPECT_EQ(readLine(), "220 origin ready\r\n");
    ASSERT_EQ(::send(fd, "QUIT\r\n", 6, MSG_NOSIGNAL), 6);
    EXPECT_EQ(readLine(), "221 bye QUIT\r\n");
    ::close(fd);
    // Decided without a name, by its address.
    EXPECT_TRUE(waitForLog(std::string(" IP ") + originAddress + " TCP:2525")) << logText();
}

// A blocked application's flow is ended without waiting for its first bytes
// and without its destination being connected meanwhile: a server that would
// greet first never hears of it.
TEST_F(ContentFilterEndToEndTest, ABlockedApplicationsSilentFlowNeverReachesItsDestination) {
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 2525, Origin::Serve::greet));
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    testing::writeFile(dir / "support" / "daemon-config.json",
                       testing::daemonConfig({}, {{{"signingIdentifier", self}, {"policy", "blockAll"}}}));
    startFilter({"--peek-timeout", "60000"});
    ASSERT_TRUE(waitForLog("Loaded 1 app rules")) << logText();
    int fd = socketIn(namespaces->client, AF_INET, SOCK_STREAM);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const auto to = address(originAddress, 2525);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    char c = 0;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    const int error = errno;
    ::close(fd);
    // Ended by the filter, not timed out and not greeted.
    EXPECT_TRUE(n == 0 || (n < 0 && error != EAGAIN && error != EWOULDBLOCK)) << n << " " << error;
    EXPECT_TRUE(waitForLog("BLOCK ALL: " + std::string(originAddress) + " (" + self + ")")) << logText();
    EXPECT_EQ(origins[0]->connections(), 0);
}

// A client that sends the first bytes of its request, and the rest only
// after the wait for a silent client's first bytes: the name is still read
// (a ClientHello up to the length its records declare, an HTTP request after
// empty lines, the host of an absolute target) and the blocked one ended.
TEST_F(ContentFilterEndToEndTest, ANameSentLateOrFarInIsStillRead) {
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 80, Origin::Serve::http));
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 443, Origin::Serve::close));
    // A silent client's first bytes are awaited 200 ms: the cases wait longer than that.
    constexpr auto peekTimeout = 200ms;
    constexpr auto pause = 2 * peekTimeout;
    startFilter({"--peek-timeout", std::to_string(peekTimeout.count())});
    const auto hello = testing::clientHello("blocked.example");
    const auto padded = testing::paddedHello("blocked.example", 6000);
    const auto alert = FlowTerminator::tlsAccessDeniedAlert;
    const auto page = FlowTerminator::blockPageResponse("blocked.example");
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    struct Case {
        const char* name;
        uint16_t port;
        std::vector<uint8_t> bytes;
        size_t sentFirst;  // then the rest after the pause; all at once when it is the whole
        std::string expected;
    };
    const Case cases[] = {
        {"5 bytes of a hello, the rest later", 443, hello, 5, std::string(alert.begin(), alert.end())},
        {"100 bytes of a hello, the rest later", 443, hello, 100, std::string(alert.begin(), alert.end())},
        {"server name past byte 4096", 443, padded, padded.size(), std::string(alert.begin(), alert.end())},
        {"empty line before the request", 80, text("\r\nGET / HTTP/1.1\r\nHost: blocked.example\r\n\r\n"), 0,
         std::string(page.begin(), page.end())},
        {"absolute target under an allowed Host", 80,
         text("GET http://blocked.example/ HTTP/1.1\r\nHost: allowed.example\r\n\r\n"), 0,
         std::string(page.begin(), page.end())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = socketIn(namespaces->client, AF_INET, SOCK_STREAM);
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        const auto to = address(originAddress, c.port);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        const size_t first = c.sentFirst == 0 ? c.bytes.size() : c.sentFirst;
        EXPECT_EQ(::send(fd, c.bytes.data(), first, MSG_NOSIGNAL), static_cast<ssize_t>(first));
        if (first < c.bytes.size()) {
            std::this_thread::sleep_for(pause);
            const size_t rest = c.bytes.size() - first;
            EXPECT_EQ(::send(fd, c.bytes.data() + first, rest, MSG_NOSIGNAL), static_cast<ssize_t>(rest));
        }
        std::string received;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, static_cast<size_t>(n));
        ::close(fd);
        EXPECT_EQ(received, c.expected);
    }
    EXPECT_EQ(origins[0]->connections(), 0);
    EXPECT_EQ(origins[1]->connections(), 0);
}

// Bytes sent a byte a segment (TCP_NODELAY) reach the destination whole and
// in order: a request head read as it comes while the flow is undecided (its
// Host far in), then sent first once it is relayed; and a body after a whole
// request, relayed as it comes.
TEST_F(ContentFilterEndToEndTest, BytesSentAByteASegmentReachTheDestinationWholeAndInOrder) {
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 80, Origin::Serve::http));
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 7000, Origin::Serve::hold));
    startFilter();
    auto connectWithoutDelay = [&](uint16_t port) {
        int fd = socketIn(namespaces->client, AF_INET, SOCK_STREAM);
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const auto to = address(originAddress, port);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        return fd;
    };
    auto sendEach = [](int fd, const std::string& bytes) {
        for (char byte : bytes) {
            if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return false;
        }
        return true;
    };

    const std::string head = "GET / HTTP/1.1\r\nX-Filler: " + std::string(1500, 'x') + "\r\nHost: allowed.example\r\n\r\n";
    int web = connectWithoutDelay(80);
    ASSERT_TRUE(sendEach(web, head));
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(web, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, static_cast<size_t>(n));
    ::close(web);
    EXPECT_TRUE(received.ends_with("\r\n\r\norigin body for allowed.example")) << received;

    const std::string request = "POST / HTTP/1.1\r\nHost: allowed.example\r\nContent-Length: 3000\r\n\r\n";
    int held = connectWithoutDelay(7000);
    ASSERT_EQ(::send(held, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    ASSERT_TRUE(sendEach(held, std::string(3000, 'b')));
    EXPECT_TRUE(testing::waitUntil([&] { return origins[1]->heldBytesReceived() == request.size() + 3000; }))
        << origins[1]->heldBytesReceived();
    ::close(held);
}

// A request whose absolute target (or CONNECT's authority) and Host header
// name different hosts is blocked when either is, in both orders, and the
// block page names the blocked one; with both allowed it is relayed.
TEST_F(ContentFilterEndToEndTest, ARequestIsBlockedWhenItsTargetOrItsHostIsBlocked) {
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 80, Origin::Serve::http));
    startFilter();
    const auto page = FlowTerminator::blockPageResponse("blocked.example");
    const std::string blockedPage(page.begin(), page.end());
    struct Case {
        const char* name;
        std::string request;
        std::string expected;
    };
    const Case cases[] = {
        {"blocked target, allowed Host", "GET http://blocked.example/ HTTP/1.1\r\nHost: allowed.example\r\n\r\n",
         blockedPage},
        {"allowed target, blocked Host", "GET http://allowed.example/ HTTP/1.1\r\nHost: blocked.example\r\n\r\n",
         blockedPage},
        {"CONNECT to a blocked name, allowed Host",
         "CONNECT blocked.example:80 HTTP/1.1\r\nHost: allowed.example:80\r\n\r\n", blockedPage},
        {"CONNECT to an allowed name, blocked Host",
         "CONNECT allowed.example:80 HTTP/1.1\r\nHost: blocked.example:80\r\n\r\n", blockedPage},
        {"both allowed", "GET http://allowed.example/ HTTP/1.1\r\nHost: other.example\r\n\r\n",
         "origin body for other.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = socketIn(namespaces->client, AF_INET, SOCK_STREAM);
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        const auto to = address(originAddress, 80);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        EXPECT_EQ(::send(fd, c.request.data(), c.request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.request.size()));
        std::string received;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, static_cast<size_t>(n));
        ::close(fd);
        if (c.expected == blockedPage) {
            EXPECT_EQ(received, c.expected);
        } else {
            EXPECT_TRUE(received.ends_with("\r\n\r\n" + c.expected)) << received;
        }
    }
    // A blocked request never reached the origin (a connection made early,
    // on a loaded machine, carried no byte).
    EXPECT_EQ(origins[0]->requests(), 1);
    EXPECT_TRUE(waitForLog("CONTENT FILTER BLOCKED: blocked.example | TCP:80")) << logText();
    EXPECT_EQ(logText().find("BLOCKED: allowed.example"), std::string::npos) << logText();
}

// A server that closes or resets at once, before its silent client has
// sent a byte, has not spoken first: the client's name is still awaited, a
// blocked one is ended by the filter, and an allowed flow (or one whose
// client never speaks) gets the server's close.
TEST_F(ContentFilterEndToEndTest, AServerThatClosesAtOnceHasNotSpokenFirst) {
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 443, Origin::Serve::close));
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 80, Origin::Serve::reset));
    // Well past the 50 ms after which a silent client's destination is connected.
    constexpr auto pause = 500ms;
    startFilter({"--peek-timeout", "3000"});
    const auto alert = FlowTerminator::tlsAccessDeniedAlert;
    const auto page = FlowTerminator::blockPageResponse("blocked.example");
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    struct Case {
        const char* name;
        size_t origin;
        std::vector<uint8_t> bytes;  // sent after the pause
        std::string expected;
        std::string logged;
    };
    const Case cases[] = {
        {"closed, a blocked hello", 0, testing::clientHello("blocked.example"), std::string(alert.begin(), alert.end()),
         "CONTENT FILTER BLOCKED: blocked.example | TCP:443"},
        {"closed, an allowed hello", 0, testing::clientHello("allowed.example"), "", "✓ allowed.example"},
        {"closed, a silent client", 0, {}, "", std::string(" IP ") + originAddress + " TCP:443"},
        {"reset, a blocked request", 1, text("GET / HTTP/1.1\r\nHost: blocked.example\r\n\r\n"),
         std::string(page.begin(), page.end()), "CONTENT FILTER BLOCKED: blocked.example | TCP:80"},
        {"reset, an allowed request", 1, text("GET / HTTP/1.1\r\nHost: other.example\r\n\r\n"), "",
         "✓ other.example"},
    };
    int connected[2] = {0, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = socketIn(namespaces->client, AF_INET, SOCK_STREAM);
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        const auto to = address(originAddress, c.origin == 0 ? 443 : 80);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        std::this_thread::sleep_for(pause);
        // The destination was connected meanwhile, and closed or reset at once.
        EXPECT_TRUE(testing::waitUntil([&] { return origins[c.origin]->connections() == connected[c.origin] + 1; }, 5s));
        connected[c.origin] = origins[c.origin]->connections();
        if (!c.bytes.empty()) {
            EXPECT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
        }
        std::string received;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) received.append(buffer, static_cast<size_t>(n));
        const int error = errno;
        ::close(fd);
        EXPECT_EQ(received, c.expected);
        // Ended, not timed out.
        EXPECT_TRUE(n == 0 || (error != EAGAIN && error != EWOULDBLOCK)) << n << " " << error;
        EXPECT_TRUE(waitForLog(c.logged)) << logText();
    }
}

// The flood tests below lower the filter's bound to 64 flows with 384
// descriptors: 32 an account, 2 for the flows of unknown accounts, and 8 kept
// for root and for accounts new to the filter.
constexpr int floodDescriptors = 384;
constexpr int floodShare = 32;

// Another account connects and closes at once, again and again, to a server
// that keeps half-closed connections: the connections closed before they
// were admitted are reset, those closed after are ended soon, none stays, and
// root's and a third account's connections get through meanwhile.
TEST_F(ContentFilterEndToEndTest, ConnectionsClosedAtOnceNeitherFillTheFilterNorStay) {
    if (::access(prlimitTool, X_OK) != 0) GTEST_SKIP() << "needs " << prlimitTool;
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 80, Origin::Serve::http));
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 7000, Origin::Serve::hold));
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 7001, Origin::Serve::hold));
    auto& keeping = *origins[2];
    useDefaultLoggingLevel();
    startFilter({}, floodDescriptors);
    const auto hold = socketAddress(originAddress, 7000);
    const auto keep = socketAddress(originAddress, 7001);
    auto flood = std::make_unique<testing::HeldConnections>(hold, sizeof(sockaddr_in), 100, namespaces->client);
    ASSERT_TRUE(testing::waitUntil([&] { return flood->status() == std::pair(floodShare, 100 - floodShare); }, 30s));
    {
        testing::HeldConnections closer(keep, sizeof(sockaddr_in), 0, namespaces->client, 65533,
                                        testing::HeldConnections::Kind::tcp, 200);
        ASSERT_EQ(closer.opened(), 0);
        auto allowed = curl({"--resolve", "allowed.example:80:" + std::string(originAddress), "http://allowed.example/"});
        EXPECT_NE(allowed.out.find("\r\n\r\norigin body for allowed.example"), std::string::npos) << allowed.out;
        testing::HeldConnections other(hold, sizeof(sockaddr_in), 1, namespaces->client, 65532);
        EXPECT_TRUE(testing::waitUntil([&] { return origins[1]->connections() == floodShare + 1; }, 30s))
            << origins[1]->connections();
    }
    flood.reset();
    // Every process of those accounts has ended: nothing is kept for them.
    EXPECT_TRUE(testing::waitUntil([&] { return keeping.heldOpen() == 0; }, 15s)) << keeping.heldOpen();
    // Said at the default level.
    EXPECT_TRUE(waitForLog("[WARN] [FLOWS] Connections closed by their clients before they were admitted are reset"))
        << logText();
}

// Another account sends to UDP 443 from sockets it keeps and from sockets it
// closes at once: its sessions stay within its share, the datagrams of the
// closed sockets are dropped (said at the default level), and root's and a
// third account's connections get through.
TEST_F(ContentFilterEndToEndTest, DatagramsFromClosedSocketsDoNotFillTheFilter) {
    if (::access(prlimitTool, X_OK) != 0) GTEST_SKIP() << "needs " << prlimitTool;
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 80, Origin::Serve::http));
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 7000, Origin::Serve::hold));
    int quic = socketIn(namespaces->origin, AF_INET, SOCK_DGRAM);
    const auto quicAt = address(originAddress, 443);
    ASSERT_EQ(::bind(quic, reinterpret_cast<const sockaddr*>(&quicAt), sizeof quicAt), 0);
    useDefaultLoggingLevel();
    startFilter({}, floodDescriptors);
    const auto to = socketAddress(originAddress, 443);
    testing::HeldConnections flood(to, sizeof(sockaddr_in), 40, namespaces->client, testing::HeldConnections::nobody,
                                   testing::HeldConnections::Kind::udp, 60);
    ASSERT_EQ(flood.opened(), 40);
    EXPECT_TRUE(waitForLog("[WARN] [FLOWS] uid 65534 is at its share of 32 flows")) << logText();
    EXPECT_TRUE(waitForLog("[WARN] [FLOWS] Datagrams from sockets closed before they were admitted are dropped"))
        << logText();
    auto allowed = curl({"--resolve", "allowed.example:80:" + std::string(originAddress), "http://allowed.example/"});
    EXPECT_NE(allowed.out.find("\r\n\r\norigin body for allowed.example"), std::string::npos) << allowed.out;
    testing::HeldConnections other(socketAddress(originAddress, 7000), sizeof(sockaddr_in), 1, namespaces->client, 65532);
    EXPECT_TRUE(testing::waitUntil([&] { return origins[1]->connections() == 1; }, 30s)) << origins[1]->connections();
    ::close(quic);
}

// Two accounts hold more idle connections than the bound: together they keep
// out of the reserve, so root and an account new to the filter still get in,
// and so does an account that already carries a few flows (under an even
// part of the bound beside the greedy one); each refused account is named.
TEST_F(ContentFilterEndToEndTest, TwoFloodingAccountsLeaveThePlacesKeptForRootAndNewAccounts) {
    if (::access(prlimitTool, X_OK) != 0) GTEST_SKIP() << "needs " << prlimitTool;
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 80, Origin::Serve::http));
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 7000, Origin::Serve::hold));
    useDefaultLoggingLevel();
    startFilter({}, floodDescriptors);
    const auto hold = socketAddress(originAddress, 7000);
    constexpr uid_t browserUid = 65531;
    testing::HeldConnections browser(hold, sizeof(sockaddr_in), 4, namespaces->client, browserUid);
    ASSERT_TRUE(testing::waitUntil([&] { return origins[1]->connections() == 4; }, 30s)) << origins[1]->connections();
    testing::HeldConnections first(hold, sizeof(sockaddr_in), 100, namespaces->client);
    ASSERT_TRUE(testing::waitUntil([&] { return first.status() == std::pair(floodShare, 100 - floodShare); }, 30s));
    testing::HeldConnections second(hold, sizeof(sockaddr_in), 100, namespaces->client, 65533);
    // Up to the reserve (64 - 8), and one more while it is under an even part (64 / 3 accounts).
    constexpr int left = 64 - 8 - floodShare - 4 + 1;
    EXPECT_TRUE(testing::waitUntil([&] { return second.status() == std::pair(left, 100 - left); }, 30s))
        << second.status().first << " open";
    testing::HeldConnections more(hold, sizeof(sockaddr_in), 4, namespaces->client, browserUid);
    EXPECT_TRUE(testing::waitUntil([&] { return more.status() == std::pair(4, 0); }, 30s))
        << more.status().first << " open";
    auto allowed = curl({"--resolve", "allowed.example:80:" + std::string(originAddress), "http://allowed.example/"});
    EXPECT_NE(allowed.out.find("\r\n\r\norigin body for allowed.example"), std::string::npos) << allowed.out;
    testing::HeldConnections newcomer(hold, sizeof(sockaddr_in), 1, namespaces->client, 65532);
    EXPECT_TRUE(testing::waitUntil([&] { return origins[1]->connections() == 4 + floodShare + left + 4 + 1; }, 30s))
        << origins[1]->connections();
    EXPECT_TRUE(waitForLog("[WARN] [FLOWS] uid 65534 is at its share of 32 flows")) << logText();
    EXPECT_TRUE(waitForLog("(the rest is kept for root, new accounts and those under an even part): uid 65533 is "
                           "refused"))
        << logText();
}

// One account holds hellos short of the length their records declare: a few
// are kept waiting for the rest, the others reset at once (said at the
// default level), and root's connection goes through meanwhile.
TEST_F(ContentFilterEndToEndTest, AnAccountsUnfinishedHellosAreBoundedAndHoldUpNoOne) {
    if (::access(prlimitTool, X_OK) != 0) GTEST_SKIP() << "needs " << prlimitTool;
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 80, Origin::Serve::http));
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 443, Origin::Serve::hold));
    useDefaultLoggingLevel();
    startFilter({}, floodDescriptors);
    const auto hello = testing::paddedHello("blocked.example", 31900);
    const std::string partial(hello.begin(), hello.begin() + 30000);
    testing::HeldConnections flood(socketAddress(originAddress, 443), sizeof(sockaddr_in), 40, namespaces->client,
                                   testing::HeldConnections::nobody, testing::HeldConnections::Kind::tcp, 0, partial);
    ASSERT_EQ(flood.opened(), 40);
    // 32 flows an account, 4 of them unfinished.
    EXPECT_TRUE(testing::waitUntil([&] { return flood.status() == std::pair(4, 36); }, 30s))
        << flood.status().first << " open";
    EXPECT_TRUE(waitForLog("[WARN] [FLOWS] uid 65534 has 4 flows whose first bytes are unfinished")) << logText();
    auto allowed = curl({"--resolve", "allowed.example:80:" + std::string(originAddress), "http://allowed.example/"});
    EXPECT_NE(allowed.out.find("\r\n\r\norigin body for allowed.example"), std::string::npos) << allowed.out;
}

// An application blocked by its rule that writes its request and closes its
// socket at once, or resets its connection at once (SO_LINGER 0, its socket
// gone before its owner can be looked up), delivers nothing however often it
// tries: the flow is reset (closed or gone when it was admitted or before its
// owner was found) or ended by the rule, never relayed by its name.
TEST_F(ContentFilterEndToEndTest, ABlockedApplicationThatClosesAtOnceDeliversNothing) {
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 8080, Origin::Serve::http));
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    testing::writeFile(dir / "support" / "daemon-config.json",
                       testing::daemonConfig({}, {{{"signingIdentifier", self}, {"policy", "blockAll"}}}));
    startFilter();
    ASSERT_TRUE(waitForLog("Loaded 1 app rules")) << logText();
    const std::string request = "GET / HTTP/1.1\r\nHost: allowed.example\r\n\r\n";
    const auto to = address(originAddress, 8080);
    struct Case {
        const char* name;
        bool reset;
    };
    // Enough tries to show a leak of one in a hundred.
    constexpr int tries = 500;
    for (const Case& c : {Case{"closed", false}, Case{"reset", true}}) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < tries; ++i) {
            int fd = socketIn(namespaces->client, AF_INET, SOCK_STREAM);
            ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
            EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
            if (c.reset) {
                linger abortive{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            }
            ::close(fd);
        }
    }
    // One more that waits for its end: ended by the rule, after the others
    // (their owners are looked up in turn before its own), however long they take.
    int last = socketIn(namespaces->client, AF_INET, SOCK_STREAM);
    ASSERT_EQ(::connect(last, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    EXPECT_EQ(::send(last, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    ssize_t n = -1;
    int error = EAGAIN;
    const bool ended = testing::waitUntil(
        [&] {
            char byte = 0;
            n = ::recv(last, &byte, 1, MSG_DONTWAIT);
            error = errno;
            return !(n < 0 && (error == EAGAIN || error == EWOULDBLOCK));
        },
        600s);
    ::close(last);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(n == 0 || (n < 0 && error != EAGAIN && error != EWOULDBLOCK)) << n << " " << error;
    // None may have reached the origin, nor reach it in the next seconds.
    EXPECT_FALSE(testing::waitUntil([&] { return origins[0]->connections() > 0; }, 2s)) << origins[0]->connections();
    EXPECT_EQ(origins[0]->requests(), 0);
}

// Another account holds half the local port range by plain bind(), from its
// low end: the filter's connects, which first search a few windows of the
// range, then search the whole range as the kernel does, so every connection
// of root and of a third account still reaches its destination; the windows'
// failure is said with the destination.
TEST_F(ContentFilterEndToEndTest, PortsHeldByAnotherAccountDoNotFailTheFiltersConnects) {
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 7000, Origin::Serve::hold));
    useDefaultLoggingLevel();
    startFilter();
    testing::BoundPorts ports(namespaces->client, 14000, 65533);
    ASSERT_EQ(ports.bound(), 14000);
    const auto hold = socketAddress(originAddress, 7000);
    constexpr int each = 20;
    testing::HeldConnections root(hold, sizeof(sockaddr_in), each, namespaces->client, 0);
    testing::HeldConnections other(hold, sizeof(sockaddr_in), each, namespaces->client, 65532);
    ASSERT_EQ(root.opened(), each);
    ASSERT_EQ(other.opened(), each);
    EXPECT_TRUE(testing::waitUntil([&] { return origins[0]->connections() == 2 * each; }, 30s))
        << origins[0]->connections();
    EXPECT_EQ(root.status(), std::pair(each, 0));
    EXPECT_EQ(other.status(), std::pair(each, 0));
    EXPECT_TRUE(waitForLog(std::string("[WARN] [FLOWS] No free local port toward ") + originAddress + ":7000"))
        << logText();
}

// An application blocked by its rule that sends a datagram to UDP 443 and
// closes its socket at once delivers nothing: the datagram is dropped (its
// socket closed when it was admitted) or ended by the rule.
TEST_F(ContentFilterEndToEndTest, ABlockedApplicationsDatagramsFromSocketsClosedAtOnceDeliverNothing) {
    const int server = udpOriginWithThisProgramBlocked();
    ASSERT_GE(server, 0);
    ASSERT_TRUE(waitForLog("Loaded 1 app rules")) << logText();
    const auto at = address(originAddress, 443);
    for (int i = 0; i < 40; ++i) {
        int fd = socketIn(namespaces->client, AF_INET, SOCK_DGRAM);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
        EXPECT_EQ(::send(fd, "quic-like initial", 17, 0), 17);
        ::close(fd);
    }
    // The last datagrams are decided within a second; none may have reached the origin by then.
    pollfd arrived{server, POLLIN, 0};
    EXPECT_EQ(::poll(&arrived, 1, 2000), 0);
    ::close(server);
}

// A socket that takes the address and port of an allowed program's closed
// one is another client: a blocked application's datagrams never ride the
// session the allowed one left, though it is still relaying.
TEST_F(ContentFilterEndToEndTest, ABlockedApplicationOnAnAllowedOnesClosedPortIsStillBlocked) {
    const std::string python = std::filesystem::exists("/usr/bin/python3")
                                   ? std::filesystem::canonical("/usr/bin/python3").string()
                                   : std::string();
    if (python.empty()) GTEST_SKIP() << "no python3";
    const int server = udpOriginWithThisProgramBlocked();
    ASSERT_GE(server, 0);
    ASSERT_TRUE(waitForLog("Loaded 1 app rules")) << logText();
    const auto at = address(originAddress, 443);
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    // What arrives, answered with its own bytes.
    const auto receive = [&](const std::string& expected) {
        pollfd arrived{server, POLLIN, 0};
        if (::poll(&arrived, 1, 5000) != 1) return false;
        char datagram[64] = {};
        sockaddr_storage sender{};
        socklen_t length = sizeof sender;
        const ssize_t n = ::recvfrom(server, datagram, sizeof datagram - 1, 0, reinterpret_cast<sockaddr*>(&sender),
                                     &length);
        if (n <= 0) return false;
        ::sendto(server, datagram, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&sender), length);
        return std::string(datagram, static_cast<size_t>(n)) == expected;
    };
    // Another program, allowed, sends from a port, has its answer and closes its socket.
    testing::CommandRun allowed;
    std::thread program([&] {
        allowed = runCommand({ipTool, "netns", "exec", namespaces->client, python, "-c",
                              "import socket, sys\n"
                              "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                              "s.settimeout(10)\n"
                              "s.sendto(b'allowed', (sys.argv[1], 443))\n"
                              "s.recv(64)\n"
                              "print(s.getsockname()[1])\n",
                              originAddress});
    });
    const bool arrived = receive("allowed");
    program.join();
    ASSERT_TRUE(arrived);
    ASSERT_EQ(allowed.status, 0) << allowed.out;
    const int port = std::atoi(allowed.out.c_str());
    ASSERT_GT(port, 0) << allowed.out;
    // This program, blocked, takes that port at once.
    int fd = socketIn(namespaces->client, AF_INET, SOCK_DGRAM);
    const auto from = address(clientAddress, static_cast<uint16_t>(port));
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0) << std::strerror(errno);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(::send(fd, "blocked", 7, 0), 7);
    EXPECT_FALSE(receive("blocked"));
    EXPECT_TRUE(waitForLog("BLOCK ALL: " + std::string(originAddress) + " (" + self + ")")) << logText();
    ::close(fd);
    ::close(server);
}

// What is left of the filter's rules in the client namespace: its table,
// and its policy routing (IPv4 and IPv6), a line each; empty when none is.
std::string rulesLeftIn(const std::string& ns) {
    std::string left;
    const auto tables = runCommand({ipTool, "netns", "exec", ns, nftTool, "list", "tables"});
    if (tables.out.find("ferrow_contentfilter") != std::string::npos) left += "table ferrow_contentfilter\n";
    for (const char* family : {"-4", "-6"}) {
        const auto rules = runCommand({ipTool, "-n", ns, family, "rule", "list"});
        for (size_t at = rules.out.find("fwmark 0x46520001"); at != std::string::npos;
             at = rules.out.find("fwmark 0x46520001", at + 1)) {
            left += std::string(family) + " rule fwmark 0x46520001\n";
        }
        const auto routes = runCommand({ipTool, "-n", ns, family, "route", "show", "table", "4652"});
        if (!routes.out.empty()) left += std::string(family) + " routes of table 4652: " + routes.out;
    }
    return left;
}

// The clean-up the installed unit runs after the filter ends (ExecStopPost=,
// its program from this build), as a fixed argument list.
std::vector<std::string> unitCleanUp() {
    std::ifstream unit(FERROW_CONTENTFILTER_UNIT);
    std::string line;
    while (std::getline(unit, line) && line.rfind("ExecStopPost=", 0) != 0) {
    }
    std::vector<std::string> argv;
    std::string command = line.substr(std::min(line.size(), std::strlen("ExecStopPost=")));
    if (!command.empty() && command[0] == '-') command.erase(0, 1);  // its failure is not the unit's
    const std::string folder = std::filesystem::path(FERROW_CONTENTFILTER_BINARY).parent_path().string();
    for (size_t at = 0; at < command.size();) {
        const size_t end = std::min(command.find(' ', at), command.size());
        std::string word = command.substr(at, end - at);
        if (word.rfind("@PKGLIBDIR@", 0) == 0) word = folder + word.substr(std::strlen("@PKGLIBDIR@"));
        if (!word.empty()) argv.push_back(word);
        at = end + 1;
    }
    return argv;
}

// Killed (SIGKILL), the filter leaves its rules in the kernel: the machine's
// flows go to listeners that are gone. The unit's clean-up after the filter
// ends, however it ends, removes them, and root's TCP and UDP go straight to
// their destinations until the filter is back; a start that finds an earlier
// run's rules replaces them, and its stop leaves none.
TEST_F(ContentFilterEndToEndTest, NoRuleOutlivesAKilledFilter) {
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 80, Origin::Serve::http));
    DatagramEcho echo(namespaces->origin, 443);
    const auto cleanUp = unitCleanUp();
    ASSERT_FALSE(cleanUp.empty()) << "the unit has no ExecStopPost=";
    ASSERT_EQ(cleanUp[0], FERROW_CONTENTFILTER_BINARY);
    std::vector<std::string> cleanUpInNamespace = {ipTool, "netns", "exec", namespaces->client};
    cleanUpInNamespace.insert(cleanUpInNamespace.end(), cleanUp.begin(), cleanUp.end());
    const std::string web = "http://" + std::string(originAddress) + "/";
    const auto udp = socketAddress(originAddress, 443);
    const auto killFilter = [&] {
        ::kill(filterPid, SIGKILL);
        int status = 0;
        ::waitpid(filterPid, &status, 0);
        filterPid = 0;
    };
    // Started again: ready once its log says so once more.
    const auto startAgain = [&] {
        const auto readyLines = [&] {
            const std::string text = logText();
            size_t n = 0;
            for (size_t at = text.find("CONTENT FILTER READY"); at != std::string::npos;
                 at = text.find("CONTENT FILTER READY", at + 1)) {
                ++n;
            }
            return n;
        };
        const size_t before = readyLines();
        startFilter();
        return testing::waitUntil([&] { return readyLines() > before; }, 30s);
    };
    const auto rootsDatagramsAnswered = [&] {
        testing::DatagramSender root(udp, sizeof(sockaddr_in), namespaces->client, 0,
                                     testing::DatagramSender::Mode::probe, 10);
        return root.started() ? root.result(600s) : -1;
    };

    startFilter();
    killFilter();
    const std::string left = rulesLeftIn(namespaces->client);
    EXPECT_NE(left.find("table ferrow_contentfilter"), std::string::npos) << left;
    EXPECT_NE(left.find("-4 rule fwmark"), std::string::npos) << left;
    // Root's connection goes to a listener that is gone.
    EXPECT_EQ(curl({"-m", "2", web}).out.find("origin body for"), std::string::npos);

    EXPECT_EQ(runCommand(cleanUpInNamespace).status, 0);
    EXPECT_EQ(rulesLeftIn(namespaces->client), "");
    EXPECT_NE(curl({web}).out.find("origin body for"), std::string::npos);
    EXPECT_EQ(rootsDatagramsAnswered(), 10);

    // Killed again, without the clean-up: the next start replaces what it finds.
    ASSERT_TRUE(startAgain()) << logText();
    killFilter();
    ASSERT_NE(rulesLeftIn(namespaces->client), "");
    ASSERT_TRUE(startAgain()) << logText();
    // Its own, once each.
    const std::string running = rulesLeftIn(namespaces->client);
    const auto times = [&](const std::string& part) {
        size_t n = 0;
        for (size_t at = running.find(part); at != std::string::npos; at = running.find(part, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(times("table ferrow_contentfilter\n"), 1u) << running;
    EXPECT_EQ(times("-4 rule fwmark"), 1u) << running;
    EXPECT_EQ(times("-4 routes of table 4652: local"), 1u) << running;
    EXPECT_LE(times("-6 rule fwmark"), 1u) << running;
    auto blocked = curl({"--resolve", "blocked.example:80:" + std::string(originAddress), "http://blocked.example/"});
    auto page = FlowTerminator::blockPageResponse("blocked.example");
    EXPECT_EQ(blocked.out, std::string(page.begin(), page.end()));
    EXPECT_NE(curl({web}).out.find("origin body for"), std::string::npos);
    EXPECT_EQ(rootsDatagramsAnswered(), 10);
    EXPECT_EQ(stopFilter(), 0);
    EXPECT_EQ(rulesLeftIn(namespaces->client), "");
    // After a clean stop the clean-up finds nothing and changes nothing.
    EXPECT_EQ(runCommand(cleanUpInNamespace).status, 0);
    EXPECT_EQ(rulesLeftIn(namespaces->client), "");
    EXPECT_NE(curl({web}).out.find("origin body for"), std::string::npos);
    EXPECT_EQ(rootsDatagramsAnswered(), 10);
}

// A page's new QUIC flows at once, sent by another process as an account:
// `flows` sockets each send a first flight of `flight` datagrams of 1 200
// bytes (beginning "probe FLOW INDEX", so the echo answers each) before any
// answer can come, then wait for their answers, sending one more every half
// second while none came (bounded). Reports how many of the first flights'
// sends the system refused (EPERM), how many flows were answered, how many
// of the first flights' datagrams were, and how many answers came to another
// flow's socket.
class PageOfFlows {
public:
    static constexpr int maxFlows = 1000;

    PageOfFlows(const sockaddr_storage& to, socklen_t length, const std::string& netns, uid_t uid, int flows,
                int flight) {
        if (flows > maxFlows) throw std::invalid_argument("too many flows");
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        const std::string netnsPath = "/run/netns/" + netns;
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(report[0]);
            run(to, length, netnsPath.c_str(), uid, flows, flight, report[1]);
        }
        ::close(report[1]);
        report_ = report[0];
    }
    ~PageOfFlows() {
        ::close(report_);
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    PageOfFlows(const PageOfFlows&) = delete;
    PageOfFlows& operator=(const PageOfFlows&) = delete;

    struct Result {
        int refused = -1;             // first flights' sends refused
        int failed = -1;              // first flights' sends that failed otherwise
        int answered = -1;            // flows answered
        int firstFlightAnswered = -1;  // first flights' datagrams answered
        int foreign = -1;             // answers at another flow's socket
    };
    // Once every flow is answered or the child gave up (within `timeout`).
    Result result(std::chrono::milliseconds timeout) {
        Result r;
        pollfd waiting{report_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(timeout.count())) == 1 &&
            ::read(report_, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) {
            r = Result{};
        }
        return r;
    }

private:
    // Only system calls: it is forked from a threaded test.
    [[noreturn]] static void run(const sockaddr_storage& to, socklen_t length, const char* netns, uid_t uid,
                                 int flows, int flight, int report) {
        Result r;
        const int target = ::open(netns, O_RDONLY | O_CLOEXEC);
        if (target < 0 || ::setns(target, CLONE_NEWNET) != 0 || ::setgroups(0, nullptr) != 0 ||
            ::setgid(uid) != 0 || ::setuid(uid) != 0) {
            ::_exit(write(report, r));
        }
        static pollfd sockets[maxFlows];
        static bool answered[maxFlows];
        static int firstFlight[maxFlows];  // its first flight's datagrams answered, a bit each
        for (int i = 0; i < flows; ++i) {
            sockets[i] = {::socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0), POLLIN, 0};
            if (sockets[i].fd < 0 || ::connect(sockets[i].fd, reinterpret_cast<const sockaddr*>(&to), length) != 0) {
                ::_exit(write(report, r));
            }
        }
        static char datagram[1200];
        std::memset(datagram, 'q', sizeof datagram);
        // "probe FLOW INDEX ": resends have indexes past the first flight's.
        auto label = [](int flow, int index) {
            const int n = std::snprintf(datagram, sizeof datagram, "probe %d %d ", flow, index);
            datagram[n] = 'q';
        };
        r.refused = 0;
        r.failed = 0;
        for (int i = 0; i < flows; ++i) {
            for (int j = 0; j < flight; ++j) {
                label(i, j);
                if (::send(sockets[i].fd, datagram, sizeof datagram, 0) == static_cast<ssize_t>(sizeof datagram)) {
                    continue;
                }
                ++(errno == EPERM ? r.refused : r.failed);
            }
        }
        r.answered = 0;
        r.firstFlightAnswered = 0;
        r.foreign = 0;
        timespec start{};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        // Every flow answered, a first flight's answer still missing is given 10 s more at most.
        long allAnswered = -1;
        for (long resends = 0; r.firstFlightAnswered < flows * flight && resends < 240;) {
            if (allAnswered < 0 && r.answered == flows) allAnswered = resends;
            if (allAnswered >= 0 && resends - allAnswered > 20) break;
            if (::poll(sockets, static_cast<nfds_t>(flows), 500) > 0) {
                for (int i = 0; i < flows; ++i) {
                    if ((sockets[i].revents & POLLIN) == 0) continue;
                    char answer[2048];
                    for (ssize_t n; (n = ::recv(sockets[i].fd, answer, sizeof answer - 1, 0)) > 0;) {
                        answer[n] = 0;
                        int flow = -1, index = -1;
                        if (std::sscanf(answer, "probe %d %d", &flow, &index) != 2) continue;
                        if (flow != i) {
                            ++r.foreign;
                            continue;
                        }
                        if (!answered[i]) ++r.answered;
                        answered[i] = true;
                        if (index < flight && (firstFlight[i] & (1 << index)) == 0) {
                            firstFlight[i] |= 1 << index;
                            ++r.firstFlightAnswered;
                        }
                    }
                }
            }
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (elapsed / 500 <= resends) continue;
            resends = elapsed / 500;
            for (int i = 0; i < flows; ++i) {
                if (answered[i]) continue;
                label(i, flight + static_cast<int>(resends));
                ::send(sockets[i].fd, datagram, sizeof datagram, 0);
            }
        }
        ::_exit(write(report, r));
    }

    static int write(int fd, const Result& r) {
        return ::write(fd, &r, sizeof r) == static_cast<ssize_t>(sizeof r) ? 0 : 98;
    }

    pid_t pid_ = -1;
    int report_ = -1;
};

// A browser opening a page: a few hundred new QUIC flows at once, each
// sending its first flight (a ClientHello in two datagrams and a third)
// before anything answers. The bound on an account's unanswered datagrams
// refuses none of them, every one of them is relayed and answered (a flow
// whose second datagram is lost gets no answer from a real server), and
// no answer reaches another flow's socket.
TEST_F(ContentFilterEndToEndTest, APagesNewQuicFlowsAtOncePassTheBoundOnUnansweredDatagrams) {
    if (::access(prlimitTool, X_OK) != 0) GTEST_SKIP() << "needs " << prlimitTool;
    constexpr int flows = 300;
    // The unit's descriptor limit (the filter's whole flow bound), or as much
    // of it as this process may give: room for the page's flows in the share.
    rlimit descriptors{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &descriptors), 0);
    const auto limit = static_cast<int>(std::min<rlim_t>(32768, descriptors.rlim_max));
    if (limit < 4 * flows + 256) GTEST_SKIP() << "a descriptor limit of " << limit << " leaves too few flows";
    DatagramEcho echo(namespaces->origin, 443);
    startFilter({}, limit);
    constexpr int flight = 3;
    PageOfFlows page(socketAddress(originAddress, 443), sizeof(sockaddr_in), namespaces->client, 65531, flows, flight);
    const auto result = page.result(600s);
    EXPECT_EQ(result.refused, 0) << "of " << flows * flight << " datagrams";
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.answered, flows);
    EXPECT_EQ(result.firstFlightAnswered, flows * flight);
    EXPECT_EQ(result.foreign, 0);
}

// What a child of this program started as "Probe" does, in the namespace and
// as the account it was started in: sends five datagrams to the origin's UDP
// 443 from one socket and counts the answers (within 3 s of the last), then
// asks the origin's port 8080 for blocked.example over TCP; reports "udp N
// tcp WHAT" on descriptor 3, WHAT being "reached" (the origin answered),
// "page" (a block page), "ended" (ended without a byte), "timed out" or
// "failed". A program with an allowAll rule gets "udp 5 tcp reached", one
// without a rule "udp 5 tcp ended" (the name is blocked, and off port 80 a
// blocked flow is reset), one with a blockAll rule "udp 0 tcp ended".
// FERROW_PROBE_THREAD: from a thread with a descriptor table of its own
// ("own"), or from one that runs on once the first thread has ended
// ("first-thread-ended").
std::string probeOrigin() {
    int answered = 0;
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto quic = address(originAddress, 443);
    if (::connect(udp, reinterpret_cast<const sockaddr*>(&quic), sizeof quic) == 0) {
        for (int i = 0; i < 5; ++i) {
            const std::string datagram = "probe " + std::to_string(i);
            ::send(udp, datagram.data(), datagram.size(), 0);
        }
        const auto limit = std::chrono::steady_clock::now() + 3s;
        while (answered < 5 && std::chrono::steady_clock::now() < limit) {
            pollfd waiting{udp, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
            if (::poll(&waiting, 1, static_cast<int>(std::max<int64_t>(left.count(), 1))) != 1) continue;
            char answer[64];
            if (::recv(udp, answer, sizeof answer, MSG_DONTWAIT) > 0) ++answered;
        }
    }
    ::close(udp);
    std::string what = "failed";
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{5, 0};
    ::setsockopt(tcp, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::setsockopt(tcp, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const auto web = address(originAddress, 8080);
    const std::string request = "GET / HTTP/1.1\r\nHost: blocked.example\r\n\r\n";
    if (::connect(tcp, reinterpret_cast<const sockaddr*>(&web), sizeof web) == 0 &&
        ::send(tcp, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        std::string received;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(tcp, buffer, sizeof buffer, 0)) > 0) received.append(buffer, static_cast<size_t>(n));
        const int error = errno;
        if (received.find("origin body for blocked.example") != std::string::npos) {
            what = "reached";
        } else if (received.starts_with("HTTP/1.1 403")) {
            what = "page";
        } else if (received.empty() && (n == 0 || error == ECONNRESET)) {
            what = "ended";
        } else if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            what = "timed out";
        }
    }
    ::close(tcp);
    return "udp " + std::to_string(answered) + " tcp " + what;
}

TEST(ContentFilterEndToEndChild, DISABLED_Probe) {
    const char* thread = std::getenv("FERROW_PROBE_THREAD");
    const std::string mode = thread ? thread : "";
    auto probe = [mode] {
        if (mode == "own" && ::unshare(CLONE_FILES) != 0) ::_exit(125);
        // The first thread gone, its link to the executable goes with it.
        const auto limit = std::chrono::steady_clock::now() + 20s;
        char byte = 0;
        while (mode == "first-thread-ended" && ::readlink("/proc/self/exe", &byte, 1) >= 0 &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(1ms);
        }
        const std::string report = probeOrigin() + "\n";
        if (::write(3, report.data(), report.size()) != static_cast<ssize_t>(report.size())) ::_exit(124);
        ::_exit(0);
    };
    std::thread worker(probe);
    if (mode == "first-thread-ended") {
        worker.detach();
        ::pthread_exit(nullptr);
    }
    worker.join();
}

// Runs `argv` as uid nobody in the client namespace; what it reports on its descriptor 3.
std::string runAsNobodyIn(const std::string& netns, const std::vector<std::string>& argv,
                          const std::vector<std::string>& variables = {}) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), variables.begin(), variables.end());
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return "no pipe";
    const int ns = netns.empty() ? -1 : ::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    const uid_t nobody = testing::HeldConnections::nobody;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // System calls only: the test is threaded.
        if (ns >= 0 && ::setns(ns, CLONE_NEWNET) != 0) ::_exit(126);
        if (::dup2(report[1], 3) < 0 || ::fcntl(3, F_SETFD, 0) != 0) ::_exit(126);
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0 || ::chdir("/") != 0) {
            ::_exit(126);
        }
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    if (ns >= 0) ::close(ns);
    ::close(report[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (text.ends_with('\n')) text.pop_back();
    return text.empty() ? "nothing reported, status " + std::to_string(status) : text;
}

std::vector<std::string> probeArguments(const std::string& program) {
    return {program, "--gtest_also_run_disabled_tests", "--gtest_catch_exceptions=0",
            "--gtest_filter=ContentFilterEndToEndChild.DISABLED_Probe"};
}

constexpr const char* unshareTool = "/usr/bin/unshare";

// A program whose rule blocks it, bind-mounted over the path of a program
// whose rule allows everything by a child in a user and mount namespace of
// its own (no privilege needed), gets its own rule there: no datagram
// answered, the blocked name ended. The allowed program itself, at that path,
// has its datagrams answered and the blocked name reached.
TEST_F(ContentFilterEndToEndTest, AProgramMountedOverAnAllowedProgramsPathGetsItsOwnRule) {
    if (::access(unshareTool, X_OK) != 0) GTEST_SKIP() << "needs " << unshareTool;
    if (runAsNobodyIn({}, {unshareTool, "-Urm", "/bin/sh", "-c", "echo usable >&3"}) != "usable") {
        GTEST_SKIP() << "user namespaces are not usable by another account";
    }
    DatagramEcho echo(namespaces->origin, 443);
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 8080, Origin::Serve::http));
    test::TempDir programs;
    std::filesystem::permissions(programs.path(), std::filesystem::perms(0755));
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string allowed = (std::filesystem::canonical(programs.path()) / "allowed").string();
    std::filesystem::copy_file(self, allowed);
    std::filesystem::permissions(allowed, std::filesystem::perms(0755));
    testing::writeFile(dir / "support" / "daemon-config.json",
                       testing::daemonConfig({}, {{{"signingIdentifier", self}, {"policy", "blockAll"}},
                                                  {{"signingIdentifier", allowed}, {"policy", "allowAll"}}}));
    startFilter();
    ASSERT_TRUE(waitForLog("Loaded 2 app rules")) << logText();

    EXPECT_EQ(runAsNobodyIn(namespaces->client, probeArguments(allowed)), "udp 5 tcp reached");
    std::vector<std::string> mounted = {
        unshareTool, "-Urm", "/bin/sh", "-c",
        "mount --bind \"$0\" \"$1\" && program=\"$1\" && shift && exec \"$program\" \"$@\"", self};
    for (const auto& arg : probeArguments(allowed)) mounted.push_back(arg);
    EXPECT_EQ(runAsNobodyIn(namespaces->client, mounted), "udp 0 tcp ended");
    EXPECT_TRUE(waitForLog("BLOCK ALL: " + std::string(originAddress) + " (" + self + ")")) << logText();
    EXPECT_EQ(origins[0]->requests(), 1);
}

// A program whose rule blocks it and whose sockets are in a thread's own
// descriptor table (unshare(CLONE_FILES)), or in a process whose first thread
// has ended, is found as their owner: no datagram answered, the blocked name
// ended, as another account.
TEST_F(ContentFilterEndToEndTest, ABlockedProgramsSocketsInAThreadsOwnTableOrAfterItsFirstThreadEndedAreBlocked) {
    DatagramEcho echo(namespaces->origin, 443);
    origins.push_back(std::make_unique<Origin>(namespaces->origin, 8080, Origin::Serve::http));
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    testing::writeFile(dir / "support" / "daemon-config.json",
                       testing::daemonConfig({}, {{{"signingIdentifier", self}, {"policy", "blockAll"}}}));
    startFilter();
    ASSERT_TRUE(waitForLog("Loaded 1 app rules")) << logText();
    for (const char* thread : {"own", "first-thread-ended"}) {
        SCOPED_TRACE(thread);
        const std::string variable = std::string("FERROW_PROBE_THREAD=") + thread;
        EXPECT_EQ(runAsNobodyIn(namespaces->client, probeArguments(self), {variable}), "udp 0 tcp ended");
    }
    EXPECT_EQ(origins[0]->requests(), 0);
}

}  // namespace
}  // namespace ferrow::contentfilter
