/*
 * Exercises the resolver over real UDP sockets on the loopback address, checking which server's
 * answer is returned, what is logged, and that the callback runs exactly once. The fixture turns
 * the callback into a blocking call with a promise and counts invocations. Most tests use
 * TestDnsServer, whose mode selects the misbehaviour; the late-answer test uses HandServer,
 * because it has to decide itself when each reply is sent.
 */
#include "dnsproxy/NWConnectionDNSResolver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "platform/CaptureLogSink.h"
#include "DnsMessageBuilder.h"
#include "support/DnsTestClient.h"
#include "support/TestDnsServer.h"

namespace ferrow::dnsproxy {
namespace {

using namespace std::chrono_literals;
using test::TestDnsServer;
using Mode = TestDnsServer::Mode;

struct NWConnectionDNSResolverTest : ::testing::Test {
    std::shared_ptr<platform::CaptureLogSink> sink = std::make_shared<platform::CaptureLogSink>();
    // Declared before the resolver, which is built from it, and so destroyed after it.
    platform::IoThreadPool pool{"test.io", 2};
    // The last argument is the time limit per server, short so that silent servers do not slow the
    // tests.
    NWConnectionDNSResolver resolver{pool, platform::Logger("test", "NWConnDNS", {sink}),
                                     shared::LoggingLevel::verbose, 300ms};

    std::optional<std::vector<uint8_t>> resolve(const std::vector<uint8_t>& query,
                                                std::vector<platform::SocketAddress> servers, int* calls = nullptr) {
        std::promise<std::optional<std::vector<uint8_t>>> result;
        auto future = result.get_future();
        // Shared with the callback, so that a late extra call still finds a live counter after
        // this method has returned.
        auto count = std::make_shared<std::atomic<int>>(0);
        resolver.resolve(query, std::move(servers), [&result, count](std::optional<std::vector<uint8_t>> answer) {
            // Only the first call touches the promise, which lives on this stack frame and would
            // throw if set twice. Further calls are just counted.
            if (count->fetch_add(1) == 0) result.set_value(std::move(answer));
        });
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        auto value = future.get();
        // Leaves time for a wrongful second call before the count is read.
        std::this_thread::sleep_for(50ms);
        if (calls) *calls = count->load();
        return value;
    }

    static platform::SocketAddress at(const TestDnsServer& server) {
        return platform::SocketAddress("127.0.0.1", server.port());
    }
};

TEST_F(NWConnectionDNSResolverTest, FailsOverUntilAServerAnswersTheQuery) {
    struct Case {
        const char* label;
        Mode firstMode;
        const char* logLine;
    };
    // The log prints whole seconds, so the 300 ms limit appears as 0s.
    std::vector<Case> cases = {{"silent", Mode::silent, "Timeout after 0s for server"},
                               {"wrong id", Mode::wrongId, "Transaction ID mismatch from"},
                               {"wrong question", Mode::wrongQuestion, "does not match the query"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        sink->clear();
        TestDnsServer first, second;
        first.addA("www.example.com", {10, 0, 0, 1}, 60);
        second.addA("www.example.com", {10, 0, 0, 2}, 60);
        first.setMode(c.firstMode);
        auto query = test::makeQuery("www.example.com", 1, 0x5151);
        int calls = 0;
        auto answer = resolve(query, {at(first), at(second)}, &calls);
        ASSERT_TRUE(answer);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ((*answer)[0], 0x51);
        // The two servers give different addresses, so the last four bytes, the data of the A
        // record, show that the second one's answer was returned.
        EXPECT_EQ(std::vector<uint8_t>(answer->end() - 4, answer->end()), (std::vector<uint8_t>{10, 0, 0, 2}));
        EXPECT_TRUE(sink->contains(c.logLine));
        // The failed server was asked once, without a retry.
        EXPECT_EQ(first.received(), 1u);
    }
}

TEST_F(NWConnectionDNSResolverTest, NameErrorIsAnAnswer) {
    TestDnsServer server;
    auto answer = resolve(test::makeQuery("missing.example", 1), {at(server)});
    ASSERT_TRUE(answer);
    // Response code 3 says that the name does not exist. It reaches the caller as a response
    // instead of counting as a server failure.
    EXPECT_EQ(test::rcodeOf(*answer), 3);
}

TEST_F(NWConnectionDNSResolverTest, NothingWhenEveryServerFails) {
    TestDnsServer silent;
    silent.setMode(Mode::silent);
    uint16_t closedPort;
    {
        // Borrows a port number and closes it again at the end of the block. Sending there on
        // loopback makes the receive fail at once, a different path from the silent server's
        // timeout.
        TestDnsServer gone;
        closedPort = gone.port();
    }
    int calls = 0;
    auto answer = resolve(test::makeQuery("a.example", 1),
                          {at(silent), platform::SocketAddress("127.0.0.1", closedPort)}, &calls);
    EXPECT_FALSE(answer);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(sink->contains("Receive failed from 127.0.0.1:" + std::to_string(closedPort)));
    EXPECT_TRUE(sink->contains("All 2 servers failed"));

    // An empty server list must still invoke the callback, once and without an answer, or the
    // caller would wait for ever.
    EXPECT_FALSE(resolve(test::makeQuery("a.example", 1), {}, &calls));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(sink->contains("No DNS servers provided"));
}

// A server the test answers for by hand: it takes one query and sends what it is given back.
class HandServer {
public:
    HandServer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        timeval limit{30, 0};
        // The port in the address is 0, so the system picks a free one and getsockname reads it
        // back. The receive timeout bounds takeQuery.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
            throw std::runtime_error("cannot open a UDP socket");
        }
        port_ = ntohs(address.sin_port);
    }
    ~HandServer() { ::close(fd_); }
    HandServer(const HandServer&) = delete;
    HandServer& operator=(const HandServer&) = delete;

    platform::SocketAddress address() const { return platform::SocketAddress("127.0.0.1", port_); }
    // The next query (within 30 s); empty when none came.
    std::vector<uint8_t> takeQuery() {
        std::vector<uint8_t> query(4096);
        socklen_t length = sizeof from_;
        // Also records the sender in from_, which is where answer sends its reply, so takeQuery
        // must come first.
        const ssize_t size = ::recvfrom(fd_, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&from_), &length);
        // A timeout returns -1, which becomes an empty vector.
        query.resize(size > 0 ? static_cast<size_t>(size) : 0);
        return query;
    }
    // The answer to `query` with one A record `address`, to where the query came from.
    void answer(const std::vector<uint8_t>& query, std::vector<uint8_t> address) {
        auto bytes = test::DnsMessageBuilder::responseTo(query).answer(test::pointerTo12, 1, 60, address).bytes;
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&from_), sizeof from_);
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    sockaddr_in from_{};
};

// The first server answers only after the resolver has given up on it and
// asked the second one: that late answer is dropped, and the second
// server's is the one answer.
TEST_F(NWConnectionDNSResolverTest, LateAnswerOfATimedOutAttemptIsDropped) {
    // A wide limit per server: the second server must answer within it however loaded the machine is.
    NWConnectionDNSResolver patient{pool, platform::Logger("test", "NWConnDNS", {sink}), shared::LoggingLevel::verbose,
                                    2000ms};
    HandServer slow, fast;
    std::promise<std::optional<std::vector<uint8_t>>> result;
    auto future = result.get_future();
    auto calls = std::make_shared<std::atomic<int>>(0);
    patient.resolve(test::makeQuery("late.example", 1), {slow.address(), fast.address()},
                    [&result, calls](std::optional<std::vector<uint8_t>> answer) {
                        if (calls->fetch_add(1) == 0) result.set_value(std::move(answer));
                    });
    const auto first = slow.takeQuery();
    ASSERT_FALSE(first.empty());
    const auto second = fast.takeQuery();  // the first attempt has timed out
    ASSERT_FALSE(second.empty());
    // The late reply goes out first. A resolver that still accepted it would finish with the
    // address ending in 1, while the check below expects 2.
    slow.answer(first, {10, 0, 0, 1});
    fast.answer(second, {10, 0, 0, 2});
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    auto answer = future.get();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->back(), 2);
    std::this_thread::sleep_for(100ms);  // room for a second call, which must not come
    EXPECT_EQ(calls->load(), 1);
}

}  // namespace
}  // namespace ferrow::dnsproxy
