#include "dnsproxy/NWConnectionDNSResolver.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/CaptureLogSink.h"
#include "support/DnsTestClient.h"
#include "support/TestDnsServer.h"

namespace ferrow::dnsproxy {
namespace {

using namespace std::chrono_literals;
using test::TestDnsServer;
using Mode = TestDnsServer::Mode;

struct NWConnectionDNSResolverTest : ::testing::Test {
    std::shared_ptr<platform::CaptureLogSink> sink = std::make_shared<platform::CaptureLogSink>();
    platform::IoThreadPool pool{"test.io", 2};
    NWConnectionDNSResolver resolver{pool, platform::Logger("test", "NWConnDNS", {sink}),
                                     shared::LoggingLevel::verbose, 300ms};

    std::optional<std::vector<uint8_t>> resolve(const std::vector<uint8_t>& query,
                                                std::vector<platform::SocketAddress> servers, int* calls = nullptr) {
        std::promise<std::optional<std::vector<uint8_t>>> result;
        auto future = result.get_future();
        auto count = std::make_shared<std::atomic<int>>(0);
        resolver.resolve(query, std::move(servers), [&result, count](std::optional<std::vector<uint8_t>> answer) {
            if (count->fetch_add(1) == 0) result.set_value(std::move(answer));
        });
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        auto value = future.get();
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
        EXPECT_EQ(std::vector<uint8_t>(answer->end() - 4, answer->end()), (std::vector<uint8_t>{10, 0, 0, 2}));
        EXPECT_TRUE(sink->contains(c.logLine));
        EXPECT_EQ(first.received(), 1u);
    }
}

TEST_F(NWConnectionDNSResolverTest, NameErrorIsAnAnswer) {
    TestDnsServer server;
    auto answer = resolve(test::makeQuery("missing.example", 1), {at(server)});
    ASSERT_TRUE(answer);
    EXPECT_EQ(test::rcodeOf(*answer), 3);
}

TEST_F(NWConnectionDNSResolverTest, NothingWhenEveryServerFails) {
    TestDnsServer silent;
    silent.setMode(Mode::silent);
    uint16_t closedPort;
    {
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

    EXPECT_FALSE(resolve(test::makeQuery("a.example", 1), {}, &calls));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(sink->contains("No DNS servers provided"));
}

TEST_F(NWConnectionDNSResolverTest, LateAnswerOfATimedOutAttemptIsDropped) {
    TestDnsServer slow, fast;
    slow.addA("late.example", {10, 0, 0, 1}, 60);
    fast.addA("late.example", {10, 0, 0, 2}, 60);
    slow.setDelay(400ms);
    fast.setDelay(200ms);
    int calls = 0;
    auto answer = resolve(test::makeQuery("late.example", 1), {at(slow), at(fast)}, &calls);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->back(), 2);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace ferrow::dnsproxy
