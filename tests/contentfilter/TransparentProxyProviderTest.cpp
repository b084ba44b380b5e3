/*
 * Offers fake flows to TransparentProxyProvider and checks what comes back: whether the flow is
 * claimed, the counters, the per-application records, the bytes written to the flow and the log
 * lines. A table drives the decision path, one fresh fixture per row, so flow numbers and counts
 * start over each time. The remaining tests cover endpoint parsing, rule decoding, the start and
 * stop sequences, and reloads set off by notifications. Those reloads run on the notification
 * queue, so tests first change the file or configuration, then post, then poll until a probe flow
 * or a log line shows the new state. Probe flows are real decisions and raise the provider's
 * counters too.
 */
#include "contentfilter/TransparentProxyProvider.h"

#include <gtest/gtest.h>

#include "FakeFlow.h"
#include "ProviderFixture.h"
#include "shared/ExceptionCatalog.h"

#include <sstream>

// The case table leaves trailing fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ferrow::contentfilter {
namespace {

using testing::FakeFlow;
using testing::ProviderFixture;
using testing::ProviderSetup;
using Kind = platform::FlowEndpoint::HostKind;
using Protocol = platform::Flow::Protocol;

// What the statistics recorder should hold after one flow. Without a domain the application is
// still counted, but no application and domain pair may appear.
struct Recorded {
    std::string app;
    std::optional<std::string> domain;
    bool blocked = false;
};

// How a claimed flow is ended, which in the table follows the port: TCP 80 gets the block page,
// TCP 443 a TLS alert, and TCP 22, UDP 443 or a flow without an endpoint is refused with nothing
// written. A flow that is not claimed has none.
enum class Answer { none, page, alert, refused };

// Rows fill this struct by position, so a new field belongs at the end with a default; inserting
// one in the middle shifts the values of the rows after it.
struct DecisionCase {
    std::string name;
    Protocol protocol = Protocol::tcp;
    std::optional<platform::FlowEndpoint> endpoint;
    // The name the flow itself carries. When present it decides alone, and the address mapping is
    // not consulted; when absent, the names mapped to the address decide.
    std::optional<std::string> hostname;
    // An empty identifier is an application without a signature, which is counted under
    // "_unsigned".
    std::string app;
    bool claimed = false;
    std::optional<Recorded> recorded;  // none: nothing counted per application
    Answer answer = Answer::none;
    std::string pageName;  // the name on the block page
    // Matched as a part of the captured log, so a row may give only the telling piece of a line.
    std::string logLine;   // a line the decision writes ("" for none checked)
    bool viaHandleNewFlow = false;  // a UDP flow offered through the TCP entry
    // Further names the same request carries, such as a Host header that differs from an absolute
    // target. One blocked name among them or in hostname is enough to block, and the record then
    // carries the blocked name. If none is blocked, hostname is recorded.
    std::vector<std::string> otherHostnames;
};

// GoogleTest finds this through the namespace of its argument, so it has to stay beside
// DecisionCase. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

platform::FlowEndpoint v4(std::string host, uint16_t port) { return {Kind::ipv4, std::move(host), port}; }

const DecisionCase decisionCases[] = {
    {"DnsPortPassesBeforeAnyRule", Protocol::tcp, v4("203.0.113.10", 53), "ads.example", "/app/blocked", false,
     std::nullopt},
    {"MulticastDnsPasses", Protocol::udp, v4("224.0.0.251", 5353), std::nullopt, "/app/blocked", false, std::nullopt},
    {"BlockAllEndsAFlowToAnAllowedName", Protocol::tcp, v4("203.0.113.11", 443), "fine.example", "/app/blocked", true,
     Recorded{"/app/blocked", "fine.example", true}, Answer::alert, "", "[APPRULE] BLOCK ALL: fine.example (/app/blocked)"},
    {"BlockAllByAddressShowsTheAddressAndTheRulePage", Protocol::tcp, v4("203.0.113.11", 80), std::nullopt,
     "/app/blocked", true, Recorded{"/app/blocked", std::nullopt, true}, Answer::page, "blocked-by-rule",
     "[APPRULE] BLOCK ALL: 203.0.113.11 (/app/blocked)"},
    {"BlockAllWithoutNameOrAddress", Protocol::tcp, std::nullopt, std::nullopt, "/app/blocked", true,
     Recorded{"/app/blocked", std::nullopt, true}, Answer::refused, "", "[APPRULE] BLOCK ALL: ? (/app/blocked)"},
    {"AllowAllLetsAUserBlockedNameThrough", Protocol::tcp, v4("203.0.113.10", 443), "user-blocked.example",
     "/app/trusted", false, Recorded{"/app/trusted", "user-blocked.example", false}, Answer::none, "",
     "[APPRULE] ALLOW ALL: user-blocked.example (/app/trusted)"},
    {"UseGlobalFollowsTheListBlock", Protocol::tcp, v4("198.51.100.1", 80), "ads.example", "/app/global", true,
     Recorded{"/app/global", "ads.example", true}, Answer::page, "ads.example",
     "[BLOCKED]    Flow #1 | Categories: adsTrackersPro | Reason: Blocklist"},
    {"UserBlocklistNamesItsReason", Protocol::tcp, v4("198.51.100.1", 22), "user-blocked.example", "/usr/bin/ssh",
     true, Recorded{"/usr/bin/ssh", "user-blocked.example", true}, Answer::refused, "",
     "[BLOCKED] 🚫 CONTENT FILTER BLOCKED: user-blocked.example | TCP:22"},
    {"AllowedNameIsDeclined", Protocol::tcp, v4("198.51.100.1", 443), "fine.example", "/usr/bin/curl", false,
     Recorded{"/usr/bin/curl", "fine.example", false}, Answer::none, "", "[ALLOW] ✓ fine.example (flow #1)"},
    {"NameDecidesEvenWhenItsAddressMapsToABlockedName", Protocol::tcp, v4("203.0.113.10", 443), "fine.example",
     "/usr/bin/curl", false, Recorded{"/usr/bin/curl", "fine.example", false}},
    {"NoNameNoAddressPasses", Protocol::tcp, std::nullopt, std::nullopt, "/usr/bin/curl", false,
     Recorded{"/usr/bin/curl", std::nullopt, false}},
    {"AddressWithoutMappingPasses", Protocol::tcp, v4("198.51.100.9", 443), std::nullopt, "/usr/bin/curl", false,
     Recorded{"/usr/bin/curl", std::nullopt, false}, Answer::none, "",
     "[FLOW] #1 IP 198.51.100.9 TCP:443 — no DNS mapping, allowing"},
    {"AddressMappedToABlockedName", Protocol::tcp, v4("203.0.113.10", 80), std::nullopt, "/usr/bin/curl", true,
     Recorded{"/usr/bin/curl", "ads.example", true}, Answer::page, "ads.example",
     "[BLOCKED] 🚫 IP 203.0.113.10 -> ads.example (mapped) | TCP:80"},
    {"OneBlockedNameAmongThreeIsEnough", Protocol::tcp, v4("203.0.113.12", 443), std::nullopt, "/usr/bin/curl", true,
     Recorded{"/usr/bin/curl", "tracker.example", true}, Answer::alert, "",
     "[BLOCKED] 🚫 IP 203.0.113.12 -> tracker.example (mapped) | TCP:443"},
    {"AddressMappedToAllowedNamesRecordsTheFirst", Protocol::tcp, v4("203.0.113.11", 443), std::nullopt,
     "/usr/bin/curl", false, Recorded{"/usr/bin/curl", "fine.example", false}, Answer::none, "",
     "[ALLOW] IP 203.0.113.11 -> fine.example (mapped, allowed)"},
    {"LongIPv6IsLookedUpCanonicalAndLoggedAsGiven", Protocol::tcp, platform::FlowEndpoint{Kind::ipv6, "2001:0db8:0:0::0001", 443},
     std::nullopt, "/usr/bin/curl", true, Recorded{"/usr/bin/curl", "ads.example", true}, Answer::alert, "",
     "[BLOCKED] 🚫 IP 2001:0db8:0:0::0001 -> ads.example (mapped) | TCP:443"},
    {"EndpointByNameTakesTheAddressPath", Protocol::tcp, platform::FlowEndpoint{Kind::name, "ads.example", 443},
     std::nullopt, "/usr/bin/curl", false, Recorded{"/usr/bin/curl", std::nullopt, false}, Answer::none, "",
     "[FLOW] #1 IP ads.example TCP:443 — no DNS mapping, allowing"},
    {"ABlockedHostHeaderUnderAnAllowedAbsoluteTargetBlocks", Protocol::tcp, v4("198.51.100.1", 80), "fine.example",
     "/usr/bin/curl", true, Recorded{"/usr/bin/curl", "ads.example", true}, Answer::page, "ads.example",
     "[BLOCKED] 🚫 CONTENT FILTER BLOCKED: ads.example | TCP:80", false, {"ads.example"}},
    {"AUserBlockedHostHeaderGivesItsOwnReason", Protocol::tcp, v4("198.51.100.1", 80), "fine.example", "/usr/bin/curl",
     true, Recorded{"/usr/bin/curl", "user-blocked.example", true}, Answer::page, "user-blocked.example",
     "[BLOCKED]    Flow #1 | Categories:  | Reason: User blocklist", false, {"user-blocked.example"}},
    {"ABlockedAbsoluteTargetUnderAnAllowedHostHeaderBlocks", Protocol::tcp, v4("198.51.100.1", 80), "ads.example",
     "/usr/bin/curl", true, Recorded{"/usr/bin/curl", "ads.example", true}, Answer::page, "ads.example",
     "[BLOCKED] 🚫 CONTENT FILTER BLOCKED: ads.example | TCP:80", false, {"fine.example"}},
    {"AnAllowedTargetAndHostHeaderRecordTheTarget", Protocol::tcp, v4("198.51.100.1", 443), "fine.example",
     "/usr/bin/curl", false, Recorded{"/usr/bin/curl", "fine.example", false}, Answer::none, "",
     "[ALLOW] ✓ fine.example (flow #1)", false, {"other.example"}},
    {"UnsignedApplication", Protocol::tcp, v4("198.51.100.1", 443), "fine.example", "", false,
     Recorded{"_unsigned", "fine.example", false}},
    {"QuicToAMappedBlockedAddressIsRefused", Protocol::udp, v4("203.0.113.10", 443), std::nullopt, "/usr/bin/browser",
     true, Recorded{"/usr/bin/browser", "ads.example", true}, Answer::refused, "",
     "[BLOCKED] 🚫 IP 203.0.113.10 -> ads.example (mapped) | UDP:443"},
    {"UdpThroughTheTcpEntryHasNoAddress", Protocol::udp, v4("203.0.113.10", 443), std::nullopt, "/usr/bin/browser",
     false, Recorded{"/usr/bin/browser", std::nullopt, false}, Answer::none, "", "", true},
};

class DecisionPathTest : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(DecisionPathTest, DecidesCountsRecordsAndAnswers) {
    const DecisionCase& c = GetParam();
    // A new provider for each row makes this flow number 1, which the expected lines with "#1" and
    // the exact counts below depend on.
    ProviderFixture f;
    f.start();
    auto flow = std::make_shared<FakeFlow>(c.protocol, c.endpoint, c.hostname, c.app);
    flow->otherNames = c.otherHostnames;
    const bool claimed = c.protocol == Protocol::tcp || c.viaHandleNewFlow
                             ? f.provider->handleNewFlow(flow)
                             : f.provider->handleNewUDPFlow(flow, flow->remoteEndpoint());

    EXPECT_EQ(claimed, c.claimed);
    EXPECT_EQ(f.provider->flowCount(), 1);
    // Each flow adds to exactly one of the two counters, and claimed always means blocked. Flows
    // that pass before the rules, such as DNS, still count as allowed here even though nothing is
    // recorded for their application.
    EXPECT_EQ(f.provider->blockedCount(), c.claimed ? 1 : 0);
    EXPECT_EQ(f.provider->allowedCount(), c.claimed ? 0 : 1);

    // The expected maps are built in full and compared whole, so an extra entry fails the test
    // just as a missing one does. With no recorded value both must be empty.
    ContentFilterStatsRecorder::AppCounts apps;
    ContentFilterStatsRecorder::AppDomainCounts domains;
    if (c.recorded) {
        // The pair is total and blocked: a blocked flow gives {1, 1}, an allowed one {1, 0}.
        apps[c.recorded->app] = {1, c.recorded->blocked ? 1 : 0};
        if (c.recorded->domain) domains[{c.recorded->app, *c.recorded->domain}] = {1, c.recorded->blocked ? 1 : 0};
    }
    EXPECT_EQ(f.recorder->appCounts(), apps);
    EXPECT_EQ(f.recorder->appDomainCounts(), domains);

    // The alert is a byte sequence, turned into a string here so that it can be compared with the
    // text the flow collected.
    const std::string alert(FlowTerminator::tlsAccessDeniedAlert.begin(), FlowTerminator::tlsAccessDeniedAlert.end());
    switch (c.answer) {
        case Answer::none:
            // A declined flow goes back to the system, so the provider may neither open nor close
            // it.
            EXPECT_EQ(flow->opens(), 0);
            EXPECT_TRUE(flow->closes().empty());
            break;
        case Answer::page: {
            // The page is built from the name shown on it, which is the blocked host, or
            // "blocked-by-rule" when an application rule blocks a flow known only by its address.
            auto page = FlowTerminator::blockPageResponse(c.pageName);
            EXPECT_EQ(flow->writtenText(), std::string(page.begin(), page.end()));
            break;
        }
        case Answer::alert: EXPECT_EQ(flow->writtenText(), alert); break;
        case Answer::refused:
            EXPECT_EQ(flow->writtenText(), "");
            // Both directions are closed with the refused error, and the comparison also fixes the
            // order: read first, then write.
            EXPECT_EQ(flow->closes(), (std::vector<std::string>{"read:refused", "write:refused"}));
            break;
    }
    if (!c.logLine.empty()) {
        EXPECT_TRUE(f.logs.sink->contains(c.logLine)) << c.logLine;
    }
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Table, DecisionPathTest, ::testing::ValuesIn(decisionCases),
                         [](const auto& info) { return info.param.name; });

TEST(TransparentProxyProviderTest, EndpointComponents) {
    using C = TransparentProxyProvider::EndpointComponents;
    struct Case {
        std::optional<platform::FlowEndpoint> endpoint;
        C expected;
    };
    // The last value tells whether the host is an IPv6 address, and it follows the text as well as
    // the kind: "fe80::1%eth0" gives true even when it arrives as a name. An endpoint of another
    // kind loses its host but keeps its port, while no endpoint at all gives port 0.
    const Case cases[] = {
        {std::nullopt, {std::nullopt, 0, false}},
        {platform::FlowEndpoint{Kind::name, "example.org", 8080}, {"example.org", 8080, false}},
        {platform::FlowEndpoint{Kind::name, "fe80::1%eth0", 443}, {"fe80::1%eth0", 443, true}},
        {platform::FlowEndpoint{Kind::ipv4, "192.0.2.1", 80}, {"192.0.2.1", 80, false}},
        {platform::FlowEndpoint{Kind::ipv6, "2001:db8::1", 443}, {"2001:db8::1", 443, true}},
        {platform::FlowEndpoint{Kind::other, "", 7}, {std::nullopt, 7, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(TransparentProxyProvider::endpointComponents(c.endpoint), c.expected);
}

TEST(TransparentProxyProviderTest, AppRulesAreDecodedRecordByRecord) {
    ProviderFixture f;
    const auto path = f.logs.dir / "daemon-config.json";
    auto& p = *f.provider;
    struct Case {
        std::string name;
        // An empty optional differs from a file with no rules: the first logs that no file was
        // found, the second loads 0 rules.
        std::optional<std::string> file;  // none: no file
        std::map<std::string, shared::AppRulePolicy> rules;
        std::string logLine;
    };
    using P = shared::AppRulePolicy;
    // Six records, of which #1, #2 and #3, counted from zero, are unusable for three different
    // reasons. The other three name only two applications, and the later record for /app/a
    // replaces the earlier one, so useGlobal wins over blockAll and the count is 2.
    const nlohmann::json mixed = nlohmann::json::array({
        {{"signingIdentifier", "/app/a"}, {"policy", "blockAll"}},
        {{"signingIdentifier", "/app/b"}, {"policy", "sometimes"}},
        {{"policy", "allowAll"}},
        "not a record",
        {{"signingIdentifier", "/app/c"}, {"policy", "allowAll"}},
        {{"signingIdentifier", "/app/a"}, {"policy", "useGlobal"}},
    });
    // The order matters: the empty list runs right after a case that left two rules, so it also
    // shows that a reload replaces the old rules instead of adding to them.
    const Case cases[] = {
        {"bad records are skipped", testing::daemonConfig({}, mixed), {{"/app/a", P::useGlobal}, {"/app/c", P::allowAll}},
         "[APPRULES] Skipping app rule #1: unknown policy \"sometimes\""},
        {"empty list", testing::daemonConfig({}, nlohmann::json::array()), {}, "[APPRULES] Loaded 0 app rules"},
        {"no file", std::nullopt, {}, "[APPRULES] No daemon-config.json found"},
        {"not JSON", "{appRules:", {}, "[APPRULES] Failed to decode app rules: "},
        {"no appRules key", "{}", {}, "[APPRULES] Failed to decode app rules: No value associated with key \"appRules\""},
    };
    for (const auto& c : cases) {
        // Removing the file first keeps the previous case's content from being read by the case
        // that expects no file.
        std::filesystem::remove(path);
        if (c.file) testing::writeFile(path, *c.file);
        // Cleared for each case, since a line left by an earlier one could satisfy the check
        // below.
        f.logs.sink->clear();
        p.loadAppRules();
        // The count and the lookups belong together: the lookups alone would miss a rule that
        // should not be there.
        EXPECT_EQ(p.appRuleCount(), c.rules.size()) << c.name;
        for (const auto& [id, policy] : c.rules) EXPECT_EQ(p.policy(id), policy) << c.name << " " << id;
        EXPECT_TRUE(f.logs.sink->contains(c.logLine)) << c.name;
    }
    // The table checks one log line per case, so the mixed list is loaded once more to see the
    // other two reasons and the final count.
    f.logs.sink->clear();
    testing::writeFile(path, testing::daemonConfig({}, mixed));
    p.loadAppRules();
    EXPECT_TRUE(f.logs.sink->contains("[APPRULES] Skipping app rule #2: missing or non-text \"signingIdentifier\""));
    EXPECT_TRUE(f.logs.sink->contains("[APPRULES] Skipping app rule #3: not an object"));
    EXPECT_TRUE(f.logs.sink->contains("[APPRULES] Loaded 2 app rules"));
}

// A record with a value of the wrong type anywhere is damaged: the rules come
// from the daemon's last good copy, and the log says which value.
TEST(TransparentProxyProviderTest, AWrongTypedRecordGivesWayToTheCopy) {
    ProviderFixture f;
    const auto path = f.logs.dir / "daemon-config.json";
    testing::writeFile(path.string() + ".bak",
                       testing::daemonConfig({}, {{{"signingIdentifier", "/app/copied"}, {"policy", "blockAll"}}}));
    auto damaged = nlohmann::json::parse(testing::daemonConfig({}, nlohmann::json::array()));
    // The record stays valid JSON with a well-formed, empty rule list; only this value is text
    // where a list belongs. Had the rules been taken from this file, the count would be 0 and not
    // the 1 that comes from the copy.
    damaged["userBlocklist"] = "user-blocked.example";
    testing::writeFile(path, damaged.dump());
    f.logs.sink->clear();
    f.provider->loadAppRules();
    EXPECT_EQ(f.provider->appRuleCount(), 1u);
    EXPECT_EQ(f.provider->policy("/app/copied"), shared::AppRulePolicy::blockAll);
    EXPECT_TRUE(f.logs.sink->contains("[APPRULES] Failed to decode app rules: daemon-config.json: userBlocklist: "));
    EXPECT_TRUE(f.logs.sink->contains("[APPRULES] Using the daemon's last good copy"));
}

TEST(TransparentProxyProviderTest, NotificationsReloadRulesAndTheFilteringSwitch) {
    ProviderFixture f(true);
    f.start();
    // Each call offers a new flow and returns true if it was claimed. Port 22 is neither a web nor
    // a DNS port, so only the name and the application decide.
    auto blocked = [&](const std::string& app, const std::string& host) {
        return f.provider->handleNewFlow(
            std::make_shared<FakeFlow>(Protocol::tcp, platform::FlowEndpoint{Kind::ipv4, "198.51.100.1", 22}, host, app));
    };
    // The waits below look for the flow to stop being blocked, which would prove nothing if it had
    // not been blocked to begin with.
    ASSERT_TRUE(blocked("/usr/bin/curl", "ads.example"));

    // The application's fallback switches filtering off and posts the notification.
    f.logs.config->update([](shared::SharedConfig::Config& c) { c.filteringEnabled = false; });
    f.notifications->post(shared::DarwinNotificationCenter::Name::filteringStateChanged);
    EXPECT_TRUE(testing::waitUntil([&] { return !blocked("/usr/bin/curl", "ads.example"); }));
    // The state can change just before its log line is written.
    EXPECT_TRUE(testing::waitUntil([&] { return f.logs.sink->contains("[CONFIG] Filtering state reloaded: enabled=false"); }));

    // Application rules still apply, and follow their file.
    EXPECT_TRUE(blocked("/app/blocked", "fine.example"));
    // Filtering is still off at this point, so once the block rule is gone nothing else claims
    // this application's flow.
    testing::writeFile(f.logs.dir / "daemon-config.json", testing::daemonConfig({}, nlohmann::json::array()));
    f.notifications->post(shared::DarwinNotificationCenter::Name::appRulesChanged);
    EXPECT_TRUE(testing::waitUntil([&] { return !blocked("/app/blocked", "fine.example"); }));
}

// The lines in `expected` appear in this order among the messages (others may come between).
::testing::AssertionResult linesInOrder(const std::vector<std::string>& messages,
                                        const std::vector<std::string>& expected) {
    // Index of the next line still to be found; it moves on only at an exact match. For expected
    // A, B and messages A, X, B it goes 0, 1, 1, 2. A line listed twice, such as the box top, must
    // therefore also be logged twice.
    size_t next = 0;
    for (const auto& message : messages) {
        if (next < expected.size() && message == expected[next]) ++next;
    }
    if (next == expected.size()) return ::testing::AssertionSuccess();
    std::string all;
    for (const auto& message : messages) all += "\n  " + message;
    // Some expected line was not reached if control gets here, so the index is within range and
    // names the first line not found in its place.
    return ::testing::AssertionFailure() << "missing or out of order: \"" << expected[next] << "\" in:" << all;
}

const std::string startupBoxTop = "[STARTUP] ╔════════════════════════════════════════════════════════╗";
const std::string startupBoxBottom = "[STARTUP] ╚════════════════════════════════════════════════════════╝";

// The start sequence's lines up to the list step, and from the network rules on.
std::vector<std::string> startLines(const std::string& listStep, const std::string& logPath) {
    std::string logLine = "║     Log file: " + logPath;
    size_t width = 0;
    // Counts characters, not bytes: UTF-8 continuation bytes have the top bits 10 and are skipped.
    // The box edge takes three bytes but adds 1.
    for (unsigned char c : logLine) width += (c & 0xC0) != 0x80 ? 1 : 0;
    // The row is 57 columns wide before its closing edge. The fixed part takes 16, so a path of 20
    // characters gives 36 and gets 21 spaces. A path longer than 41 is neither padded nor cut, and
    // pushes the edge outwards.
    if (width < 57) logLine += std::string(57 - width, ' ');
    // These lines also fix the order of the steps: the application rules are loaded during step 2,
    // before the network settings are applied. The list step is the one part that differs between
    // a start with a list and one without.
    return {"[STARTUP] ",
            startupBoxTop,
            "[STARTUP] ║     FERROW CONTENT FILTER EXTENSION STARTING           ║",
            startupBoxBottom,
            "[STARTUP] [1/5] Loading blocklist filter...",
            "[STARTUP] [2/5] Starting command listener...",
            "[COMMAND] Listening for Darwin notifications",
            "[APPRULES] Loaded 3 app rules",
            "[STARTUP] [3/5] Starting DNS-IP map reader...",
            "[STARTUP] " + listStep,
            "[STARTUP] [5/5] Configuring network rules...",
            "[STARTUP] Added rule: Intercept all outbound TCP (0.0.0.0/0)",
            "[STARTUP] Added rules: Intercept outbound QUIC (UDP:443, IPv4+IPv6)",
            "[STARTUP] Applying network settings with 3 rules...",
            "[STARTUP] Network settings applied successfully - traffic interception ACTIVE!",
            "[STARTUP] ",
            startupBoxTop,
            "[STARTUP] ║     CONTENT FILTER READY - Intercepting connections    ║",
            "[STARTUP] " + logLine + "║",
            startupBoxBottom,
            "[STARTUP] "};
}

// "Blocklist loaded: N domains, enabled=true" with the artifact's names and
// whatever of the user's list was read by then (it is read on the loader queue).
bool loadedLine(const std::vector<std::string>& messages, const std::vector<int>& counts) {
    for (const auto& message : messages) {
        for (int n : counts) {
            // The whole message is compared, so a count of 2 cannot be satisfied by a line that
            // says 12.
            if (message == "[STARTUP] Blocklist loaded: " + std::to_string(n) + " domains, enabled=true") return true;
        }
    }
    return false;
}

// Offers one TCP flow with the given name and returns true if it was blocked. It is used as a
// probe in polling loops, so it may run many times, and tests that call it do not check exact flow
// counts.
bool claimedFlow(ProviderFixture& f, const std::string& host, const std::string& app = "/usr/bin/curl") {
    return f.provider->handleNewFlow(
        std::make_shared<FakeFlow>(Protocol::tcp, platform::FlowEndpoint{Kind::ipv4, "198.51.100.1", 22}, host, app));
}

TEST(TransparentProxyProviderTest, StartWithTheListLoadedLogsEachStep) {
    ProviderFixture f(true);
    f.start();
    const auto messages = f.logs.sink->messages();
    EXPECT_TRUE(linesInOrder(messages, startLines("[4/5] Blocklist ready", f.logs.log->logPath().string())));
    // Two names come from the artifact, and a third if the user's list was read in time.
    EXPECT_TRUE(loadedLine(messages, {2, 3}));
    // With the list already loaded there is nothing to wait for, so the watcher must not be
    // started.
    for (const auto& message : messages) EXPECT_EQ(message.find("Starting blocklist watcher"), std::string::npos);
    EXPECT_TRUE(claimedFlow(f, "ads.example"));
}

TEST(TransparentProxyProviderTest, StartWithoutAListRunsTheWatcherUntilAnUpdateLoadsOne) {
    ProviderSetup setup;
    setup.withNotifications = true;
    setup.withArtifact = false;
    setup.filterOptions.retryIntervalSeconds = 3600;  // only the notification can load the list here
    ProviderFixture f(setup);
    f.start();  // completes: the network rules do not wait for the list
    auto& sink = *f.logs.sink;
    EXPECT_TRUE(linesInOrder(sink.messages(),
                             startLines("[4/5] Starting blocklist watcher...", f.logs.log->logPath().string())));
    // No artifact exists, so the count is 0, or 1 if the user's list was read in time.
    EXPECT_TRUE(loadedLine(sink.messages(), {0, 1}));
    EXPECT_FALSE(claimedFlow(f, "ads.example"));

    // An update that finds no list leaves the watcher running.
    f.notifications->post(shared::DarwinNotificationCenter::Name::blocklistUpdated);
    ASSERT_TRUE(testing::waitUntil([&] { return sink.contains("[BLOCKLIST] Blocklist reloaded: "); }));
    // An empty block run on the handlers' queue returns only after the handler ahead of it has
    // finished. Without it the check that the watcher did not stop could run too early and pass by
    // chance.
    f.notifications->queue().sync([] {});
    EXPECT_TRUE(linesInOrder(sink.messages(), {"[BLOCKLIST] Blocklist update notification received",
                                               "[GENERAL] Reloading blocklist..."}));
    EXPECT_FALSE(sink.contains("Watcher stopped"));
    EXPECT_FALSE(claimedFlow(f, "ads.example"));

    // One that finds it loads it and stops the watcher.
    sink.clear();
    // The list has to be on disk before the post, because the handler reads it then and the long
    // retry interval allows no second try during the test.
    testing::writeArtifact(f.logs.dir / "blocklist-v4.bin", {"ads.example", "tracker.example"});
    f.notifications->post(shared::DarwinNotificationCenter::Name::blocklistUpdated);
    ASSERT_TRUE(testing::waitUntil([&] { return sink.contains("[BLOCKLIST] Blocklist reloaded: "); }));
    f.notifications->queue().sync([] {});
    EXPECT_TRUE(sink.contains("Watcher stopped"));
    EXPECT_TRUE(sink.contains("[BLOCKLIST] Blocklist reloaded: 2 domains") ||
                sink.contains("[BLOCKLIST] Blocklist reloaded: 3 domains"));
    EXPECT_TRUE(claimedFlow(f, "ads.example"));
}

TEST(TransparentProxyProviderTest, CategoryUserListExceptionAndLoggingNotificationsReloadTheirInput) {
    ProviderFixture f(true);
    f.start();
    auto& sink = *f.logs.sink;
    const auto dir = f.logs.dir.path();
    using Name = shared::DarwinNotificationCenter::Name;
    // Posts the notification and waits until its handler has made `done` true and returned.
    auto notify = [&](const char* name, const std::function<bool()>& done) {
        f.notifications->post(name);
        const bool reached = testing::waitUntil(done);
        // The new state can show before the handler has written its last line. Waiting for the
        // queue here lets callers check the log directly, and it happens even if the wait above
        // timed out.
        f.notifications->queue().sync([] {});
        return reached;
    };
    ASSERT_TRUE(claimedFlow(f, "ads.example"));

    // Categories: the list's only category switched off, then on again.
    f.logs.config->update([](shared::SharedConfig::Config& c) { c.enabledCategoryKeys = {}; });
    // With no category enabled the listed name is no longer blocked, which also gives the bitmap
    // 0x0 expected in the log.
    EXPECT_TRUE(notify(Name::categoriesChanged, [&] { return !claimedFlow(f, "ads.example"); }));
    EXPECT_TRUE(linesInOrder(sink.messages(), {"[CATEGORIES] Categories changed notification received",
                                               "[CATEGORIES] Categories updated (bitmap: 0x0)"}));
    f.logs.config->update([](shared::SharedConfig::Config& c) { c.enabledCategoryKeys = {"adsTrackersPro"}; });
    EXPECT_TRUE(notify(Name::categoriesChanged, [&] { return claimedFlow(f, "ads.example"); }));
    // The expected number is computed from the configuration with the filter's own function and
    // written in hex without a prefix, as the log line adds "0x" itself.
    std::ostringstream bitmap;
    bitmap << std::hex << filter::BlocklistFilter::legacyBitmap(f.logs.config->enabledCategories());
    EXPECT_TRUE(sink.contains("[CATEGORIES] Categories updated (bitmap: 0x" + bitmap.str() + ")"));

    // User lists.
    const nlohmann::json rules = {{{"signingIdentifier", "/app/blocked"}, {"policy", "blockAll"}}};
    // The file is replaced as a whole, so the application rule is written again along with the new
    // blocked name.
    testing::writeFile(dir / "daemon-config.json", testing::daemonConfig({"newly-blocked.example"}, rules));
    EXPECT_TRUE(notify(Name::userListsChanged, [&] { return claimedFlow(f, "newly-blocked.example"); }));
    EXPECT_TRUE(linesInOrder(sink.messages(), {"[USERLIST] User lists changed notification received",
                                               "[USERLIST] User lists reloaded"}));

    // Exceptions: a bundle in force by default lets the listed name through; opted out, it is blocked again.
    shared::ExceptionBundle bundle;
    bundle.id = "partner";
    bundle.title = "Partner";
    bundle.domains = {"ads.example"};
    shared::ExceptionCatalog catalog;
    catalog.bundles = {bundle};
    testing::writeFile(dir / "exceptions.json", catalog.encode());
    EXPECT_TRUE(notify(Name::exceptionsChanged, [&] { return !claimedFlow(f, "ads.example"); }));
    EXPECT_TRUE(linesInOrder(sink.messages(), {"[EXCEPTIONS] Exceptions changed notification received",
                                               "[EXCEPTIONS] Exceptions reloaded"}));
    // Opting out is stored in the daemon's configuration and not in exceptions.json, yet the same
    // notification must pick it up. The bundle itself stays in place, and ads.example is blocked
    // again only because its identifier is listed here.
    auto optedOut = nlohmann::json::parse(testing::daemonConfig({"newly-blocked.example"}, rules));
    optedOut["exceptionBundlesOptedOut"] = {"partner"};
    testing::writeFile(dir / "daemon-config.json", optedOut.dump(2));
    EXPECT_TRUE(notify(Name::exceptionsChanged, [&] { return claimedFlow(f, "ads.example"); }));

    // Logging level: at minimal, the handlers' info lines are no longer written.
    f.logs.config->update([](shared::SharedConfig::Config& c) { c.loggingLevel = shared::LoggingLevel::minimal; });
    EXPECT_TRUE(notify(Name::loggingLevelChanged,
                       [&] { return f.logs.log->currentLoggingLevel() == shared::LoggingLevel::minimal; }));
    EXPECT_TRUE(sink.contains("[CONFIG] Logging level changed notification received"));
    // Earlier steps logged [USERLIST] lines, which would break the check that none appear from
    // here on.
    sink.clear();
    testing::writeFile(dir / "daemon-config.json", testing::daemonConfig({"quietly-blocked.example"}, rules));
    // A name not used before shows that the reload really took place, so the missing lines mean
    // that logging was held back and not that the handler never ran.
    EXPECT_TRUE(notify(Name::userListsChanged, [&] { return claimedFlow(f, "quietly-blocked.example"); }));
    EXPECT_FALSE(sink.contains("[USERLIST]")) << "info lines are held back at minimal";
}

TEST(TransparentProxyProviderTest, StopWritesTheCountsAndFinalStats) {
    ProviderFixture f;
    f.start();
    f.provider->handleNewFlow(std::make_shared<FakeFlow>(Protocol::tcp, platform::FlowEndpoint{Kind::ipv4, "198.51.100.1", 22},
                                                         "ads.example", "/usr/bin/curl"));
    f.provider->handleNewFlow(std::make_shared<FakeFlow>(Protocol::tcp, platform::FlowEndpoint{Kind::ipv4, "198.51.100.1", 443},
                                                         "fine.example", "/usr/bin/curl"));
    bool completed = false;
    f.provider->stopProxy(1, [&] { completed = true; });
    // Checked without waiting: the completion must have been called by the time stopProxy returns,
    // and it writes to a local variable.
    EXPECT_TRUE(completed);
    EXPECT_TRUE(f.logs.sink->contains("[LIFECYCLE] Transparent Proxy stopping - reason: 1"));
    EXPECT_TRUE(f.logs.sink->contains("[STATS] Final stats: flows=2, blocked=1, allowed=1"));
    // Read from the database and not from the recorder, so stopping must have written out the
    // counts still in memory. Both flows belong to one application, and the total includes the
    // blocked one.
    auto stats = f.database->getAppStats("/usr/bin/curl", 1);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->totalConnections, 2);
}

}  // namespace
}  // namespace ferrow::contentfilter
