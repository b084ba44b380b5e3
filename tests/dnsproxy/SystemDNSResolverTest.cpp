// The system resolver's server list, network classes and fall-back chain,
// with loopback servers standing in for the machine's DNS servers.

#include "dnsproxy/SystemDNSResolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>

#include "ScriptedUpstream.h"
#include "TestSecureDnsServers.h"
#include "dnsproxy/DNSMessage.h"
#include "platform/CaptureLogSink.h"
#include "support/TempDir.h"
#include "support/TestDnsServer.h"

namespace ferrow::dnsproxy {
namespace {

using Answer = std::optional<std::vector<uint8_t>>;

struct SystemDNSResolverTest : ::testing::Test {
    SystemDNSResolverTest() {
        own.addA("a.example", {192, 0, 2, 66}, 60);
        upstream.addA("a.example", {192, 0, 2, 1}, 60);
        std::ofstream(dir / "ca.pem") << ca.certificatePem();
    }

    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is complete before a resolver reads it.
    void writeResolvConf(const std::string& text, const std::string& name = "resolv.conf") {
        std::ofstream(dir / name) << text;
    }

    // Both fall-back lists start empty, so a chain that runs out of listed servers yields no
    // answer unless a test adds a fall-back.
    SystemDNSResolver::Options options() {
        SystemDNSResolver::Options o;
        o.resolvConfPath = dir / "resolv.conf";
        o.stubResolvConfPath = dir / "stub-resolv.conf";
        o.excluded = {platform::SocketAddress("127.0.0.1", own.port())};
        o.serverPort = own.port();
        o.fallbackServers = {};
        o.fallbackDoHURLs = {};
        o.tls.extraCAFile = dir / "ca.pem";
        // The tests report path changes themselves by calling handlePathChange.
        o.monitorPath = false;
        return o;
    }

    std::unique_ptr<SystemDNSResolver> make(SystemDNSResolver::Options o,
                                            platform::LogLevel level = platform::LogLevel::debug) {
        platform::Logger logger("test", "SystemDNS", {capture});
        logger.setMinimumLevel(level);
        return std::make_unique<SystemDNSResolver>(std::move(o), udp, logger);
    }

    // The callback refers to a promise on this stack frame, so the function must not return before
    // the callback has run. future.get() ensures that, but it has no time limit: a resolver that
    // never calls back hangs the test.
    static Answer wait(SystemDNSResolver& resolver, const std::vector<uint8_t>& query) {
        std::promise<Answer> promise;
        auto future = promise.get_future();
        resolver.resolve(query, [&promise](Answer answer) { promise.set_value(std::move(answer)); });
        return future.get();
    }

    // Takes the last four bytes of the message, which are the address only when an A record ends
    // it. A missing or too short answer gives an empty vector, which compares unequal to any
    // expected address.
    static std::vector<uint8_t> addressOf(const Answer& answer) {
        if (!answer || answer->size() < 4) return {};
        return {answer->end() - 4, answer->end()};
    }

    testsupport::TempDir dir;
    tools::TestCertificateAuthority ca;
    test::TestDnsServer own{0, "127.0.0.1"};              // the proxy itself
    test::TestDnsServer upstream{own.port(), "127.0.0.2"};  // the machine's real server
    std::shared_ptr<platform::CaptureLogSink> capture = std::make_shared<platform::CaptureLogSink>();
    // udp is built on this pool, so the pool is declared before it and destroyed after it.
    platform::IoThreadPool pool{"test.io", 2};
    NWConnectionDNSResolver udp{pool, platform::Logger("test", "NWConnDNS"), shared::LoggingLevel::minimal,
                                std::chrono::milliseconds(1000)};
};

TEST_F(SystemDNSResolverTest, NeverQueriesTheProxysOwnAddress) {
    writeResolvConf("nameserver 127.0.0.1\nnameserver 127.0.0.2\n");
    auto resolver = make(options());
    EXPECT_EQ(resolver->dnsServers(), (std::vector{platform::SocketAddress("127.0.0.2", own.port())}));
    auto query = test::makeQuery("a.example", 1);
    auto answer = wait(*resolver, query);
    ASSERT_TRUE(answer);
    EXPECT_EQ(addressOf(answer), (std::vector<uint8_t>{192, 0, 2, 1}));
    EXPECT_EQ(own.received(), 0u);

    // Only the proxy listed, no fall-backs: nothing, and still no query to the proxy.
    writeResolvConf("nameserver 127.0.0.1\n");
    // The resolver already exists, so the new file contents only count after an explicit refresh.
    resolver->refreshDNSServers();
    EXPECT_TRUE(resolver->dnsServers().empty());
    EXPECT_FALSE(wait(*resolver, query));
    EXPECT_EQ(own.received(), 0u);
}

TEST_F(SystemDNSResolverTest, ServerListSources) {
    struct Case {
        const char* name;
        std::string resolvConf, stub;
        std::vector<std::string> fallbacks;
        std::vector<std::string> expected;
    } cases[] = {
        {"IPv6 servers are kept", "nameserver 127.0.0.2\nnameserver ::1\nnameserver fe80::1%eth0\n", "", {},
         {"127.0.0.2", "::1", "fe80::1"}},
        {"local stub only: its upstream list", "nameserver 127.0.0.53\noptions edns0\n",
         "nameserver 127.0.0.2\nnameserver ::1\n", {}, {"127.0.0.2", "::1"}},
        {"local stub without its list: fall-backs", "nameserver 127.0.0.53\n", "", {"192.0.2.53"}, {"192.0.2.53"}},
        {"nothing usable: fall-backs", "search example\nnameserver bogus\n", "", {"192.0.2.53", "198.51.100.53"},
         {"192.0.2.53", "198.51.100.53"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have left this file behind. Removing it makes an empty stub field
        // mean "no such file" rather than an empty one.
        std::filesystem::remove(dir / "stub-resolv.conf");
        writeResolvConf(c.resolvConf);
        if (!c.stub.empty()) writeResolvConf(c.stub, "stub-resolv.conf");
        auto o = options();
        o.fallbackServers = c.fallbacks;
        auto resolver = make(o);
        std::vector<std::string> got;
        for (const auto& server : resolver->dnsServers()) got.push_back(server.address());
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(SystemDNSResolverTest, PathChangesSetTheNetworkClassAndCallTheHandler) {
    std::atomic<int> calls{0};
    writeResolvConf("nameserver 127.0.0.2\n");
    auto resolver = make(options());
    resolver->setOnNetworkChange([&calls] { ++calls; });
    struct Step {
        std::string resolvConf;
        std::vector<std::string> interfaces;
        bool vpn, enterprise;
        const char* line;
    } steps[] = {
        {"nameserver 10.0.0.53\n", {"eth0"}, false, true, "enterprise/school LAN, not VPN"},
        {"nameserver 10.0.0.53\n", {"eth0", "ppp0"}, true, false, "[VPN-DETECTED] VPN tunnel active (interface: ppp0)"},
        {"nameserver 10.0.0.53\n", {"eth0"}, false, true, "[VPN-DETECTED] VPN tunnel disconnected"},
        {"nameserver 127.0.0.2\n", {"eth0"}, false, false, "[PATH-CHANGE] Left enterprise LAN"},
        {"nameserver 127.0.0.2\n", {"eth0"}, false, false, "[PATH-CHANGE] Network changed - interfaces: eth0"},
    };
    int expectedCalls = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        // Without this, a line logged by an earlier step could satisfy the check below.
        capture->clear();
        writeResolvConf(step.resolvConf);
        resolver->handlePathChange(step.interfaces);
        // The count is read as soon as handlePathChange returns, so the handler must have run by
        // then, exactly once per step.
        EXPECT_EQ(calls.load(), ++expectedCalls);
        EXPECT_EQ(resolver->isVPNActive(), step.vpn);
        EXPECT_EQ(resolver->isEnterpriseLAN(), step.enterprise);
        EXPECT_TRUE(capture->contains(step.line));
    }
}

TEST_F(SystemDNSResolverTest, NetworkClassTransitionsAreLoggedAtEveryLevel) {
    writeResolvConf("nameserver 127.0.0.2\n");
    // The gate of the minimal level and stricter: only errors pass.
    auto resolver = make(options(), platform::LogLevel::error);
    struct Step {
        std::string resolvConf;
        std::vector<std::string> interfaces;
        const char* line;
    } steps[] = {
        {"nameserver 10.0.0.53\n", {"eth0"}, "[PATH-CHANGE] Private DNS (10.0.0.53) — enterprise/school LAN, not VPN"},
        {"nameserver 10.0.0.53\n", {"eth0", "ppp0"}, "[VPN-DETECTED] VPN tunnel active (interface: ppp0)"},
        {"nameserver 10.0.0.53\n", {"eth0"}, "[VPN-DETECTED] VPN tunnel disconnected"},
        {"nameserver 127.0.0.2\n", {"eth0"}, "[PATH-CHANGE] Left enterprise LAN"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        capture->clear();
        writeResolvConf(step.resolvConf);
        resolver->handlePathChange(step.interfaces);
        // The level is compared too: these lines are notices and must get through although the
        // logger's minimum is error.
        EXPECT_TRUE(capture->contains(platform::LogLevel::notice, step.line));
    }
    capture->clear();
    // Same interfaces and same server as the last step. At debug level such a repeat logs "Network
    // changed"; here it must leave no message.
    resolver->handlePathChange({"eth0"});
    EXPECT_TRUE(capture->messages().empty()) << "no transition, nothing at this level";
}

TEST_F(SystemDNSResolverTest, LibraryStepSendsRandomIdentifiersAndIgnoresForgedAnswers) {
    const uint16_t clientId = 0x6161;
    // Before the real answer: one with the client's identifier and a poisoned
    // address, one with the identifier sent but another name.
    test::ScriptedUpstream server(
        [clientId](const std::vector<uint8_t>& query) {
            using S = test::ScriptedUpstream;
            // If the resolver happens to send 0x6161 itself, the forged identifier becomes 0x6160,
            // so this datagram never carries the identifier of the query.
            uint16_t guess = S::idOf(query) == clientId ? clientId ^ 1 : clientId;
            auto otherName = S::answer(query, {{203, 0, 113, 66}});
            // The header takes bytes 0 to 11 and byte 12 is the length of the first label, so byte
            // 13 is its first letter. Flipping the lowest bit turns "lib0" into "mib0" while the
            // identifier stays right.
            otherName[13] ^= 0x01;
            return std::vector<S::Datagram>{{S::withId(S::answer(query, {{203, 0, 113, 66}}), guess)},
                                            {otherName},
                                            {S::answer(query, {{192, 0, 2, 1}})}};
        },
        "127.0.0.4");
    writeResolvConf("nameserver 127.0.0.4\n");
    auto o = options();
    // This server listens on its own port, not on the one that own and upstream share.
    o.serverPort = server.port();
    auto resolver = make(o);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto query = test::makeQuery("lib" + std::to_string(i) + ".example", 1, clientId);
        std::promise<Answer> promise;
        // Calls the library step directly instead of resolve(), so no later step of the chain can
        // supply the answer.
        resolver->resolveViaSystemLibrary(query, [&promise](Answer answer) { promise.set_value(std::move(answer)); });
        auto answer = promise.get_future().get();
        ASSERT_TRUE(answer);
        // The query went out under another identifier, so the client's has to be put back into the
        // answer.
        EXPECT_EQ(test::ScriptedUpstream::idOf(*answer), clientId);
        EXPECT_EQ(addressOf(answer), (std::vector<uint8_t>{192, 0, 2, 1}));
        EXPECT_TRUE(DNSMessage::answersQuery(query, *answer));
    }
    int clientIdsSeen = 0;
    for (const auto& query : server.queries()) clientIdsSeen += test::ScriptedUpstream::idOf(query) == clientId;
    // One datagram per lookup: a forged answer must be skipped while waiting, not cause the query
    // to be sent again.
    EXPECT_EQ(server.received(), 4u);
    EXPECT_LE(clientIdsSeen, 1) << "random 16-bit identifiers, at most a chance match";
}

TEST_F(SystemDNSResolverTest, ChainEndsAtTheDoHFallbackAndChecksItsAnswer) {
    test::TestDohServer doh(ca, {"localhost"}, {"127.0.0.1"});
    doh.start();
    // A server that refuses (nothing listens on 127.0.0.3) fails both the
    // library step and the UDP step quickly.
    writeResolvConf("nameserver 127.0.0.3\n");
    auto o = options();
    o.fallbackDoHURLs = {doh.url()};
    auto resolver = make(o);
    auto query = test::makeQuery("a.example", 1);
    auto answer = wait(*resolver, query);
    EXPECT_EQ(addressOf(answer), (std::vector<uint8_t>{192, 0, 2, 7}));
    EXPECT_TRUE(capture->contains("[RESOLVE] System resolver failed, trying NWConnection fallback"));
    EXPECT_TRUE(capture->contains("[RESOLVE] NWConnection also failed, trying DoH last resort"));

    // An empty 200 body is no answer.
    doh.setMode(test::SecureServerMode::emptyBody);
    // No step is left after DoH, so the caller gets an empty optional.
    EXPECT_FALSE(wait(*resolver, query));

    // On a VPN the DoH fall-back is the only path; the listed server is not asked.
    doh.setMode(test::SecureServerMode::answer);
    writeResolvConf("nameserver 127.0.0.2\n");
    // ipsec0 marks the VPN. The listed server is now upstream, which would answer if asked, so its
    // count of zero below shows that it was passed over.
    resolver->handlePathChange({"eth0", "ipsec0"});
    answer = wait(*resolver, query);
    EXPECT_EQ(addressOf(answer), (std::vector<uint8_t>{192, 0, 2, 7}));
    EXPECT_EQ(upstream.received(), 0u);
}

}  // namespace
}  // namespace ferrow::dnsproxy
