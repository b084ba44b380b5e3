/*
 * Drives the launch path that compares the builds of activated extensions with the application's
 * build, and the daemon check that tells running, installed and not installed apart. The table
 * test fills a harness with a build, a listing and a DNS record, runs the launch to its end and
 * judges it by the backend's requests and the debug lines. A second test steps the manual clock
 * across the pause after a replacement. The last one talks to a real daemon process, so it needs
 * real timers beside the manual clock.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/core/foundation/TimerScheduler.h"
#include "app/core/shell/AppState.h"
#include "core/foundation/AsyncTestSupport.h"
#include "support/AppStateHarness.h"
#include "support/TestDaemon.h"

using ferrow::app::ComponentStatus;
using namespace std::chrono_literals;

namespace {

// One row of the launch table. An empty appBuild means the application's own build can't be told,
// which counts as a difference. The line field is text that must turn up in the debug output, so a
// row also proves which branch was taken and not just which requests went out.
struct MismatchCase {
    const char* name;
    std::optional<const char*> appBuild;
    const char* listing;
    bool dnsConfigurationOn;
    bool expectDnsRequest;
    bool expectFilterRequest;
    const char* line;
};

// Both listings end in a newline, so either can follow another line in a joined listing and still
// be read as a line of its own.
const char* kDns5 = "quenmark.Tolvane2.extension (1.0.0/5) [activated enabled]\n";
const char* kFilter5 = "quenmark.Tolvane2.contentfilter (1.0.0/5) [activated enabled]\n";

// Two plain C strings can't be added with +, so the first becomes a std::string.
std::string join(const char* a, const char* b) { return std::string(a) + b; }

}  // namespace

class ComponentStatusMismatchTest : public testing::TestWithParam<MismatchCase> {};

// Which extensions the launch replaces: any difference of builds, only
// activated extensions, none without any.
TEST_P(ComponentStatusMismatchTest, ReplacesOutdatedExtensions) {
    const MismatchCase& c = GetParam();
    ferrow::test::AppStateHarness h;
    // The optional is carried over as it is: an absent build must reach the harness as nullopt,
    // not as an empty string.
    h.appBuild = c.appBuild ? std::optional<QString>(QString::fromLatin1(*c.appBuild)) : std::nullopt;
    h.backend.listing = QByteArray(c.listing);
    // The record is set before make(), so the launch itself already finds the DNS configuration on
    // or off.
    h.setRecord(ferrow::shared::NetworkConfigurationRecord::Kind::dnsProxy, c.dnsConfigurationOn);
    h.settle();
    h.make();
    h.finishInitialisation();
    ASSERT_TRUE(h.state->isInitialized());
    bool dnsRequest = false;
    bool filterRequest = false;
    // Every identifier other than the DNS extension's counts as a content filter request, so a
    // request with an unexpected name shows up as a wrong filterRequest.
    for (const auto& request : h.backend.requests) {
        (request.identifier == "quenmark.Tolvane2.extension" ? dnsRequest : filterRequest) = true;
    }
    EXPECT_EQ(dnsRequest, c.expectDnsRequest);
    EXPECT_EQ(filterRequest, c.expectFilterRequest);
    EXPECT_TRUE(h.debugContains(c.line)) << h.log.all();
    // The completion line must appear exactly when something was replaced, while re-enabling the
    // proxy also needs the DNS configuration on. In onlyFilterOutdatedDnsOff the filter goes from
    // 5 to 6, so the first line is expected and the second is not.
    const bool replaced = c.expectDnsRequest || c.expectFilterRequest;
    EXPECT_EQ(h.debugContains("Extension auto-replacement complete"), replaced);
    EXPECT_EQ(h.debugContains("Re-enabling proxy after extension replacement..."), replaced && c.dnsConfigurationOn);
}

// The rows pin the comparison as "not equal" rather than "older": application build 4 against
// extension build 5 still replaces. In inactiveNeverCounts the builds 6 and 5 differ too, but the
// extension is waiting for the user, so nothing is sent. The names become part of the test names,
// where gtest wants them unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, ComponentStatusMismatchTest,
    testing::Values(
        MismatchCase{"allMatch", "5", ferrow::test::ControlWorld::bothActive, true, false, false,
                     "All extensions match app bundle - no reactivation needed"},
        MismatchCase{"appBuildAbsent", std::nullopt, kDns5, true, true, false,
                     "Extension version mismatch detected - auto-replacing..."},
        MismatchCase{"higherBuildCounts", "4", kDns5, true, true, false,
                     "Extension version mismatch detected - auto-replacing..."},
        MismatchCase{"onlyOneActivatedAndEqual", "5", kFilter5, true, false, false,
                     "All extensions match app bundle - no reactivation needed"},
        MismatchCase{"inactiveNeverCounts", "6",
                     "quenmark.Tolvane2.extension (1.0.0/5) [activated waiting for user]\n", true, false, false,
                     "No active extensions found - skipping auto-reactivation"},
        MismatchCase{"bothAbsent", "5", "", true, false, false,
                     "No active extensions found - skipping auto-reactivation"},
        MismatchCase{"onlyFilterOutdatedDnsOn", "6",
                     "quenmark.Tolvane2.extension (1.0.0/6) [activated enabled]\n"
                     "quenmark.Tolvane2.contentfilter (1.0.0/5) [activated enabled]\n",
                     true, false, true, "Content Filter extension replacement request sent"},
        MismatchCase{"onlyFilterOutdatedDnsOff", "6",
                     "quenmark.Tolvane2.extension (1.0.0/6) [activated enabled]\n"
                     "quenmark.Tolvane2.contentfilter (1.0.0/5) [activated enabled]\n",
                     false, false, true, "Content Filter extension replacement request sent"}),
    [](const testing::TestParamInfo<MismatchCase>& info) { return std::string(info.param.name); });

// Only the content filter outdated: one request, then 2 s, then the refresh
// and the status check.
TEST(ComponentStatusCheckTest, ReplacementWaitsTwoSecondsBeforeTheRefresh) {
    ferrow::test::AppStateHarness h;
    h.appBuild = QStringLiteral("6");
    // The temporary string lives until the end of the statement and QByteArray copies its
    // characters, so the pointer from c_str() isn't used too late.
    h.backend.listing = QByteArray(join("quenmark.Tolvane2.extension (1.0.0/6) [activated enabled]\n", kFilter5).c_str());
    h.settle();
    h.make();
    h.settle();
    // The DNS extension already has build 6, so the single request can only be for the filter at
    // build 5.
    ASSERT_EQ(h.backend.requests.size(), 1u);
    EXPECT_EQ(h.backend.requests[0].identifier, "quenmark.Tolvane2.contentfilter");
    EXPECT_TRUE(h.log.contains("Auto-replacing Content Filter extension: 5 -> 6"));
    // The launch has already read the listing, so only the growth from this count shows the
    // refresh.
    const int listings = h.backend.listings;
    h.clock.advance(1999ms);
    EXPECT_EQ(h.backend.listings, listings);
    EXPECT_FALSE(h.state->isInitialized());
    h.clock.advance(1ms);
    EXPECT_GT(h.backend.listings, listings);
    h.finishInitialisation();
    EXPECT_TRUE(h.state->isInitialized());
    // The refresh after the pause must not start a second replacement.
    EXPECT_EQ(h.backend.requests.size(), 1u);
}

#ifdef FERROW_DAEMON_PATH

// The real daemon on temporary folders: running with its version; stopped
// with the executable present: installed with the application's version;
// executable absent: not installed, version cleared.
TEST(ComponentStatusCheckTest, DaemonStatusAgainstTheRealDaemon) {
    ferrow::test::AppStateHarness h;
    ferrow::test::TestDaemon daemon(h.dir.path() / "daemon");
    ASSERT_TRUE(daemon.start()) << daemon.output();
    ferrow::app::TimerScheduler timers;
    // The client is put in place before make(), so the state is built with the real daemon's
    // socket.
    h.daemon = std::make_unique<ferrow::app::DaemonClient>(daemon.socketPath(), timers, h.log.logger);
    const auto executable = h.dir.path() / "FerrowDaemon";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the launch looks for it.
    std::ofstream(executable) << "#!/bin/sh\n";
    auto& state = h.make();
    // Two kinds of time have to move here: the daemon answers in real time, while the launch's own
    // pauses wait for the manual clock, which each turn pushes on by 100 ms.
    ASSERT_TRUE(ferrow::test::spinUntil([&] {
        h.clock.advance(100ms);
        return state.isInitialized();
    }));
    EXPECT_EQ(state.daemonStatus(), ComponentStatus::running);
    ASSERT_TRUE(state.daemonVersion());
    EXPECT_FALSE(state.daemonVersion()->isEmpty());
    EXPECT_NE(*state.daemonVersion(), "unknown");
    EXPECT_TRUE(h.log.contains("Daemon status: running, version " + state.daemonVersion()->toStdString()));

    daemon.kill();
    ferrow::test::runTask(state.checkDaemonStatus());
    EXPECT_EQ(state.daemonStatus(), ComponentStatus::installed);
    EXPECT_EQ(state.daemonVersion(), std::optional<QString>("2.1"));
    // Only the start of the line is compared, as the text after the colon is the reason for the
    // failed connection and may vary.
    EXPECT_TRUE(h.log.contains("Daemon installed but not running: "));

    std::filesystem::remove(executable);
    ferrow::test::runTask(state.checkDaemonStatus());
    EXPECT_EQ(state.daemonStatus(), ComponentStatus::notInstalled);
    EXPECT_FALSE(state.daemonVersion());
    EXPECT_TRUE(h.log.contains("Daemon not installed"));
}

#endif
