#include "platform/DnsListener.h"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/CaptureLogSink.h"
#include "support/DnsTestClient.h"

namespace ferrow::platform {
namespace {

using namespace std::chrono_literals;

struct DnsListenerTest : ::testing::Test {
    IoThreadPool pool{"test.listener", 2};
    std::mutex mutex;
    std::vector<DnsListener::Reply> held;
    std::vector<DnsListener::Transport> transports;

    std::unique_ptr<DnsListener> listen(DnsListener::Handler handler, std::chrono::milliseconds idle = 5000ms) {
        auto listener = std::make_unique<DnsListener>(
            pool, std::vector<SocketAddress>{SocketAddress("127.0.0.1", 0)}, std::move(handler),
            DnsListener::Options{idle}, Logger("test", "listener", {std::make_shared<CaptureLogSink>()}));
        listener->start();
        return listener;
    }

    // Answers each message with itself reversed; "hold" messages wait for the test.
    DnsListener::Handler reverser() {
        return [this](std::vector<uint8_t> message, const DnsListener::Peer& peer, DnsListener::Reply reply) {
            std::lock_guard lock(mutex);
            transports.push_back(peer.transport);
            if (!message.empty() && message[0] == 'h') {
                held.push_back([reply, message](std::vector<uint8_t>) { reply(message); });
                return;
            }
            if (!message.empty() && message[0] == 'n') return reply({});
            std::reverse(message.begin(), message.end());
            reply(std::move(message));
        };
    }
};

TEST_F(DnsListenerTest, UdpDatagramsGetTheirReply) {
    auto listener = listen(reverser());
    auto port = listener->boundAddresses().at(0).port();
    test::UdpClient client(port);
    EXPECT_EQ(client.exchange({1, 2, 3}), (std::vector<uint8_t>{3, 2, 1}));
    EXPECT_FALSE(client.exchange({'n'}, 300ms)) << "an empty answer sends nothing";
    EXPECT_EQ(transports.front(), DnsListener::Transport::udp);
}

TEST_F(DnsListenerTest, TcpAnswersInTheOrderTheyAreReady) {
    auto listener = listen(reverser());
    test::TcpClient client(listener->boundAddresses().at(0).port());
    client.send({'h', 1});
    client.send({'h', 2});
    client.send({'a', 'b'});
    EXPECT_EQ(client.receive(), (std::vector<uint8_t>{'b', 'a'})) << "not held back by earlier queries";
    for (int i = 0; i < 100 && held.size() < 2; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(held.size(), 2u);
    held[1]({});
    held[0]({});
    EXPECT_EQ(client.receive(), (std::vector<uint8_t>{'h', 2}));
    EXPECT_EQ(client.receive(), (std::vector<uint8_t>{'h', 1}));
    EXPECT_EQ(transports.back(), DnsListener::Transport::tcp);
}

TEST_F(DnsListenerTest, TcpFramesMaySpanSeveralSegments) {
    auto listener = listen(reverser());
    test::TcpClient client(listener->boundAddresses().at(0).port());
    client.sendRaw({0});
    std::this_thread::sleep_for(20ms);
    client.sendRaw({3, 'x', 'y'});
    std::this_thread::sleep_for(20ms);
    client.sendRaw({'z', 0, 1, 'q'});
    EXPECT_EQ(client.receive(), (std::vector<uint8_t>{'z', 'y', 'x'}));
    EXPECT_EQ(client.receive(), (std::vector<uint8_t>{'q'}));
}

TEST_F(DnsListenerTest, IdleConnectionsCloseButNotWithQueriesInFlight) {
    auto listener = listen(reverser(), 200ms);
    test::TcpClient idle(listener->boundAddresses().at(0).port());
    EXPECT_TRUE(idle.closedByPeer(2s));

    test::TcpClient busy(listener->boundAddresses().at(0).port());
    busy.send({'h', 9});
    EXPECT_FALSE(busy.closedByPeer(500ms));
    for (int i = 0; i < 100 && held.empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(held.size(), 1u);
    held[0]({});
    EXPECT_EQ(busy.receive(), (std::vector<uint8_t>{'h', 9}));
    EXPECT_TRUE(busy.closedByPeer(2s));
}

TEST_F(DnsListenerTest, StopClosesSocketsAndConnections) {
    auto listener = listen(reverser());
    auto port = listener->boundAddresses().at(0).port();
    test::TcpClient client(port);
    listener->stop();
    EXPECT_TRUE(client.closedByPeer(2s));
    test::UdpClient udp(port);
    EXPECT_FALSE(udp.exchange({1, 2}, 200ms));
    EXPECT_TRUE(listener->boundAddresses().empty());
}

TEST_F(DnsListenerTest, BindFailureNamesTheAddress) {
    auto first = listen(reverser());
    auto taken = first->boundAddresses().at(0);
    DnsListener second(pool, {taken}, reverser(), {}, Logger("test", "listener", {std::make_shared<CaptureLogSink>()}));
    try {
        second.start();
        FAIL() << "bound twice";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find(taken.toString()), std::string::npos) << error.what();
    }
}

TEST(SocketAddressTest, ParsesAddressAndPortForms) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    std::vector<Case> cases = {{"127.0.0.1:53", "127.0.0.1:53"},
                               {"[::1]:5353", "[::1]:5353"},
                               {"[0:0::1]:1", "[::1]:1"},
                               {"10.1.2.3", "10.1.2.3:53"},
                               {"::1", "[::1]:53"},
                               {"127.0.0.1:0", std::nullopt},
                               {"127.0.0.1:65536", std::nullopt},
                               {"127.0.0.1:+5", std::nullopt},
                               {"[127.0.0.1]:53", std::nullopt},
                               {"localhost:53", std::nullopt},
                               {"[::1]53", std::nullopt},
                               {"", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = SocketAddress::parse(c.text, 53);
        EXPECT_EQ(parsed ? std::optional(parsed->toString()) : std::nullopt, c.expected);
    }
    EXPECT_TRUE(SocketAddress("127.8.9.1", 1).isLoopback());
    EXPECT_TRUE(SocketAddress("::1", 1).isLoopback());
    EXPECT_FALSE(SocketAddress("10.0.0.1", 1).isLoopback());
}

}  // namespace
}  // namespace ferrow::platform
