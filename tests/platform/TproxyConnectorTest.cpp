#include "platform/TproxyConnector.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/CaptureLogSink.h"

namespace ferrow::platform {
namespace {

using namespace std::chrono_literals;

// The sockets the connector hands over, in order.
struct Started {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, int>> sockets;  // socket, error

    TproxyConnector::Completion completion() {
        return [this](int fd, int error) {
            std::lock_guard lock(mutex);
            sockets.emplace_back(fd, error);
            changed.notify_all();
        };
    }
    bool waitFor(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return sockets.size() >= count; });
    }
    ~Started() {
        for (auto [fd, error] : sockets) {
            if (fd >= 0) ::close(fd);
        }
    }
};

class TproxyConnectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "marking sockets needs root";
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        ASSERT_EQ(::listen(listener, 64), 0);
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
        to = boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), ntohs(at.sin_port));
    }
    void TearDown() override {
        if (listener >= 0) ::close(listener);
    }

    int listener = -1;
    boost::asio::ip::tcp::endpoint to;
};

Logger testLogger() { return Logger("test", "FLOWS", {std::make_shared<CaptureLogSink>()}); }

uint16_t localPort(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

// Connects that reach their destination, marked; where the kernel narrows a
// socket's local ports, each searches one window of the range, the next
// connect the next window.
TEST_F(TproxyConnectorTest, ConnectsMarkedSocketsEachInTheNextWindowOfTheRange) {
    constexpr uint32_t mark = 0x46520002;
    TproxyConnector connector(mark, testLogger());
    Started started;
    for (int i = 0; i < 3; ++i) connector.connect(7, to, {}, started.completion());
    ASSERT_TRUE(started.waitFor(3));
    std::vector<uint16_t> ports;
    for (auto [fd, error] : started.sockets) {
        ASSERT_GE(fd, 0);
        EXPECT_EQ(error, 0);
        pollfd connected{fd, POLLOUT, 0};
        ASSERT_EQ(::poll(&connected, 1, 10000), 1);
        int socketError = -1;
        socklen_t length = sizeof socketError;
        ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length), 0);
        EXPECT_EQ(socketError, 0);
        uint32_t marked = 0;
        length = sizeof marked;
        ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_MARK, &marked, &length), 0);
        EXPECT_EQ(marked, mark);
        ports.push_back(localPort(fd));
    }
    if (!connector.searchesWindows()) GTEST_SKIP() << "this kernel searches the whole range (no IP_LOCAL_PORT_RANGE)";
    uint32_t low = 0;
    uint32_t high = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    const uint32_t windows = (high - low + 1) / TproxyConnector::windowPorts;
    std::vector<uint32_t> taken;
    for (uint16_t port : ports) {
        ASSERT_GE(port, low);
        taken.push_back((port - low) / TproxyConnector::windowPorts);
    }
    EXPECT_EQ(taken[1], (taken[0] + 1) % windows) << ports[0] << " " << ports[1];
    EXPECT_EQ(taken[2], (taken[1] + 1) % windows) << ports[1] << " " << ports[2];
}

// A connect no longer wanted when its turn comes is not made; the accounts
// take turns.
TEST_F(TproxyConnectorTest, AConnectNoLongerWantedIsNotMadeAndAccountsTakeTurns) {
    TproxyConnector connector(0x46520002, testLogger());
    Started started;
    std::mutex order;
    std::vector<int> accounts;
    auto noting = [&](int account) {
        return [&, account, done = started.completion()](int fd, int error) {
            {
                std::lock_guard lock(order);
                accounts.push_back(account);
            }
            done(fd, error);
        };
    };
    // Held up until all are posted: the first task waits for the gate.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool open = false;
    connector.connect(
        1, to,
        [&] {
            std::unique_lock lock(gateMutex);
            gateChanged.wait(lock, [&] { return open; });
            return true;
        },
        noting(1));
    connector.connect(1, to, [] { return false; }, noting(-1));
    connector.connect(1, to, {}, noting(1));
    connector.connect(1, to, {}, noting(1));
    connector.connect(2, to, {}, noting(2));
    {
        std::lock_guard lock(gateMutex);
        open = true;
    }
    gateChanged.notify_all();
    ASSERT_TRUE(started.waitFor(4));
    std::lock_guard lock(order);
    EXPECT_EQ(accounts, (std::vector<int>{1, 2, 1, 1}));
}

}  // namespace
}  // namespace ferrow::platform
