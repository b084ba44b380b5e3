/*
 * Sends the calls of the daemon protocol over a real socket and checks both what reached the
 * service and what came back. A call passes from TolvaneDaemonClient through RpcClient and
 * RpcServer to the TolvaneDaemonServer binding, which hands it to RecordingDaemon on the server's
 * queue; the reply travels back and is turned into text for comparison. The recorded calls have no
 * lock, so the tests read them through that same queue. Other tests speak to RpcClient directly,
 * to send malformed requests and to look at the JSON keys, or check the method table and the error
 * codes with no socket at all.
 */
#include "shared/TolvaneDaemonClient.h"
#include "shared/TolvaneDaemonError.h"
#include "shared/TolvaneDaemonProtocol.h"
#include "shared/TolvaneDaemonServer.h"
#include "shared/TolvaneDaemonXPC.h"
#include "shared/UninstallRetention.h"

#include <algorithm>
#include <future>
#include <thread>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "platform/CaptureLogSink.h"
#include "platform/RpcClient.h"
#include "platform/RpcError.h"
#include "platform/RpcServer.h"
#include "platform/TempDir.h"
#include "shared/Iso8601Date.h"

using namespace ferrow::shared;
using ferrow::platform::CaptureLogSink;
using ferrow::platform::Logger;
using ferrow::platform::RpcClient;
using ferrow::platform::RpcPeerCheck;
using ferrow::platform::RpcServer;
using ferrow::platform::SerialQueue;
using ferrow::test::TempDir;
using json = nlohmann::json;
using P = TolvaneDaemonProtocol;
using namespace std::chrono_literals;

namespace {

// Shows a missing value as a word of its own, so it cannot be confused with an empty string.
std::string opt(const std::optional<std::string>& value) { return value ? *value : "<none>"; }
// Ends each entry with a semicolon, so an empty list gives "[]" while a list holding one empty
// string gives "[;]".
std::string list(const std::vector<std::string>& values) {
    std::string text = "[";
    for (const auto& value : values) text += value + ";";
    return text + "]";
}
std::string b(bool value) { return value ? "true" : "false"; }

// Records each call as text and answers with values that differ per method.
class RecordingDaemon : public TolvaneDaemonProtocol {
public:
    std::vector<std::string> calls;  // touched on the server's handler queue only

    void getStatus(StatusReply reply) override {
        // The call is noted before the reply is sent, so a test that has its reply will also find
        // the call.
        calls.push_back("getStatus");
        reply({true, true, 0, 0, true, "1.0.0"});
    }
    void getBlocklistStats(BlocklistStatsReply reply) override {
        calls.push_back("getBlocklistStats");
        // With no date here, the missing value has to survive the trip through JSON. A real date
        // is checked further down, without the socket.
        reply({12, 0, 0, std::nullopt, {"adult"}});
    }
    void getEnabledCategories(ListReply reply) override {
        calls.push_back("getEnabledCategories");
        reply({"adsTrackersPro", "malwarePhishing"});
    }
    void isParentalControlEnabled(FlagReply reply) override {
        calls.push_back("isParentalControlEnabled");
        reply(true);
    }
    void setFilteringEnabled(bool enabled, bool systemInitiated, std::optional<std::string> pin,
                             OutcomeReply reply) override {
        calls.push_back("setFilteringEnabled " + b(enabled) + " " + b(systemInitiated) + " " + opt(pin));
        reply(true, std::nullopt);
    }
    void setEnabledCategories(std::vector<std::string> categories, std::optional<std::string> presetId,
                              std::optional<std::string> pin, OutcomeReply reply) override {
        calls.push_back("setEnabledCategories " + list(categories) + " " + opt(presetId) + " " + opt(pin));
        // A refusal with a text. The client has to pass on both the false and the message, which
        // replies of plain success would not show.
        reply(false, "Settings are locked. Unlock parental controls to make changes.");
    }
    void triggerBlocklistUpdateWithForce(bool force, OutcomeReply reply) override {
        calls.push_back("triggerBlocklistUpdateWithForce " + b(force));
        reply(false, "Failed to update blocklist");
    }
    void triggerBlocklistUpdate(OutcomeReply reply) override {
        calls.push_back("triggerBlocklistUpdate");
        reply(true, std::nullopt);
    }
    void enableParentalControl(std::string pin, OutcomeReply reply) override {
        calls.push_back("enableParentalControl " + pin);
        reply(true, std::nullopt);
    }
    void disableParentalControl(std::string pin, OutcomeReply reply) override {
        calls.push_back("disableParentalControl " + pin);
        reply(false, "Invalid PIN");
    }
    void validatePin(std::string pin, FlagReply reply) override {
        calls.push_back("validatePin " + pin);
        // False here, while the other flag methods answer true, so a binding that sent a fixed
        // value would be noticed.
        reply(false);
    }
    void changePin(std::string currentPin, std::string newPin, OutcomeReply reply) override {
        // Both PINs are strings, so swapping them would still compile. The recorded order is what
        // shows it.
        calls.push_back("changePin " + currentPin + " " + newPin);
        reply(true, std::nullopt);
    }
    void getParentalLockState(FlagReply reply) override {
        calls.push_back("getParentalLockState");
        reply(true);
    }
    void setParentalLockState(bool locked, OutcomeReply reply) override {
        calls.push_back("setParentalLockState " + b(locked));
        reply(true, std::nullopt);
    }
    void getUserAllowlist(ListReply reply) override {
        calls.push_back("getUserAllowlist");
        reply({"good.example"});
    }
    void setUserAllowlist(std::vector<std::string> domains, std::optional<std::string> pin,
                          OutcomeReply reply) override {
        calls.push_back("setUserAllowlist " + list(domains) + " " + opt(pin));
        reply(true, std::nullopt);
    }
    void getUserBlocklist(ListReply reply) override {
        calls.push_back("getUserBlocklist");
        // An empty list, unlike the one for the allowlist: it covers a reply with no entries and
        // tells the two getters apart.
        reply({});
    }
    void setUserBlocklist(std::vector<std::string> domains, std::optional<std::string> pin,
                          OutcomeReply reply) override {
        calls.push_back("setUserBlocklist " + list(domains) + " " + opt(pin));
        reply(true, std::nullopt);
    }
    void getExceptionPreferences(ExceptionPreferencesReply reply) override {
        calls.push_back("getExceptionPreferences");
        // Only the first list has an entry, so exchanging the two lists would change the text.
        reply({"out.bundle"}, {});
    }
    void setExceptionBundle(std::string bundleIdentifier, bool enabled, bool defaultEnabled,
                            std::optional<std::string> pin, OutcomeReply reply) override {
        // enabled and defaultEnabled are neighbouring flags of the same type. The test sends false
        // and true, so an exchange shows in this text.
        calls.push_back("setExceptionBundle " + bundleIdentifier + " " + b(enabled) + " " + b(defaultEnabled) + " " +
                        opt(pin));
        reply(true, std::nullopt);
    }
    void reportCurrentNetwork(std::string ssid, std::optional<std::string> bssid, bool isEnterprise,
                              NetworkReportReply reply) override {
        calls.push_back("reportCurrentNetwork " + ssid + " " + opt(bssid) + " " + b(isEnterprise));
        reply(true, std::nullopt);
    }
    void networkHeartbeat(std::string ssid, OutcomeReply reply) override {
        calls.push_back("networkHeartbeat " + ssid);
        reply(true, std::nullopt);
    }
    void getTrustedNetworks(TrustedNetworksReply reply) override {
        calls.push_back("getTrustedNetworks");
        // The first network has neither BSSID nor access points and the second has both, so the
        // optional parts are covered when absent and when present.
        reply({{"Home", true, std::nullopt}, {"Office", false, "aa:bb:cc:dd:ee:ff", {"AA:BB:CC:DD:EE:01", "AA:BB:CC:DD:EE:02"}}});
    }
    void addTrustedNetwork(std::string ssid, std::optional<std::string> bssid, std::optional<std::string> pin,
                           OutcomeReply reply) override {
        calls.push_back("addTrustedNetwork " + ssid + " " + opt(bssid) + " " + opt(pin));
        reply(false, "Network 'Home' is already in the trusted list");
    }
    void removeTrustedNetwork(std::string ssid, std::optional<std::string> pin, OutcomeReply reply) override {
        calls.push_back("removeTrustedNetwork " + ssid + " " + opt(pin));
        reply(true, std::nullopt);
    }
    void setTrustedNetworkEnabled(std::string ssid, bool enabled, std::optional<std::string> pin,
                                  OutcomeReply reply) override {
        calls.push_back("setTrustedNetworkEnabled " + ssid + " " + b(enabled) + " " + opt(pin));
        reply(true, std::nullopt);
    }
    void clearTrustedNetworkFlag(OutcomeReply reply) override {
        calls.push_back("clearTrustedNetworkFlag");
        reply(true, std::nullopt);
    }
    void setLoggingLevel(int64_t level, OutcomeReply reply) override {
        // The number is noted unchecked. A level that is refused in a test was therefore stopped
        // before it got here.
        calls.push_back("setLoggingLevel " + std::to_string(level));
        reply(true, std::nullopt);
    }
    void setBlocklistFormatVersion(int64_t version, OutcomeReply reply) override {
        calls.push_back("setBlocklistFormatVersion " + std::to_string(version));
        reply(true, std::nullopt);
    }
    void getBandwidthPollInterval(IntegerReply reply) override {
        calls.push_back("getBandwidthPollInterval");
        reply(30);
    }
    void setBandwidthPollInterval(int64_t seconds, OutcomeReply reply) override {
        calls.push_back("setBandwidthPollInterval " + std::to_string(seconds));
        reply(true, std::nullopt);
    }
    void getAppRules(AppRulesReply reply) override {
        calls.push_back("getAppRules");
        reply({{"/usr/bin/app", "blockAll"}});
    }
    void setAppRule(std::string signingIdentifier, std::string policy, std::optional<std::string> pin,
                    OutcomeReply reply) override {
        // The policy is noted as text, unchecked, so refusing an unknown name is up to the layers
        // in front of this class.
        calls.push_back("setAppRule " + signingIdentifier + " " + policy + " " + opt(pin));
        reply(true, std::nullopt);
    }
    void removeAppRule(std::string signingIdentifier, std::optional<std::string> pin, OutcomeReply reply) override {
        calls.push_back("removeAppRule " + signingIdentifier + " " + opt(pin));
        reply(true, std::nullopt);
    }
    void performUninstallCleanup(int64_t retentionLevel, std::string appPath, OutcomeReply reply) override {
        calls.push_back("performUninstallCleanup " + std::to_string(retentionLevel) + " " + appPath);
        // This answer is false even for a valid request, so a test cannot take a false reply as
        // proof that the request was turned away.
        reply(false, "Failed to complete uninstallation cleanup");
    }
};

// Joins a client and a server in one process through a socket in a temporary directory. The
// server's handler leads through binding to daemon and runs on queue. These three are declared
// before server, so that they are destroyed after it; keep that order when adding members.
class TolvaneDaemonProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The client lives in the same process as the server, so the one program admitted is the
        // test's own binary, found through /proc/self/exe.
        RpcServer::Options options{TolvaneDaemonXPC::socketPath(run.path()),
                                   RpcPeerCheck(std::nullopt, {std::filesystem::read_symlink("/proc/self/exe")}),
                                   0660, std::nullopt};
        server = std::make_unique<RpcServer>(std::move(options), queue, binding.handler(), logger);
        // Started before the client is made, so the socket is there when the client first needs
        // it.
        server->start();
        rpc = std::make_shared<RpcClient>(TolvaneDaemonXPC::socketPath(run.path()), logger);
        // The handler may run on a thread other than the test's, so the list of errors is guarded
        // by the mutex. The selector is put in front to show which call failed.
        client = std::make_unique<TolvaneDaemonClient>(rpc, [this](const std::string& selector, const std::string& message) {
            std::lock_guard lock(mutex);
            errors.push_back(selector + ": " + message);
        });
    }
    void TearDown() override {
        // Stopped while the fixture is still whole, so that no request is being handled when its
        // members are destroyed.
        server->stop();
        rpc.reset();
    }

    // Runs one client call and waits for its reply text.
    std::string roundTrip(const std::function<void(TolvaneDaemonClient&, std::function<void(std::string)>)>& call) {
        // Shared with the callback, because a reply may come after the wait below has given up.
        // The callback then still has a valid promise to set.
        auto promise = std::make_shared<std::promise<std::string>>();
        auto future = promise->get_future();
        call(*client, [promise](std::string text) { promise->set_value(std::move(text)); });
        // A reply that never comes gives a text that matches no expected one, so the case fails
        // instead of hanging the run.
        if (future.wait_for(10s) != std::future_status::ready) return "<no reply>";
        return future.get();
    }
    // Runs the read on the handler queue. The queue is serial, so the read cannot overlap a
    // push_back and comes after the calls already handled.
    std::string lastCall() {
        std::string call;
        queue.sync([&] { call = daemon.calls.empty() ? "<none>" : daemon.calls.back(); });
        return call;
    }
    // Taken through the queue for the same reason as lastCall. Comparing the count before and
    // after a request shows whether it reached the service.
    size_t callCount() {
        size_t count = 0;
        queue.sync([&] { count = daemon.calls.size(); });
        return count;
    }

    TempDir run;
    std::shared_ptr<CaptureLogSink> log = std::make_shared<CaptureLogSink>();
    Logger logger{"test", "Daemon", {log}};
    SerialQueue queue{"quenmark.Tolvane.daemon.test"};
    RecordingDaemon daemon;
    TolvaneDaemonServer binding{daemon, logger};
    std::unique_ptr<RpcServer> server;
    std::shared_ptr<RpcClient> rpc;
    std::unique_ptr<TolvaneDaemonClient> client;
    // Guards errors and nothing else; the recorded calls are protected by the queue.
    std::mutex mutex;
    std::vector<std::string> errors;
};

using Done = std::function<void(std::string)>;
P::OutcomeReply outcome(Done done) {
    return [done](bool success, std::optional<std::string> message) { done(b(success) + " " + opt(message)); };
}
P::FlagReply flag(Done done) {
    return [done](bool value) { done(b(value)); };
}
P::ListReply values(Done done) {
    return [done](std::vector<std::string> v) { done(list(v)); };
}

}  // namespace

TEST(TolvaneDaemonProtocolTableTest, ThirtyFiveMethodsInDeclarationOrder) {
    const auto& methods = P::methods();
    // A set drops duplicates, so two methods with the same selector would bring the size below 35.
    std::set<std::string_view> selectors;
    for (const auto& method : methods) selectors.insert(method.selector);
    EXPECT_EQ(selectors.size(), 35u);
    EXPECT_EQ(methods.front().selector, "getStatusWithReply:");
    EXPECT_EQ(methods.back().selector, "performUninstallCleanupWithRetentionLevel:appPath:reply:");
    EXPECT_EQ(P::methodForSelector("validatePin:reply:"), P::Method::validatePin);
    // A selector has to match in full: this one lacks the reply part and finds nothing.
    EXPECT_FALSE(P::methodForSelector("validatePin:"));
    for (size_t i = 0; i < methods.size(); ++i) {
        // a selector has one colon per argument plus the reply
        auto colons = std::count(methods[i].selector.begin(), methods[i].selector.end(), ':');
        // For example validatePin:reply: has two colons and so one argument, while
        // getStatusWithReply: has one colon and none.
        EXPECT_EQ(static_cast<size_t>(colons), methods[i].argumentCount + 1) << methods[i].selector;
        // The position in the table must equal the value in the enum. A method added in the middle
        // of just one of them would shift those after it and fail here.
        EXPECT_EQ(P::methodForSelector(methods[i].selector), static_cast<P::Method>(i));
    }
    EXPECT_STREQ(TolvaneDaemonXPC::machServiceName, "quenmark.Tolvane.daemon");
    EXPECT_EQ(TolvaneDaemonXPC::socketPath("/run/ferrow"), "/run/ferrow/quenmark.Tolvane.daemon.sock");
}

// Each case makes one call through the typed client and names two texts: the call as the service
// must have noted it, with its arguments in order, and the reply as the client must have received
// it.
TEST_F(TolvaneDaemonProtocolTest, EveryMethodRoundTripsThroughTheSocket) {
    struct Case {
        std::function<void(TolvaneDaemonClient&, Done)> call;
        std::string expectedCall;
        std::string expectedReply;
    };
    // The arguments are picked so that mistakes show: flags side by side mostly differ, and the
    // optional PIN is given in some cases and left out in others. The expected replies repeat the
    // values RecordingDaemon gives, so the two must be changed together.
    const std::vector<Case> cases = {
        {[](auto& c, Done d) {
             c.getStatus([d](P::Status s) {
                 // The fields are joined without separators, which gives "truetrue00true1.0.0":
                 // two flags, two counts, the third flag and the version.
                 d(b(s.filteringEnabled) + b(s.extensionActive) + std::to_string(s.blockedCount) +
                   std::to_string(s.allowedCount) + b(s.parentalControlEnabled) + s.daemonVersion);
             });
         },
         "getStatus", "truetrue00true1.0.0"},
        {[](auto& c, Done d) {
             c.getBlocklistStats([d](P::BlocklistStats s) {
                 // The date is reduced to "date" or "null", since the only question here is
                 // whether a missing one stays missing.
                 d(std::to_string(s.totalDomains) + " " + (s.lastUpdated ? "date" : "null") + " " + list(s.categories));
             });
         },
         "getBlocklistStats", "12 null [adult;]"},
        {[](auto& c, Done d) { c.getEnabledCategories(values(d)); }, "getEnabledCategories",
         "[adsTrackersPro;malwarePhishing;]"},
        {[](auto& c, Done d) { c.isParentalControlEnabled(flag(d)); }, "isParentalControlEnabled", "true"},
        {[](auto& c, Done d) { c.setFilteringEnabled(true, false, std::nullopt, outcome(d)); },
         "setFilteringEnabled true false <none>", "true <none>"},
        {[](auto& c, Done d) { c.setEnabledCategories({"adult", "gambling"}, "pro", "1234", outcome(d)); },
         "setEnabledCategories [adult;gambling;] pro 1234",
         "false Settings are locked. Unlock parental controls to make changes."},
        {[](auto& c, Done d) { c.triggerBlocklistUpdateWithForce(true, outcome(d)); },
         "triggerBlocklistUpdateWithForce true", "false Failed to update blocklist"},
        {[](auto& c, Done d) { c.triggerBlocklistUpdate(outcome(d)); }, "triggerBlocklistUpdate", "true <none>"},
        {[](auto& c, Done d) { c.enableParentalControl("0000", outcome(d)); }, "enableParentalControl 0000",
         "true <none>"},
        {[](auto& c, Done d) { c.disableParentalControl("1111", outcome(d)); }, "disableParentalControl 1111",
         "false Invalid PIN"},
        {[](auto& c, Done d) { c.validatePin("2222", flag(d)); }, "validatePin 2222", "false"},
        {[](auto& c, Done d) { c.changePin("1", "2", outcome(d)); }, "changePin 1 2", "true <none>"},
        {[](auto& c, Done d) { c.getParentalLockState(flag(d)); }, "getParentalLockState", "true"},
        {[](auto& c, Done d) { c.setParentalLockState(false, outcome(d)); }, "setParentalLockState false",
         "true <none>"},
        {[](auto& c, Done d) { c.getUserAllowlist(values(d)); }, "getUserAllowlist", "[good.example;]"},
        {[](auto& c, Done d) { c.setUserAllowlist({"a.example"}, std::nullopt, outcome(d)); },
         "setUserAllowlist [a.example;] <none>", "true <none>"},
        {[](auto& c, Done d) { c.getUserBlocklist(values(d)); }, "getUserBlocklist", "[]"},
        {[](auto& c, Done d) { c.setUserBlocklist({}, "9", outcome(d)); }, "setUserBlocklist [] 9", "true <none>"},
        {[](auto& c, Done d) {
             c.getExceptionPreferences([d](std::vector<std::string> out, std::vector<std::string> in) {
                 // The first list is printed first, so the expected "[out.bundle;][]" also fixes
                 // the order of the two.
                 d(list(out) + list(in));
             });
         },
         "getExceptionPreferences", "[out.bundle;][]"},
        {[](auto& c, Done d) { c.setExceptionBundle("bundle", false, true, std::nullopt, outcome(d)); },
         "setExceptionBundle bundle false true <none>", "true <none>"},
        {[](auto& c, Done d) {
             c.reportCurrentNetwork("Home", "aa", true, [d](bool trusted, std::optional<std::string> message) {
                 d(b(trusted) + " " + opt(message));
             });
         },
         "reportCurrentNetwork Home aa true", "true <none>"},
        {[](auto& c, Done d) { c.networkHeartbeat("Home", outcome(d)); }, "networkHeartbeat Home", "true <none>"},
        {[](auto& c, Done d) {
             c.getTrustedNetworks([d](std::vector<P::TrustedNetwork> networks) {
                 std::string text;
                 for (const auto& n : networks) {
                     text += n.ssid + "/" + b(n.enabled) + "/" + opt(n.bssid);
                     for (const auto& accessPoint : n.accessPoints) text += "/" + accessPoint;
                     text += ";";
                 }
                 d(text);
             });
         },
         "getTrustedNetworks", "Home/true/<none>;Office/false/aa:bb:cc:dd:ee:ff/AA:BB:CC:DD:EE:01/AA:BB:CC:DD:EE:02;"},
        {[](auto& c, Done d) { c.addTrustedNetwork("Home", std::nullopt, "5", outcome(d)); },
         "addTrustedNetwork Home <none> 5", "false Network 'Home' is already in the trusted list"},
        {[](auto& c, Done d) { c.removeTrustedNetwork("Cafe", std::nullopt, outcome(d)); },
         "removeTrustedNetwork Cafe <none>", "true <none>"},
        {[](auto& c, Done d) { c.setTrustedNetworkEnabled("Home", false, std::nullopt, outcome(d)); },
         "setTrustedNetworkEnabled Home false <none>", "true <none>"},
        {[](auto& c, Done d) { c.clearTrustedNetworkFlag(outcome(d)); }, "clearTrustedNetworkFlag", "true <none>"},
        {[](auto& c, Done d) { c.setLoggingLevel(2, outcome(d)); }, "setLoggingLevel 2", "true <none>"},
        {[](auto& c, Done d) { c.setBlocklistFormatVersion(3, outcome(d)); }, "setBlocklistFormatVersion 3",
         "true <none>"},
        {[](auto& c, Done d) { c.getBandwidthPollInterval([d](int64_t v) { d(std::to_string(v)); }); },
         "getBandwidthPollInterval", "30"},
        {[](auto& c, Done d) { c.setBandwidthPollInterval(300, outcome(d)); }, "setBandwidthPollInterval 300",
         "true <none>"},
        {[](auto& c, Done d) {
             c.getAppRules([d](std::vector<P::AppRuleEntry> rules) {
                 std::string text;
                 for (const auto& r : rules) text += r.signingIdentifier + "=" + r.policy + ";";
                 d(text);
             });
         },
         "getAppRules", "/usr/bin/app=blockAll;"},
        {[](auto& c, Done d) { c.setAppRule("/usr/bin/app", "allowAll", std::nullopt, outcome(d)); },
         "setAppRule /usr/bin/app allowAll <none>", "true <none>"},
        {[](auto& c, Done d) { c.removeAppRule("/usr/bin/app", "7", outcome(d)); }, "removeAppRule /usr/bin/app 7",
         "true <none>"},
        {[](auto& c, Done d) { c.performUninstallCleanup(1, "/opt/Ferrow", outcome(d)); },
         "performUninstallCleanup 1 /opt/Ferrow", "false Failed to complete uninstallation cleanup"},
    };
    // A method added to the protocol without a case here fails at this point, before the loop can
    // pass with a gap.
    ASSERT_EQ(cases.size(), P::methodCount);
    for (const auto& c : cases) {
        EXPECT_EQ(roundTrip(c.call), c.expectedReply) << c.expectedCall;
        // Comes after roundTrip, which has waited for the reply, so the last call noted is the one
        // this case made.
        EXPECT_EQ(lastCall(), c.expectedCall);
    }
    // One note per case: a request delivered twice would leave the last call right but the count
    // too high.
    EXPECT_EQ(callCount(), P::methodCount);
    std::lock_guard lock(mutex);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Accepted values must reach the service, while refused ones must be answered with the text for
// invalid input and leave the service uncalled.
TEST_F(TolvaneDaemonProtocolTest, OutOfRangeValuesAreRefusedBeforeTheService) {
    struct Case {
        std::function<void(TolvaneDaemonClient&, Done)> call;
        bool accepted;
    };
    // Each of these helpers builds a call for one value. The value is captured by copy, because
    // the call runs from the table long after the helper has returned.
    auto level = [](int64_t v) { return [v](TolvaneDaemonClient& c, Done d) { c.setLoggingLevel(v, outcome(d)); }; };
    auto format = [](int64_t v) {
        return [v](TolvaneDaemonClient& c, Done d) { c.setBlocklistFormatVersion(v, outcome(d)); };
    };
    auto interval = [](int64_t v) {
        return [v](TolvaneDaemonClient& c, Done d) { c.setBandwidthPollInterval(v, outcome(d)); };
    };
    auto retention = [](int64_t v) {
        return [v](TolvaneDaemonClient& c, Done d) { c.performUninstallCleanup(v, "/opt/Ferrow", outcome(d)); };
    };
    auto policy = [](std::string v) {
        return [v](TolvaneDaemonClient& c, Done d) { c.setAppRule("app", v, std::nullopt, outcome(d)); };
    };
    // Ranges are tried at their edges and just beyond. Level takes 0 to 2 and format 3 or 4. The
    // interval takes 0 or 10 to 300, so 5 and 9 are refused although they lie between accepted
    // values. Policy names must match exactly, so "BlockAll" fails where "blockAll" passes.
    const std::vector<Case> cases = {
        {level(0), true},     {level(2), true},      {level(3), false},      {level(-1), false},
        {format(3), true},    {format(4), true},     {format(2), false},     {format(5), false},
        {interval(0), true},  {interval(10), true},  {interval(300), true},  {interval(5), false},
        {interval(9), false}, {interval(301), false}, {interval(-1), false}, {retention(2), true},
        {retention(3), false}, {retention(-1), false}, {policy("useGlobal"), true}, {policy("blockAll"), true},
        {policy("BlockAll"), false}, {policy(""), false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        size_t before = callCount();
        std::string reply = roundTrip(cases[i].call);
        if (cases[i].accepted) {
            // The count decides here and not the reply: performUninstallCleanup answers false even
            // when its level of 2 is accepted.
            EXPECT_EQ(callCount(), before + 1) << i;
        } else {
            EXPECT_EQ(reply, "false Invalid input provided") << i;
            EXPECT_EQ(callCount(), before) << i;
        }
    }
}

// Uses RpcClient directly, since the typed client offers no way to leave out an argument or give
// it the wrong type.
TEST_F(TolvaneDaemonProtocolTest, MalformedRequestsGetAnErrorReplyAndReachNothing) {
    struct Case {
        const char* selector;
        json args;
        const char* error;
    };
    // Types are not converted: 1 is no flag, "1" and 1.5 are no integers, and 1234 is no PIN text.
    // One wrong entry refuses a whole list. The error names the argument and the full selector.
    const Case cases[] = {
        {"noSuchMethod:", json::object(), "unknown method: noSuchMethod:"},
        {"validatePin:reply:", json::object(), "invalid argument pin for validatePin:reply:"},
        {"validatePin:reply:", {{"pin", 1234}}, "invalid argument pin for validatePin:reply:"},
        {"setLoggingLevel:reply:", {{"level", 1.5}}, "invalid argument level for setLoggingLevel:reply:"},
        {"setLoggingLevel:reply:", {{"level", "1"}}, "invalid argument level for setLoggingLevel:reply:"},
        {"setUserAllowlist:pin:reply:", {{"domains", {"a", 1}}},
         "invalid argument domains for setUserAllowlist:pin:reply:"},
        {"setFilteringEnabled:systemInitiated:pin:reply:", {{"enabled", 1}, {"systemInitiated", false}},
         "invalid argument enabled for setFilteringEnabled:systemInitiated:pin:reply:"},
    };
    for (const auto& c : cases) {
        try {
            // An error reply comes out of callSync as an RpcError, so getting past this call means
            // the request was wrongly accepted.
            rpc->callSync(c.selector, c.args, 10s);
            // Records the failure and lets the loop go on, so one bad case does not hide the
            // others.
            ADD_FAILURE() << c.error;
        } catch (const ferrow::platform::RpcError& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
    // Zero over the whole loop: the arguments are checked before the service is called, so a bad
    // request has no partial effect.
    EXPECT_EQ(callCount(), 0u);
    // an absent optional argument is the same as null
    EXPECT_EQ(rpc->callSync("setFilteringEnabled:systemInitiated:pin:reply:",
                            {{"enabled", false}, {"systemInitiated", true}}, 10s),
              (json{{"success", true}, {"message", nullptr}}));
    // The request above had no pin, and the service saw it as a missing value, not as an empty
    // string.
    EXPECT_EQ(lastCall(), "setFilteringEnabled false true <none>");
}

// Reads the JSON itself. A key renamed in both the encoder and the decoder would still pass the
// typed round trips, but other programs that speak the protocol would no longer understand it.
TEST_F(TolvaneDaemonProtocolTest, ReplyDictionariesHaveTheirKeys) {
    auto stats = rpc->callSync("getBlocklistStatsWithReply:", json::object(), 10s);
    EXPECT_TRUE(stats["lastUpdated"].is_null());
    EXPECT_EQ(stats["totalDomains"], 12);
    auto networks = rpc->callSync("getTrustedNetworksWithReply:", json::object(), 10s)["networks"];
    ASSERT_EQ(networks.size(), 2u);
    EXPECT_EQ(networks[0], (json{{"ssid", "Home"}, {"enabled", true}}));  // exactly two keys without a BSSID
    EXPECT_EQ(networks[1]["bssid"], "aa:bb:cc:dd:ee:ff");
    EXPECT_EQ(networks[1]["accessPoints"], json({"AA:BB:CC:DD:EE:01", "AA:BB:CC:DD:EE:02"}));
    // The empty list has to arrive as an array. It is written as json::array() because a bare {}
    // would stand for null in this library.
    EXPECT_EQ(rpc->callSync("getExceptionPreferencesWithReply:", json::object(), 10s),
              (json{{"optedOut", {"out.bundle"}}, {"optedIn", json::array()}}));

    // RecordingDaemon gives no date, so a dated record goes through the encoder and decoder
    // directly. The date must keep the same ISO 8601 text.
    P::BlocklistStats dated{1, 0, 0, Iso8601Date::parse("2025-03-01T10:00:00Z"), {}};
    EXPECT_EQ(P::encodeBlocklistStats(dated)["lastUpdated"], "2025-03-01T10:00:00Z");
    EXPECT_EQ(P::decodeBlocklistStats(P::encodeBlocklistStats(dated)), dated);
    // The decoder is strict as well: the text "yes" does not count as a flag and throws.
    EXPECT_THROW(P::decodeOutcome({{"success", "yes"}}), std::invalid_argument);
}

TEST_F(TolvaneDaemonProtocolTest, LostConnectionGoesToTheErrorHandler) {
    // TearDown stops the server again after this test, so stop has to tolerate a second call.
    server->stop();
    // The client learns of the closed socket in its own time, so this polls for up to 1000 times 5
    // ms, about 5 seconds. Calling at once could still find the connection marked as open.
    for (int i = 0; i < 1000 && rpc->isConnected(); ++i) std::this_thread::sleep_for(5ms);
    bool replied = false;
    // The checks follow without a wait, so the error handler must have run by the time getStatus
    // returns. The callback holds a reference to a local variable, which is another reason it must
    // not be called later.
    client->getStatus([&](P::Status) { replied = true; });
    std::lock_guard lock(mutex);
    EXPECT_FALSE(replied);
    // The first colon belongs to the selector and the second was added by the fixture's handler.
    // The list holds this single entry, so the failure is reported once.
    EXPECT_EQ(errors, std::vector<std::string>{"getStatusWithReply:: connection closed"});
}

// Fixes the number and the text of each error. The numbers are checked in both directions, from
// raw value to code and back, so renumbering one side alone fails.
TEST(TolvaneDaemonErrorTest, CodesAndTexts) {
    using Code = TolvaneDaemonError::Code;
    struct Case { int64_t raw; Code code; const char* text; };
    const Case cases[] = {
        {1, Code::pinRequired, "PIN is required for this operation"},
        {2, Code::invalidPin, "Invalid PIN"},
        {3, Code::configWriteFailed, "Failed to write configuration"},
        {4, Code::blocklistUpdateFailed, "Failed to update blocklist"},
        {5, Code::extensionNotRunning, "System extension is not running"},
        {6, Code::parentalControlNotEnabled, "Parental control is not enabled"},
        {7, Code::invalidInput, "Invalid input provided"},
        {8, Code::uninstallFailed, "Failed to complete uninstallation cleanup"},
        {9, Code::settingsLocked, "Settings are locked. Unlock parental controls to make changes."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TolvaneDaemonError::codeFromRawValue(c.raw), c.code);
        TolvaneDaemonError error(c.code);
        EXPECT_STREQ(error.what(), c.text);
        EXPECT_EQ(error.errorCode(), c.raw);
    }
    // 0 and 10 lie just outside the known codes 1 to 9 and give no value, not some default code.
    EXPECT_FALSE(TolvaneDaemonError::codeFromRawValue(0));
    EXPECT_FALSE(TolvaneDaemonError::codeFromRawValue(10));
    EXPECT_EQ(TolvaneDaemonError(Code::invalidPin), TolvaneDaemonError(Code::invalidPin));
    EXPECT_EQ(uninstallRetentionFromRawValue(1), UninstallRetention::keepSettings);
    // The same limit that makes performUninstallCleanup refuse a level of 3 in the test of ranges
    // above.
    EXPECT_FALSE(uninstallRetentionFromRawValue(3));
}
