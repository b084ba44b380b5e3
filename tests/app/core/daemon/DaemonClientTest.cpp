/*
 * Drives a DaemonClient against a real daemon, a scripted server or an unused socket path, and
 * checks what it sends and how each call ends. A call takes its completion from Completions, which
 * turns the result into text through the describe overloads and files it in that call's own slot.
 * Expectations are therefore plain strings, and a call that completes twice shows up as a slot
 * with two entries. Completions are delivered while the event loop runs, so a test issues calls,
 * spins until allDone and then reads the slots. The deadline tests give the client a manual clock
 * and move time themselves, while the others use the fixture's real timers.
 */
#include "app/core/daemon/DaemonClient.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/foundation/AppVersion.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/foundation/TimerScheduler.h"
#include "support/EventLoop.h"
#include "support/ScriptedRpcServer.h"
#include "support/TempDir.h"
#include "support/TestDaemon.h"
#include "support/TestLogger.h"

using ferrow::app::DaemonClient;
using ferrow::app::DaemonClientError;
using ferrow::app::DaemonResult;
using ferrow::app::DaemonStatus;
using ferrow::app::ExceptionPreferences;
using ferrow::app::TrustedNetworkInfo;
using ferrow::app::TrustedNetworkResult;
using ferrow::shared::AppRule;
using ferrow::shared::AppRulePolicy;
using ferrow::test::spinFor;
using ferrow::test::spinUntil;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The daemon and the application carry the product's one version.
std::string productVersion() { return ferrow::app::AppVersion::current().appVersion().toStdString(); }

// Results as text, so a table can hold them.
std::string describe(const std::monostate&) { return "ok"; }
// A string literal passed to describe would convert to bool and land here as "true", so fixed
// texts are appended directly and not sent through describe.
std::string describe(bool value) { return value ? "true" : "false"; }
// Keeps the order of the list, so a reordered answer fails the comparison. An empty list and a
// list holding one empty text both come out as "[]".
std::string describe(const QStringList& values) { return "[" + values.join(",").toStdString() + "]"; }
// The field order and spelling are part of the expected strings in both tables below: a field
// added here has to be added to those texts too.
std::string describe(const DaemonStatus& s) {
    return "filtering=" + describe(s.filteringEnabled) + " extension=" + describe(s.extensionActive) +
           " blocked=" + std::to_string(s.blockedCount) + " allowed=" + std::to_string(s.allowedCount) +
           " parental=" + describe(s.parentalControlEnabled) + " version=" + s.daemonVersion.toStdString();
}
// Gives a set one fixed spelling. QSet iterates in hash order, which can differ between runs, so
// the names are sorted before they are joined.
std::string describe(const ExceptionPreferences& p) {
    auto sorted = [](const QSet<QString>& set) {
        QStringList list(set.begin(), set.end());
        list.sort();
        return describe(list);
    };
    return "out=" + sorted(p.optedOut) + " in=" + sorted(p.optedIn);
}
std::string describe(const TrustedNetworkResult& r) { return "trusted=" + describe(r.isTrusted); }
// Writes one {ssid bssid enabled accessPoints...} group for each network, with "-" for an absent
// bssid and nothing between groups. An empty ssid leaves its place blank: a network with bssid x
// that is enabled reads "{ x true}".
std::string describe(const std::vector<TrustedNetworkInfo>& networks) {
    std::string text = "[";
    for (const auto& n : networks) {
        text += "{" + n.ssid.toStdString() + " " + (n.bssid ? n.bssid->toStdString() : "-") + " " +
                describe(n.enabled);
        // The space goes in front of each access point, so a network without any ends right after
        // its flag: "{A - true}" next to "{B - false AA:01}".
        for (const auto& accessPoint : n.accessPoints) text += " " + accessPoint.toStdString();
        text += "}";
    }
    return text + "]";
}
// Shows the policy by its raw value, the same text that travels on the wire, as in "{/usr/bin/curl
// blockAll}". The order of the rules is kept.
std::string describe(const std::vector<AppRule>& rules) {
    std::string text = "[";
    for (const auto& r : rules) text += "{" + r.signingIdentifier + " " + std::string(ferrow::shared::rawValue(r.policy)) + "}";
    return text + "]";
}
// The leading "error " keeps a failure from being mistaken for a value. The kind is part of the
// text because the tests tell a refused operation, a lost reply and a failed connection apart.
std::string describe(const DaemonClientError& e) {
    // The last branch catches whatever is not one of the first two kinds, so a kind added to the
    // enum would read as connectionFailed until it gets a branch here.
    const char* kind = e.kind() == DaemonClientError::Kind::operationFailed ? "operationFailed"
                       : e.kind() == DaemonClientError::Kind::replyDropped ? "replyDropped"
                                                                           : "connectionFailed";
    return std::string("error ") + kind + ": " + e.errorDescription().toStdString();
}
// Picks the value's or the error's overload. An overload for a new result type has to stand above
// this template: lookup from here sees only earlier declarations, and argument-dependent lookup
// does not search this unnamed namespace.
template <typename T>
std::string describe(const DaemonResult<T>& result) {
    return result.ok() ? describe(result.value()) : describe(result.error());
}

// Collects the completions of calls; each call's texts land in one slot.
struct Completions {
    // The outer index is the order in which next() was called, not the order of completion. An
    // empty slot is a call still outstanding, and more than one text in a slot is a call that
    // completed repeatedly.
    std::vector<std::vector<std::string>> calls;

    // Opens a slot and returns the completion that fills it. T appears only in the return type, so
    // callers have to name it, as in next<bool>(). The completion holds a pointer to this object,
    // which must therefore be alive and at the same address whenever a completion runs.
    template <typename T>
    DaemonClient::Completion<T> next() {
        calls.emplace_back();
        size_t index = calls.size() - 1;
        // Captures the index and not a reference to the slot, because a later next() can
        // reallocate the outer vector and leave such a reference dangling.
        return [this, index](DaemonResult<T> result) { calls[index].push_back(describe(result)); };
    }
    // Covers all slots opened so far, not just the latest. It is also true when none was opened,
    // so next() has to run before the wait starts; passing its result as the call's argument
    // ensures that.
    bool allDone() const {
        return std::all_of(calls.begin(), calls.end(), [](const auto& s) { return !s.empty(); });
    }
};

using Call = std::function<void(DaemonClient&, Completions&)>;

// One step of the walk through the daemon's states: a call, the frame it must produce and the
// answer it must decode to.
struct Row {
    std::string name;
    // The rows store generic lambdas here. Their parameters are auto, which makes the type of d
    // dependent, hence the spelling d.template next<...>().
    Call call;
    json request;        // {"method","args"} as it must reach the daemon
    // A text starting with '*' is a pattern: its first and last characters are dropped and the
    // rest has to occur somewhere in the result. Other texts must match in full. It must not be
    // empty, since its first character is read.
    std::string result;  // the completion, described
};

// GoogleTest builds a new fixture for each test, so directory, log and timers are not shared
// between tests. They also outlive the clients, which are locals of the test bodies and are handed
// the scheduler and the logger.
class DaemonClientTest : public ::testing::Test {
protected:
    ferrow::test::TempDir dir;
    ferrow::test::TestLogger log;
    ferrow::app::TimerScheduler timers;
};

}  // namespace

// Every operation against the real daemon, through a relay that records the
// frames: the method and arguments on the wire (absent texts as null, empty
// ones as "") and the decoded answer, in an order that walks the daemon
// through its states.
TEST_F(DaemonClientTest, EveryOperationSendsItsMethodAndDecodesTheDaemonsAnswer) {
    ferrow::test::TestDaemon daemon(dir.path() / "daemon");
    ASSERT_TRUE(daemon.start()) << daemon.output();
    // The client is given only the relay's path, so whatever it sends to the daemon passes the
    // recorder first.
    ferrow::test::RecordingRelay relay(dir.path() / "relay.sock", daemon.socketPath());
    DaemonClient client(dir.path() / "relay.sock", timers, log.logger);

    const std::optional<QString> none;
    // The optional decides what is sent, not the QString. This one is engaged around a null
    // QString and must go out as "", while none above must go out as null.
    const std::optional<QString> empty = QString();
    const std::string locked =
        "error operationFailed: Settings are locked. Unlock parental controls to make changes.";
    // The order matters, because each row runs on the state left by those before it. For example,
    // the PIN set as 1234 becomes 5678, which the later validatePin and disableParentalControl
    // rows use, and the refused write needs the lock set just before it. The trusted network and
    // app rule rows pass no PIN or an empty one and succeed only after parental control is off
    // again.
    const std::vector<Row> rows = {
        // A fresh daemon's first start writes config.json with filtering on.
        {"getStatus", [](auto& c, auto& d) { c.getStatus(d.template next<DaemonStatus>()); },
         {{"method", "getStatusWithReply:"}, {"args", json::object()}},
         "filtering=true extension=true blocked=0 allowed=0 parental=false version=" + productVersion()},
        {"setFilteringEnabled", [&](auto& c, auto& d) { c.setFilteringEnabled(true, false, none, d.template next<std::monostate>()); },
         {{"method", "setFilteringEnabled:systemInitiated:pin:reply:"},
          {"args", {{"enabled", true}, {"systemInitiated", false}, {"pin", nullptr}}}},
         "ok"},
        {"setEnabledCategories without preset or PIN",
         [&](auto& c, auto& d) {
             // JSON arrays compare in order, so the client has to pass the categories on as given.
             // Sorting them would put adsTrackersPro first and fail the row.
             c.setEnabledCategories({"malwarePhishing", "adsTrackersPro"}, none, none, d.template next<std::monostate>());
         },
         {{"method", "setEnabledCategories:presetId:pin:reply:"},
          {"args", {{"categories", {"malwarePhishing", "adsTrackersPro"}}, {"presetId", nullptr}, {"pin", nullptr}}}},
         "ok"},
        {"setEnabledCategories with empty texts",
         [&](auto& c, auto& d) { c.setEnabledCategories({"gambling"}, empty, empty, d.template next<std::monostate>()); },
         {{"method", "setEnabledCategories:presetId:pin:reply:"},
          {"args", {{"categories", {"gambling"}}, {"presetId", ""}, {"pin", ""}}}},
         "ok"},
        {"triggerBlocklistUpdate", [](auto& c, auto& d) { c.triggerBlocklistUpdate(true, d.template next<std::monostate>()); },
         {{"method", "triggerBlocklistUpdateWithForce:reply:"}, {"args", {{"force", true}}}}, "*operationFailed*"},
        {"getUserAllowlist", [](auto& c, auto& d) { c.getUserAllowlist(d.template next<QStringList>()); },
         {{"method", "getUserAllowlistWithReply:"}, {"args", json::object()}}, "[]"},
        {"setUserAllowlist",
         [&](auto& c, auto& d) { c.setUserAllowlist({"b.example", "a.example"}, none, d.template next<std::monostate>()); },
         {{"method", "setUserAllowlist:pin:reply:"}, {"args", {{"domains", {"b.example", "a.example"}}, {"pin", nullptr}}}},
         "ok"},
        {"getUserBlocklist", [](auto& c, auto& d) { c.getUserBlocklist(d.template next<QStringList>()); },
         {{"method", "getUserBlocklistWithReply:"}, {"args", json::object()}}, "[]"},
        {"setUserBlocklist",
         [&](auto& c, auto& d) { c.setUserBlocklist({"c.example"}, empty, d.template next<std::monostate>()); },
         {{"method", "setUserBlocklist:pin:reply:"}, {"args", {{"domains", {"c.example"}}, {"pin", ""}}}}, "ok"},
        {"getUserBlocklist after the change", [](auto& c, auto& d) { c.getUserBlocklist(d.template next<QStringList>()); },
         {{"method", "getUserBlocklistWithReply:"}, {"args", json::object()}}, "[c.example]"},
        {"setExceptionBundle",
         [&](auto& c, auto& d) { c.setExceptionBundle("zoom", true, false, none, d.template next<std::monostate>()); },
         {{"method", "setExceptionBundle:enabled:defaultEnabled:pin:reply:"},
          {"args", {{"bundleIdentifier", "zoom"}, {"enabled", true}, {"defaultEnabled", false}, {"pin", nullptr}}}},
         "ok"},
        {"getExceptionPreferences", [](auto& c, auto& d) { c.getExceptionPreferences(d.template next<ExceptionPreferences>()); },
         {{"method", "getExceptionPreferencesWithReply:"}, {"args", json::object()}}, "out=[] in=[zoom]"},
        {"isParentalControlEnabled", [](auto& c, auto& d) { c.isParentalControlEnabled(d.template next<bool>()); },
         {{"method", "isParentalControlEnabledWithReply:"}, {"args", json::object()}}, "false"},
        {"enableParentalControl", [](auto& c, auto& d) { c.enableParentalControl("1234", d.template next<std::monostate>()); },
         {{"method", "enableParentalControlWithPin:reply:"}, {"args", {{"pin", "1234"}}}}, "ok"},
        {"validatePin with a wrong PIN", [](auto& c, auto& d) { c.validatePin("0000", d.template next<bool>()); },
         {{"method", "validatePin:reply:"}, {"args", {{"pin", "0000"}}}}, "false"},
        {"changePin", [](auto& c, auto& d) { c.changePin("1234", "5678", d.template next<std::monostate>()); },
         {{"method", "changePinWithCurrentPin:newPin:reply:"}, {"args", {{"currentPin", "1234"}, {"newPin", "5678"}}}},
         "ok"},
        {"getParentalLockState", [](auto& c, auto& d) { c.getParentalLockState(d.template next<bool>()); },
         {{"method", "getParentalLockStateWithReply:"}, {"args", json::object()}}, "true"},
        {"setParentalLockState", [](auto& c, auto& d) { c.setParentalLockState(true, d.template next<std::monostate>()); },
         {{"method", "setParentalLockStateWithLocked:reply:"}, {"args", {{"locked", true}}}}, "ok"},
        {"a write while locked",
         [&](auto& c, auto& d) { c.setUserAllowlist({}, none, d.template next<std::monostate>()); },
         {{"method", "setUserAllowlist:pin:reply:"}, {"args", {{"domains", json::array()}, {"pin", nullptr}}}}, locked},
        {"validatePin", [](auto& c, auto& d) { c.validatePin("5678", d.template next<bool>()); },
         {{"method", "validatePin:reply:"}, {"args", {{"pin", "5678"}}}}, "true"},
        {"unlock after the PIN", [](auto& c, auto& d) { c.setParentalLockState(false, d.template next<std::monostate>()); },
         {{"method", "setParentalLockStateWithLocked:reply:"}, {"args", {{"locked", false}}}}, "ok"},
        {"disableParentalControl with a wrong PIN",
         [](auto& c, auto& d) { c.disableParentalControl("1111", d.template next<std::monostate>()); },
         {{"method", "disableParentalControlWithPin:reply:"}, {"args", {{"pin", "1111"}}}}, "*operationFailed*"},
        {"disableParentalControl", [](auto& c, auto& d) { c.disableParentalControl("5678", d.template next<std::monostate>()); },
         {{"method", "disableParentalControlWithPin:reply:"}, {"args", {{"pin", "5678"}}}}, "ok"},
        {"reportCurrentNetwork",
         [&](auto& c, auto& d) { c.reportCurrentNetwork("Home", none, false, d.template next<TrustedNetworkResult>()); },
         {{"method", "reportCurrentNetworkWithSsid:bssid:isEnterprise:reply:"},
          {"args", {{"ssid", "Home"}, {"bssid", nullptr}, {"isEnterprise", false}}}},
         "trusted=false"},
        {"addTrustedNetwork",
         [&](auto& c, auto& d) {
             // This address is what getTrustedNetworks shows three rows later. The second add of
             // "Home" carries no bssid and is still refused, so the ssid alone decides what counts
             // as a duplicate, and the stored address stays.
             c.addTrustedNetwork("Home", QString("aa:bb:cc:dd:ee:ff"), none, d.template next<std::monostate>());
         },
         {{"method", "addTrustedNetworkWithSsid:bssid:pin:reply:"},
          {"args", {{"ssid", "Home"}, {"bssid", "aa:bb:cc:dd:ee:ff"}, {"pin", nullptr}}}},
         "ok"},
        {"addTrustedNetwork twice",
         [&](auto& c, auto& d) { c.addTrustedNetwork("Home", none, empty, d.template next<std::monostate>()); },
         {{"method", "addTrustedNetworkWithSsid:bssid:pin:reply:"},
          {"args", {{"ssid", "Home"}, {"bssid", nullptr}, {"pin", ""}}}},
         "error operationFailed: Network 'Home' is already in the trusted list"},
        {"setTrustedNetworkEnabled",
         [&](auto& c, auto& d) { c.setTrustedNetworkEnabled("Home", false, empty, d.template next<std::monostate>()); },
         {{"method", "setTrustedNetworkEnabledWithSsid:enabled:pin:reply:"},
          {"args", {{"ssid", "Home"}, {"enabled", false}, {"pin", ""}}}},
         "ok"},
        {"getTrustedNetworks", [](auto& c, auto& d) { c.getTrustedNetworks(d.template next<std::vector<TrustedNetworkInfo>>()); },
         {{"method", "getTrustedNetworksWithReply:"}, {"args", json::object()}}, "[{Home aa:bb:cc:dd:ee:ff false}]"},
        {"removeTrustedNetwork",
         [&](auto& c, auto& d) { c.removeTrustedNetwork("Home", none, d.template next<std::monostate>()); },
         {{"method", "removeTrustedNetworkWithSsid:pin:reply:"}, {"args", {{"ssid", "Home"}, {"pin", nullptr}}}}, "ok"},
        {"clearTrustedNetworkFlag", [](auto& c, auto& d) { c.clearTrustedNetworkFlag(d.template next<std::monostate>()); },
         {{"method", "clearTrustedNetworkFlagWithReply:"}, {"args", json::object()}}, "ok"},
        {"setAppRule",
         [&](auto& c, auto& d) {
             // This is the one rule that getAppRules lists afterwards.
             c.setAppRule("/usr/bin/curl", AppRulePolicy::blockAll, none, d.template next<std::monostate>());
         },
         {{"method", "setAppRuleWithSigningIdentifier:policy:pin:reply:"},
          {"args", {{"signingIdentifier", "/usr/bin/curl"}, {"policy", "blockAll"}, {"pin", nullptr}}}},
         "ok"},
        {"setAppRule with useGlobal",
         [&](auto& c, auto& d) {
             // Setting useGlobal is acknowledged but leaves no entry: the getAppRules row that
             // follows lists curl and not wget.
             c.setAppRule("/usr/bin/wget", AppRulePolicy::useGlobal, empty, d.template next<std::monostate>());
         },
         {{"method", "setAppRuleWithSigningIdentifier:policy:pin:reply:"},
          {"args", {{"signingIdentifier", "/usr/bin/wget"}, {"policy", "useGlobal"}, {"pin", ""}}}},
         "ok"},
        {"getAppRules", [](auto& c, auto& d) { c.getAppRules(d.template next<std::vector<AppRule>>()); },
         {{"method", "getAppRulesWithReply:"}, {"args", json::object()}}, "[{/usr/bin/curl blockAll}]"},
        {"setLoggingLevel",
         [](auto& c, auto& d) { c.setLoggingLevel(ferrow::shared::LoggingLevel::verbose, d.template next<std::monostate>()); },
         {{"method", "setLoggingLevel:reply:"}, {"args", {{"level", 2}}}}, "ok"},
        {"setBlocklistFormatVersion", [](auto& c, auto& d) { c.setBlocklistFormatVersion(5, d.template next<std::monostate>()); },
         {{"method", "setBlocklistFormatVersion:reply:"}, {"args", {{"version", 5}}}},
         "error operationFailed: Invalid input provided"},
        {"getStatus after the changes", [](auto& c, auto& d) { c.getStatus(d.template next<DaemonStatus>()); },
         {{"method", "getStatusWithReply:"}, {"args", json::object()}},
         "filtering=true extension=true blocked=0 allowed=0 parental=false version=" + productVersion()},
        {"performUninstallCleanup",
         [](auto& c, auto& d) {
             // The retention level travels as a number, keepSettings as 1. The daemon refuses this
             // request, and the check after the loop shows that a refusal leaves the connection
             // up.
             c.performUninstallCleanup(ferrow::shared::UninstallRetention::keepSettings, "/nonexistent/Ferrow",
                                       d.template next<std::monostate>());
         },
         {{"method", "performUninstallCleanupWithRetentionLevel:appPath:reply:"},
          {"args", {{"retentionLevel", 1}, {"appPath", "/nonexistent/Ferrow"}}}},
         "*operationFailed*"},
    };

    Completions done;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Taken before the call, so that the count afterwards shows how many frames this one row
        // caused.
        const size_t sent = relay.requests().size();
        row.call(client, done);
        // A fatal assertion ends the whole walk, not just this row; the rows after it would run on
        // a state that was never reached.
        ASSERT_TRUE(spinUntil([&] { return done.allDone(); }, 20s)) << daemon.output();
        // Keeps the loop running a little longer so that a second completion has time to arrive.
        // Without it the size check could pass merely because the duplicate was still on its way.
        spinFor(5ms);
        ASSERT_EQ(done.calls.back().size(), 1u) << "completed more than once";
        const auto requests = relay.requests();
        // Exactly one frame per call: neither a repeat nor an extra request goes unnoticed. It is
        // fatal because back() below needs a list that is not empty.
        ASSERT_EQ(requests.size(), sent + 1);
        EXPECT_EQ(requests.back(), row.request);
        const std::string& result = done.calls.back().front();
        if (row.result.front() == '*') {
            // For "*operationFailed*", 17 characters, this takes 15 from index 1 and searches for
            // operationFailed. The daemon's own wording after it is left open.
            EXPECT_NE(result.find(row.result.substr(1, row.result.size() - 2)), std::string::npos) << result;
        } else {
            EXPECT_EQ(result, row.result);
        }
    }
    EXPECT_TRUE(client.isConnected());
}

// The daemon ties an unlock to the connection its PIN was validated on: one
// client connection carries both calls.
TEST_F(DaemonClientTest, UnlockValidatesAndUnlocksOnOneConnection) {
    ferrow::test::TestDaemon daemon(dir.path() / "daemon");
    ASSERT_TRUE(daemon.start()) << daemon.output();
    DaemonClient client(daemon.socketPath(), timers, log.logger);
    int connections = 0;
    // Attached after the constructor has run, so the first connection is not counted. Any later
    // signal means that the client dialled again.
    QObject::connect(&client, &DaemonClient::connected, [&] { ++connections; });

    Completions done;
    // The five calls go out without waiting for each other, so the expected results also require
    // that they are handled in the order sent: the unlock succeeds only after the PIN check, and
    // the last query reads false only after the unlock.
    client.enableParentalControl("2468", done.next<std::monostate>());
    client.setParentalLockState(true, done.next<std::monostate>());
    client.validatePin("2468", done.next<bool>());
    client.setParentalLockState(false, done.next<std::monostate>());
    client.getParentalLockState(done.next<bool>());
    // Three PIN derivations under the sanitizers: seconds each on a loaded machine.
    ASSERT_TRUE(spinUntil([&] { return done.allDone(); }, 120s)) << daemon.output();
    std::vector<std::string> results;
    // front() is valid because allDone has just shown that no slot is empty. The slots are in call
    // order whatever order the replies came in.
    for (const auto& slot : done.calls) results.push_back(slot.front());
    EXPECT_EQ(results, (std::vector<std::string>{"ok", "ok", "true", "ok", "false"}));
    EXPECT_EQ(connections, 0);  // the one made at construction
}

// A daemon that goes away ends the outstanding blocklist update once with
// replyDropped; the next call after a restart dials once and isConnected
// becomes true again.
TEST_F(DaemonClientTest, LostDaemonDropsTheUpdateOnceAndTheNextCallRedials) {
    ferrow::test::TestDaemon daemon(dir.path() / "daemon");
    ASSERT_TRUE(daemon.start()) << daemon.output();
    DaemonClient client(daemon.socketPath(), timers, log.logger);
    int connections = 0;
    QObject::connect(&client, &DaemonClient::connected, [&] { ++connections; });

    Completions done;
    // A completed call first proves that the connection works, so the later loss is a real change
    // of state.
    client.getStatus(done.next<DaemonStatus>());
    ASSERT_TRUE(spinUntil([&] { return done.allDone(); }));
    EXPECT_TRUE(client.isConnected());

    // The update has to be still unanswered when the daemon dies. If it finished first, its slot
    // would hold its own result and not replyDropped.
    daemon.hang(true);
    client.triggerBlocklistUpdate(false, done.next<std::monostate>());
    // Waits until the daemon has started on the update. Killing it earlier could hit a request
    // that had not arrived yet.
    ASSERT_TRUE(spinUntil([&] { return daemon.updaterRuns() == 1; })) << daemon.output();
    daemon.kill();
    ASSERT_TRUE(spinUntil([&] { return done.allDone(); }));
    spinFor(50ms);
    // Comparing the whole slot checks the text and the count together: a second completion during
    // the 50 ms above would make it two entries.
    EXPECT_EQ(done.calls.back(), (std::vector<std::string>{
                                     "error replyDropped: The Ferrow daemon did not reply: the connection to the "
                                     "daemon was lost"}));
    EXPECT_FALSE(client.isConnected());
    // The client does not dial again on its own in this time; the call after the restart is what
    // makes it do so.
    EXPECT_EQ(connections, 0);

    daemon.hang(false);
    // The same TestDaemon starts again on the socket path the client already holds, so the client
    // needs no new setup.
    ASSERT_TRUE(daemon.start()) << daemon.output();
    client.getStatus(done.next<DaemonStatus>());
    ASSERT_TRUE(spinUntil([&] { return done.allDone(); }));
    // rfind from position 0 can match only at the start, so this is a prefix test. It tells a
    // decoded status from a text beginning with "error".
    EXPECT_EQ(done.calls.back().front().rfind("filtering=", 0), 0u) << done.calls.back().front();
    EXPECT_EQ(connections, 1);
    EXPECT_TRUE(client.isConnected());
}

// A server that never answers: each call ends at its own deadline on the
// (manual) clock, once; the stuck connection is dropped with its other calls,
// and the next call dials a new one.
TEST_F(DaemonClientTest, SilentServerEndsCallsAtTheDeadline) {
    // Returning nullopt sends no reply, yet the request is still recorded, which lets the test see
    // that a call has arrived.
    ferrow::test::ScriptedRpcServer server(dir.path() / "silent.sock",
                                           [](const std::string&, const json&) { return std::nullopt; });
    ferrow::app::ManualClock clock;
    DaemonClient client(dir.path() / "silent.sock", clock, log.logger);
    int connections = 0;
    QObject::connect(&client, &DaemonClient::connected, [&] { ++connections; });

    Completions done;
    // Slot 0 is the update with its long deadline and slot 1 the status call with the short one.
    // Both share a connection, so the shorter deadline decides the fate of both.
    client.triggerBlocklistUpdate(false, done.next<std::monostate>());
    client.getStatus(done.next<DaemonStatus>());
    // Both requests must have reached the server before the clock moves; otherwise the test would
    // not be about calls waiting for a reply.
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 2; }));
    // One second short of the 30 second deadline, so nothing may have ended yet.
    clock.advance(29s);
    spinFor(20ms);
    EXPECT_TRUE(done.calls[0].empty());
    EXPECT_TRUE(done.calls[1].empty());

    // Now 29 + 1 = 30 seconds. The status call ends by its own deadline, and the update, far from
    // its own, ends because the connection is dropped; the two texts below tell these causes
    // apart.
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return done.allDone(); }));
    EXPECT_EQ(done.calls[1], (std::vector<std::string>{
                                 "error replyDropped: The Ferrow daemon did not reply: no reply within 30 seconds"}));
    EXPECT_EQ(done.calls[0], (std::vector<std::string>{
                                 "error replyDropped: The Ferrow daemon did not reply: the connection to the daemon "
                                 "was lost"}));
    EXPECT_FALSE(client.isConnected());
    // Takes the clock to 1030 seconds, past the 960 at which the update would have timed out. A
    // deadline left behind by a finished call would add a second entry to its slot.
    clock.advance(1000s);
    spinFor(20ms);
    EXPECT_EQ(done.calls[0].size(), 1u);
    EXPECT_EQ(done.calls[1].size(), 1u);

    client.getStatus(done.next<DaemonStatus>());
    // Two earlier requests plus this one make three, so the dropped calls are not sent again on
    // the new connection.
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 3; }));
    EXPECT_EQ(connections, 1);
}

// The blocklist update has a deadline of its own, 16 x 60 = 960 seconds, where a status call gets
// 30. The test checks both sides of that limit.
TEST_F(DaemonClientTest, BlocklistUpdateWaitsSixteenMinutes) {
    ferrow::test::ScriptedRpcServer server(dir.path() / "silent.sock",
                                           [](const std::string&, const json&) { return std::nullopt; });
    ferrow::app::ManualClock clock;
    DaemonClient client(dir.path() / "silent.sock", clock, log.logger);
    Completions done;
    // This has to be the only call on the connection. A status call beside it would time out after
    // 30 seconds and take the update down with the connection.
    client.triggerBlocklistUpdate(true, done.next<std::monostate>());
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; }));
    // One second before the limit the call must still be open; the next advance reaches 960
    // exactly and ends it.
    clock.advance(959s);
    spinFor(20ms);
    EXPECT_TRUE(done.calls[0].empty());
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return done.allDone(); }));
    EXPECT_EQ(done.calls[0].front(), "error replyDropped: The Ferrow daemon did not reply: no reply within 960 seconds");
}

// Without a daemon nothing is sent: connectionFailed, never inside the call.
TEST_F(DaemonClientTest, NoDaemonFailsWithConnectionFailedAfterTheCallReturns) {
    DaemonClient client(dir.path() / "nothing.sock", timers, log.logger);
    Completions done;
    client.setFilteringEnabled(true, false, std::nullopt, done.next<std::monostate>());
    // Checked before the event loop runs again. A completion made inside the call would already be
    // in the slot, and callers could then be re-entered before their own call had returned.
    EXPECT_TRUE(done.calls[0].empty());
    ASSERT_TRUE(spinUntil([&] { return done.allDone(); }));
    EXPECT_EQ(done.calls[0].front(), "error connectionFailed: Failed to connect to Ferrow daemon");
    EXPECT_FALSE(client.isConnected());
}

// Replies are read leniently: defaults for missing or mistyped fields,
// skipped entries, and the reply rules of acknowledgements and reports.
TEST_F(DaemonClientTest, RepliesAreReadLeniently) {
    // Replies by method. In the status, the text "12" is not a number and reads as 0, the version
    // 7 is not a text and reads as "unknown", and the absent flags read as false. Among the
    // networks, the entry 5 is skipped, a missing ssid reads as empty, and a missing or mistyped
    // enabled flag reads as true. Access points given as a plain text are dropped, and inside a
    // list just the 5 is. Rules without an identifier or with an absent or unknown policy are left
    // out; "BlockAll" is unknown because case counts.
    json script = {
        {"getStatusWithReply:", {{"blockedCount", "12"}, {"allowedCount", 5}, {"daemonVersion", 7},
                                 {"filteringEnabled", true}}},
        {"getTrustedNetworksWithReply:", {{"networks", {{{"bssid", "x"}}, 5,
                                                         {{"ssid", "A"}, {"enabled", "no"}, {"accessPoints", "AA:01"}},
                                                         {{"ssid", "B"}, {"enabled", false}, {"accessPoints", {"AA:01", 5}}}}}}},
        {"getAppRulesWithReply:", {{"rules", {{{"signingIdentifier", "A"}, {"policy", "blockAll"}},
                                               {{"signingIdentifier", "B"}},
                                               {{"signingIdentifier", "C"}, {"policy", "BlockAll"}},
                                               {{"policy", "allowAll"}},
                                               {{"signingIdentifier", "D"}, {"policy", "useGlobal"}}}}}},
        {"getExceptionPreferencesWithReply:", {{"optedOut", {"x", "x", 3}}, {"optedIn", {"y"}}}},
        {"getUserAllowlistWithReply:", {{"values", "nope"}}},
        {"validatePin:reply:", {{"value", false}}},
        {"getParentalLockStateWithReply:", json::object()},
        {"enableParentalControlWithPin:reply:", {{"success", false}, {"message", nullptr}}},
        {"disableParentalControlWithPin:reply:", {{"success", false}, {"message", "Invalid PIN"}}},
        {"changePinWithCurrentPin:newPin:reply:", {{"success", true}, {"message", "ignored"}}},
        {"clearTrustedNetworkFlagWithReply:", json::object()},
    };
    // A report fails when it carries a message text, even an empty one and even with trusted set
    // to true. A null or absent message lets the trusted flag through.
    std::vector<json> reports = {{{"trusted", true}, {"message", nullptr}},
                                 {{"trusted", false}},
                                 {{"trusted", true}, {"message", ""}},
                                 {{"trusted", false}, {"message", "Refused"}}};
    size_t report = 0;
    // The handler refers to script, reports and report, so these are declared before the server
    // and outlive it.
    ferrow::test::ScriptedRpcServer server(dir.path() / "scripted.sock",
                                           [&](const std::string& method, const json&) -> std::optional<json> {
                                               if (method == "reportCurrentNetworkWithSsid:bssid:isEnterprise:reply:") {
                                                   // Each report call takes the next entry, so the four
                                                   // report cases have to stay in this order. A fifth
                                                   // call would make at() throw.
                                                   return reports.at(report++);
                                               }
                                               return script.at(method);
                                           });
    DaemonClient client(dir.path() / "scripted.sock", timers, log.logger);

    // Like Row but without the request, since only the decoding of replies is checked here.
    struct Case {
        std::string name;
        Call call;
        std::string result;
    };
    // Where a reply lacks its value, the default depends on the call: a missing lock state reads
    // as locked. An acknowledgement without a success flag counts as refused, and a refusal
    // without a text gets "Unknown error". With success set to true, the message is ignored.
    const std::vector<Case> cases = {
        {"status", [](auto& c, auto& d) { c.getStatus(d.template next<DaemonStatus>()); },
         "filtering=true extension=false blocked=0 allowed=5 parental=false version=unknown"},
        {"trusted networks", [](auto& c, auto& d) { c.getTrustedNetworks(d.template next<std::vector<TrustedNetworkInfo>>()); },
         "[{ x true}{A - true}{B - false AA:01}]"},
        {"app rules", [](auto& c, auto& d) { c.getAppRules(d.template next<std::vector<AppRule>>()); },
         "[{A blockAll}{D useGlobal}]"},
        {"exception preferences", [](auto& c, auto& d) { c.getExceptionPreferences(d.template next<ExceptionPreferences>()); },
         "out=[x] in=[y]"},
        {"list that is no list", [](auto& c, auto& d) { c.getUserAllowlist(d.template next<QStringList>()); }, "[]"},
        {"wrong PIN is no error", [](auto& c, auto& d) { c.validatePin("1", d.template next<bool>()); }, "false"},
        {"lock state without a value", [](auto& c, auto& d) { c.getParentalLockState(d.template next<bool>()); }, "true"},
        {"refusal without text", [](auto& c, auto& d) { c.enableParentalControl("1", d.template next<std::monostate>()); },
         "error operationFailed: Unknown error"},
        {"refusal with text", [](auto& c, auto& d) { c.disableParentalControl("1", d.template next<std::monostate>()); },
         "error operationFailed: Invalid PIN"},
        {"success with text", [](auto& c, auto& d) { c.changePin("1", "2", d.template next<std::monostate>()); }, "ok"},
        {"acknowledgement without a flag", [](auto& c, auto& d) { c.clearTrustedNetworkFlag(d.template next<std::monostate>()); },
         "error operationFailed: Unknown error"},
        {"trusted report", [](auto& c, auto& d) { c.reportCurrentNetwork("N", std::nullopt, false, d.template next<TrustedNetworkResult>()); },
         "trusted=true"},
        {"untrusted report", [](auto& c, auto& d) { c.reportCurrentNetwork("N", std::nullopt, false, d.template next<TrustedNetworkResult>()); },
         "trusted=false"},
        {"report with an empty text", [](auto& c, auto& d) { c.reportCurrentNetwork("N", std::nullopt, false, d.template next<TrustedNetworkResult>()); },
         "error operationFailed: "},
        {"report with a text", [](auto& c, auto& d) { c.reportCurrentNetwork("N", std::nullopt, false, d.template next<TrustedNetworkResult>()); },
         "error operationFailed: Refused"},
    };
    Completions done;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.call(client, done);
        // Each case finishes before the next begins, which also keeps the report replies matched
        // to their cases.
        ASSERT_TRUE(spinUntil([&] { return done.allDone(); }));
        // Compares the whole slot, so a call that had already completed twice would fail here as
        // well.
        EXPECT_EQ(done.calls.back(), std::vector<std::string>{c.result});
    }
}
