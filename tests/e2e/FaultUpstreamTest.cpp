// Upstreams that are slow, dead or lying, seen by a client of the proxy
// process: every forwarded query gets an answer by its deadline, the log
// stays short, and the breaker probes the upstream instead of sending it
// the clients' queries.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ProxyUnderTest.h"
#include "dnsproxy/TestSecureDnsServers.h"
#include "support/TestDnsServer.h"

namespace ferrow {
namespace {

using namespace std::chrono_literals;
using test::TestDnsServer;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t servfail = 2;

struct FaultUpstreamTest : ::testing::Test {
    test::TempDir dir;
    test::ProxyUnderTest proxy{dir};
    TestDnsServer system;  // the machine's server, from resolv.conf

    void SetUp() override { proxy.writeResolvConf("nameserver 127.0.0.1:" + std::to_string(system.port()) + "\n"); }

    void TearDown() override {
        if (HasFailure()) std::cerr << proxy.log();
    }

    // No fall-backs beyond the given servers, so nothing leaves the machine.
    void startWith(nlohmann::json config) {
        config["fallbackServers"] = nlohmann::json::array();
        config["fallbackDoHURLs"] = nlohmann::json::array();
        std::ofstream(dir / "provider.json") << config.dump();
        proxy.start(dir / "provider.json");
    }

    static void addNames(TestDnsServer& server, const std::vector<Bytes>& queries, std::array<uint8_t, 4> address) {
        for (const auto& query : queries) {
            std::string name;
            for (size_t at = 12; at < query.size() && query[at] != 0; at += query[at] + 1) {
                name += (name.empty() ? "" : ".") + std::string(query.begin() + long(at) + 1,
                                                                query.begin() + long(at) + 1 + query[at]);
            }
            server.addA(name, address, 60);
        }
    }
};

TEST_F(FaultUpstreamTest, SlowSystemServerAnswersEveryQueryWithoutQueueingBehindIt) {
    // The default deadline (5 s) and the default path: the system's servers.
    startWith(nlohmann::json::object());
    auto queries = test::distinctQueries("slow", 200);
    addNames(system, queries, {192, 0, 2, 20});
    system.setDelay(1500ms);

    auto answers = proxy.askAll(queries, 20s);
    size_t answered = 0;
    for (const auto& answer : answers) {
        if (answer && test::rcodeOf(*answer) == 0 && test::lastAddress(*answer) == Bytes{192, 0, 2, 20}) ++answered;
    }
    EXPECT_EQ(answered, queries.size());
}

TEST_F(FaultUpstreamTest, DeadOrLyingServerGetsServerFailureAtTheDeadline) {
    startWith({{"queryTimeout", 1}});
    const std::vector<std::pair<const char*, TestDnsServer::Mode>> modes = {
        {"silent", TestDnsServer::Mode::silent},
        {"another identifier", TestDnsServer::Mode::wrongId},
        {"another question", TestDnsServer::Mode::wrongQuestion},
        {"garbage", TestDnsServer::Mode::garbage},
    };
    for (size_t i = 0; i < modes.size(); ++i) {
        SCOPED_TRACE(modes[i].first);
        system.setMode(modes[i].second);
        auto queries = test::distinctQueries("dead" + std::to_string(i) + "-", 20);
        addNames(system, queries, {192, 0, 2, 30});
        // The deadline is 1 s; the resolver library alone would wait 9 s.
        for (const auto& answer : proxy.askAll(queries, 8s)) {
            ASSERT_TRUE(answer);
            EXPECT_EQ(test::rcodeOf(*answer), servfail);
        }
    }
    // The same server answering again is used again.
    system.setMode(TestDnsServer::Mode::answer);
    system.addA("back.example", {192, 0, 2, 31}, 60);
    const auto limit = std::chrono::steady_clock::now() + 30s;
    std::optional<Bytes> answer;
    while (std::chrono::steady_clock::now() < limit) {
        answer = proxy.ask("back.example", 5s);
        if (answer && test::rcodeOf(*answer) == 0) break;
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(test::lastAddress(*answer), (Bytes{192, 0, 2, 31}));
}

TEST_F(FaultUpstreamTest, LogStaysShortWhileTheUpstreamIsDown) {
    proxy.writeSharedConfig(0);  // the default level: warnings and errors
    startWith({{"queryTimeout", 1}});
    const auto before = proxy.log();
    const auto extensionLog = dir / "tolvane-extension.log";
    const auto extensionBefore = test::readText(extensionLog);
    system.setMode(TestDnsServer::Mode::silent);

    size_t failures = 0;
    for (int round = 0; round < 3; ++round) {
        auto answers = proxy.askAll(test::distinctQueries("down" + std::to_string(round) + "-", 100), 15s);
        for (const auto& answer : answers) failures += answer && test::rcodeOf(*answer) == servfail;
    }
    EXPECT_EQ(failures, 300u);

    auto linesAfter = [](const std::string& text, size_t from) {
        return size_t(std::count(text.begin() + long(std::min(from, text.size())), text.end(), '\n'));
    };
    const auto added = linesAfter(proxy.log(), before.size());
    EXPECT_GT(added, 0u) << "the outage is logged";
    EXPECT_LE(added, 30u) << proxy.log().substr(before.size());
    EXPECT_LE(linesAfter(test::readText(extensionLog), extensionBefore.size()), 30u);
}

TEST_F(FaultUpstreamTest, OpenBreakerProbesTheUpstreamAndReturnsOnceItAnswers) {
    TestDnsServer primary;
    startWith({{"servers", {"127.0.0.1:" + std::to_string(primary.port())}}, {"queryTimeout", 1}});
    primary.setMode(TestDnsServer::Mode::silent);

    // Five failures open the breaker.
    for (const auto& answer : proxy.askAll(test::distinctQueries("open", 5), 15s)) {
        ASSERT_TRUE(answer);
        EXPECT_EQ(test::rcodeOf(*answer), servfail);
    }
    const size_t atOpening = primary.received();

    // While open, the clients' queries go elsewhere; the upstream gets probes only.
    const auto openFrom = std::chrono::steady_clock::now();
    std::vector<std::string> asked;
    while (std::chrono::steady_clock::now() - openFrom < 3s) {
        asked.push_back("bypass" + std::to_string(asked.size()) + ".example");
        primary.addA(asked.back(), {192, 0, 2, 1}, 60);
        ASSERT_TRUE(proxy.ask(asked.back(), 10s));
    }
    const auto openFor = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - openFrom);
    for (const auto& name : asked) EXPECT_EQ(primary.receivedFor(name), 0u) << name;
    EXPECT_GE(primary.received() - atOpening, 1u) << "probed";
    EXPECT_LE(primary.received() - atOpening, size_t(openFor.count()) + 2) << "one probe per second at most";

    // The upstream recovers: a probe notices, and its answers are used again.
    primary.setMode(TestDnsServer::Mode::answer);
    const auto recovering = std::chrono::steady_clock::now();
    bool back = false;
    for (int i = 0; !back && std::chrono::steady_clock::now() - recovering < 20s; ++i) {
        const std::string name = "recovered" + std::to_string(i) + ".example";
        primary.addA(name, {192, 0, 2, 2}, 60);
        auto answer = proxy.ask(name, 5s);
        back = answer && test::lastAddress(*answer) == Bytes{192, 0, 2, 2};
        if (!back) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(back) << "the upstream is used again within seconds of answering";
    EXPECT_NE(proxy.log().find("CLOSED - the upstream answered a probe"), std::string::npos);
}

// SIGTERM while a forwarded query waits for a slow upstream: a DoH exchange,
// or a call of the resolver library (the default path's first step). The
// upstreams complete what is under way as they stop; the proxy must stop
// cleanly (the sanitizers end it with an error at any use of freed memory).
TEST_F(FaultUpstreamTest, StopWhileAQueryWaitsForASlowUpstreamIsClean) {
    tools::TestCertificateAuthority ca;
    std::ofstream(dir / "ca.pem") << ca.certificatePem();
    test::TestDohServer doh(ca, {"localhost"}, {"127.0.0.1"});
    doh.setMode(test::SecureServerMode::silent);
    doh.start();
    system.setDelay(2000ms);
    system.addA("slow.example", {192, 0, 2, 40}, 60);

    struct Case {
        const char* name;
        nlohmann::json config;
        std::function<size_t()> received;
    };
    const Case cases[] = {
        {"a DoH exchange", {{"protocol", "doh"}, {"dohURL", doh.url()}, {"caFile", (dir / "ca.pem").string()}},
         [&] { return doh.queries(); }},
        {"the resolver library", nlohmann::json::object(), [&] { return system.received(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWith(c.config);
        const size_t before = c.received();
        test::UdpClient client(proxy.port());
        client.send(test::makeQuery("slow.example", 1, 0x2222));
        // Bounded for a loaded machine, where a TLS exchange under the sanitizers takes seconds.
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (c.received() == before && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
        ASSERT_GT(c.received(), before) << "the query reached the upstream";
        EXPECT_EQ(proxy.stop(), 0);
    }
}

}  // namespace
}  // namespace ferrow
