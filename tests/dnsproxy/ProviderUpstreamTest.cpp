// The provider in-process with DoH, DoT and plain upstreams on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "TestSecureDnsServers.h"
#include "dnsproxy/DNSProxyProvider.h"
#include "dnsproxy/DNSResponseCache.h"
#include "dnsproxy/NullQueryRecorder.h"
#include "filter/BlocklistFilter.h"
#include "platform/CaptureLogSink.h"
#include "shared/DNSIPMapWriter.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/SharedConfig.h"
#include "support/TempDir.h"
#include "support/TestDnsServer.h"

namespace ferrow::dnsproxy {
namespace {

using test::SecureServerMode;

// Runs a real provider against a plain DNS server on loopback. A test first starts its secure
// server, if it has one, because the URL or port goes into the values for start(); then it calls
// start() and sends queries with ask().
struct ProviderUpstreamTest : ::testing::Test {
    ProviderUpstreamTest() {
        plain.addA("a.example", {192, 0, 2, 1}, 60);
        std::filesystem::create_directories(dir / "support");
        std::filesystem::create_directories(dir / "run");
        std::ofstream(dir / "ca.pem") << ca.certificatePem();
        std::ofstream(dir / "resolv.conf") << "nameserver 127.0.0.254\n";
    }

    // Takes the values by copy and overwrites servers, caFile and fallbackDoHURLs, so a test
    // cannot set those three itself. The empty fallback list leaves the plain server as the
    // upstream that the tests expect after a secure failure.
    void start(nlohmann::json values, shared::LoggingLevel level = shared::LoggingLevel::verbose) {
        values["servers"] = {"127.0.0.1:" + std::to_string(plain.port())};
        values["caFile"] = (dir / "ca.pem").string();
        values["fallbackDoHURLs"] = nlohmann::json::array();
        DNSProxyProvider::Options options;
        // Port 0 lets the system pick a free port; the real one is read back once startProxy() has
        // bound it.
        options.listenAddresses = {platform::SocketAddress("127.0.0.1", 0)};
        options.resolvConfPath = dir / "resolv.conf";
        options.configuration = ProviderConfiguration::fromJson(values, log);
        options.hasConfiguration = true;
        options.threads = 2;
        options.monitorPath = false;
        // Null unless the test created mapWriter before calling start().
        options.dnsIPMapWriter = mapWriter.get();
        // Each object built from here on is handed the earlier ones, so the order of construction
        // matters: notifications, shared configuration, filter, provider.
        notifications = std::make_unique<shared::DarwinNotificationCenter>(dir / "run", log);
        sharedConfig = std::make_shared<shared::SharedConfig>(dir / "support", log, notifications.get());
        // Set before the provider exists, so that its startup already runs at the requested level.
        sharedConfig->update([level](shared::SharedConfig::Config& config) { config.loggingLevel = level; });
        filter = std::make_unique<filter::BlocklistFilter>(dir / "support", sharedConfig);
        provider = std::make_unique<DNSProxyProvider>(options, log, *sharedConfig, *notifications, *filter, recorder);
        provider->startProxy();
        port = provider->listenAddresses().at(0).port();
    }

    // Returns the last four bytes of the reply, which are the address when an A record ends the
    // message. An empty result means no reply in time or one under four bytes. An error reply also
    // yields its last four bytes, so compare the result with a known address.
    std::vector<uint8_t> ask(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        test::UdpClient client(port);
        auto answer = client.exchange(test::makeQuery(name, 1), timeout);
        if (!answer || answer->size() < 4) return {};
        return {answer->end() - 4, answer->end()};
    }

    ~ProviderUpstreamTest() override {
        // Stops the proxy while all the members it uses still exist. The pointer is null when a
        // test ends before start() has built the provider.
        if (provider) provider->stopProxy(0);
    }

    testsupport::TempDir dir;
    tools::TestCertificateAuthority ca;
    test::TestDnsServer plain;
    std::shared_ptr<platform::CaptureLogSink> capture = std::make_shared<platform::CaptureLogSink>();
    platform::Logger log{"test", "PROXY", {capture}};
    std::unique_ptr<shared::DarwinNotificationCenter> notifications;
    std::shared_ptr<shared::SharedConfig> sharedConfig;
    std::unique_ptr<filter::BlocklistFilter> filter;
    NullQueryRecorder recorder;
    std::unique_ptr<shared::DNSIPMapWriter> mapWriter;
    // Declared after the objects it was built from: members are destroyed in reverse order, so the
    // provider goes before them.
    std::unique_ptr<DNSProxyProvider> provider;
    uint16_t port = 0;
};

const std::vector<uint8_t> viaSecure{192, 0, 2, 7};
const std::vector<uint8_t> viaPlain{192, 0, 2, 1};

TEST_F(ProviderUpstreamTest, DoHAnswersAndFailuresFallBackToTheSystemPath) {
    test::TestDohServer doh(ca, {"localhost"}, {"127.0.0.1"});
    doh.start();
    start({{"protocol", "doh"}, {"dohURL", doh.url()}});
    EXPECT_TRUE(capture->contains(platform::LogLevel::info, "Configured DoH resolver: " + doh.url()));
    EXPECT_EQ(ask("a.example"), viaSecure);
    EXPECT_EQ(doh.queries(), 1u);
    EXPECT_EQ(plain.received(), 0u);

    doh.setMode(SecureServerMode::emptyBody);
    provider->dnsCache().clear();
    EXPECT_EQ(ask("a.example"), viaPlain);
    EXPECT_EQ(plain.received(), 1u);
}

TEST_F(ProviderUpstreamTest, SecureFallbackIsLoggedOncePerTransitionAtEveryLevel) {
    test::TestDohServer doh(ca, {"localhost"}, {"127.0.0.1"});
    doh.setMode(SecureServerMode::status500);
    doh.start();
    start({{"protocol", "doh"}, {"dohURL", doh.url()}}, shared::LoggingLevel::minimal);
    // Counts over everything captured so far. The sink is not cleared between steps, so the
    // numbers in the step table are running totals.
    auto warnings = [this](const std::string& text) {
        size_t count = 0;
        for (const auto& record : capture->records()) {
            if (record.level == platform::LogLevel::warning && record.message.find(text) != std::string::npos) ++count;
        }
        return count;
    };
    // An empty cache makes each query go to an upstream, so each one can meet the failure or the
    // recovery.
    auto askFresh = [this] {
        provider->dnsCache().clear();
        return ask("a.example");
    };
    // Line counts are totals after the step: three failures give 1 and 0, two good answers make it
    // 1 and 1, and failing again makes it 2 and 1. Logging per query would already give 3 in the
    // first step.
    struct Step {
        const char* label;
        SecureServerMode mode;
        int queries;
        std::vector<uint8_t> answer;
        size_t fallbackLines, recoveryLines;
    } steps[] = {
        {"failing: one line for three queries", SecureServerMode::status500, 3, viaPlain, 1, 0},
        {"answering again: one line", SecureServerMode::answer, 2, viaSecure, 1, 1},
        {"failing again: logged again", SecureServerMode::status500, 2, viaPlain, 2, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        doh.setMode(step.mode);
        for (int i = 0; i < step.queries; ++i) EXPECT_EQ(askFresh(), step.answer) << "the query is still answered";
        EXPECT_EQ(warnings("DoH failed for a.example, falling back to system DNS"), step.fallbackLines);
        EXPECT_EQ(warnings("DoH answers again"), step.recoveryLines);
    }
}

TEST_F(ProviderUpstreamTest, DoTAnswersForLocalhost) {
    test::TestDotServer dot(ca, {"localhost"}, {});
    dot.start();
    start({{"protocol", "dot"}, {"dotHostname", "localhost"}, {"dotPort", dot.port()}});
    EXPECT_TRUE(capture->contains(platform::LogLevel::info,
                                  "Configured DoT resolver: localhost:" + std::to_string(dot.port())));
    EXPECT_EQ(ask("a.example"), viaSecure);
    EXPECT_EQ(plain.received(), 0u);
}

TEST_F(ProviderUpstreamTest, DoTWithAnotherNamesCertificateFallsBack) {
    // The certificate is for other.example while the provider connects to localhost. The server
    // must see no query at all, so the mismatch has to end the connection before the name is sent.
    test::TestDotServer dot(ca, {"other.example"}, {});
    dot.start();
    start({{"protocol", "dot"}, {"dotHostname", "localhost"}, {"dotPort", dot.port()}});
    EXPECT_EQ(ask("a.example"), viaPlain);
    EXPECT_EQ(dot.queries(), 0u);
}

TEST_F(ProviderUpstreamTest, SilentDoTServerUsesTheWholeDeadlineThenServerFailure) {
    test::TestDotServer dot(ca, {"localhost"}, {});
    dot.setMode(SecureServerMode::silent);
    dot.start();
    start({{"protocol", "dot"}, {"dotHostname", "localhost"}, {"dotPort", dot.port()}});
    auto started = std::chrono::steady_clock::now();
    test::UdpClient client(port);
    // The client's eight seconds must outlast the provider's own deadline, or there would be no
    // reply to inspect. Code 2 is the DNS server failure, and the elapsed time of at least 4.9
    // seconds shows that the provider did not give up early.
    auto answer = client.exchange(test::makeQuery("a.example", 1), std::chrono::seconds(8));
    ASSERT_TRUE(answer);
    EXPECT_EQ(test::rcodeOf(*answer), 2) << "the query's one deadline is the DoT deadline: no time is left to fall back";
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4900));
    EXPECT_EQ(plain.received(), 0u);
    dot.stop();
}

// The start sequence names its five steps in order, starts the DNS-to-IP map
// writer in the fifth and says what runtime status it published.
TEST_F(ProviderUpstreamTest, StartSequenceStartsTheMapWriterAndPublishesTheRuntimeStatus) {
    // Has to exist before start(), which passes the raw pointer on in the options.
    mapWriter = std::make_unique<shared::DNSIPMapWriter>(dir / "support", log.withCategory("DNSIPMapWriter"));
    start({{"protocol", "system"}});
    EXPECT_TRUE(mapWriter->isStarted());
    EXPECT_TRUE(std::filesystem::exists(dir / "support" / shared::DNSIPMapWriter::fileName));
    const std::vector<std::string> steps = {
        "[1/5] Loading configuration...",    "[2/5] Setting up resolvers...",
        "[3/5] Starting command listener...", "[4/5] Setting up blocklist filter...",
        "[5/5] Starting DNS-IP map writer...", "DNS-IP Map Writer started (entries: 0, offset: 64)",
        "=== Startup Complete ===",
    };
    auto messages = capture->messages();
    auto at = messages.begin();
    for (const auto& step : steps) {
        // Each search resumes where the last match was found, so a step logged too early is not
        // found. Other messages may lie between the steps, but each step must equal a whole
        // message.
        at = std::find(at, messages.end(), step);
        EXPECT_NE(at, messages.end()) << "missing or out of order: " << step;
        // From the end of the list every later search would fail too and bury the first missing
        // step.
        if (at == messages.end()) break;
    }
    for (const auto& message : messages) EXPECT_EQ(message.find("/4]"), std::string::npos) << message;
    EXPECT_FALSE(capture->contains("Configured DoH resolver"));
    EXPECT_FALSE(capture->contains("Configured DoT resolver"));
    // No list is installed: the legacy format without build text.
    EXPECT_TRUE(capture->contains(platform::LogLevel::info, "Runtime status published: format=3, build=V3"));
    EXPECT_TRUE(std::filesystem::exists(dir / "support" / "proxy-status.json"));
}

TEST_F(ProviderUpstreamTest, NetworkChangesClearTheCacheOnceAfterTheDebounce) {
    start({{"protocol", "system"}});
    EXPECT_EQ(ask("a.example"), viaPlain);
    ASSERT_EQ(provider->dnsCache().size(), 1u);
    // Two changes in quick succession must lead to one clearing. The cache still holds its entry
    // right after them, because the clearing waits for the debounce interval.
    provider->handleNetworkChange();
    provider->handleNetworkChange();
    EXPECT_EQ(provider->dnsCache().size(), 1u);
    auto deadline = std::chrono::steady_clock::now() + DNSProxyProvider::networkChangeDebounceInterval +
                    std::chrono::seconds(3);
    // Polls up to three seconds past the interval, so a slow machine does not fail the test and a
    // fast one does not wait for nothing.
    while (provider->dnsCache().size() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Leaves time for a second clearing to show up in the log before the lines are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(provider->dnsCache().size(), 0u);
    size_t clears = 0;
    for (const auto& message : capture->messages()) {
        if (message.find("Network change settled - clearing DNS cache") != std::string::npos) ++clears;
    }
    EXPECT_EQ(clears, 1u);
}

}  // namespace
}  // namespace ferrow::dnsproxy
