// The DNS proxy extension's status follows its process: with its
// configuration on, a proxy whose process has stopped is not running (the
// status check as much as the state already shown), and it is running again
// as soon as the process is, without a check or a restart of the application.

#include <gtest/gtest.h>

#include <fstream>

#include "app/core/shell/AppState.h"
#include "support/AppStateHarness.h"

using ferrow::app::ExtensionStatus;
using ferrow::app::VpnConnectionStatus;
using Kind = ferrow::shared::NetworkConfigurationRecord::Kind;
using namespace std::chrono_literals;

namespace {

struct CheckCase {
    const char* name;
    const char* listing;
    bool configurationOn;
    bool processRuns;
    ExtensionStatus expected;
};

}  // namespace

// What a status check (at start, "Refresh status", before switching
// protection on) makes of the listing, the configuration and the process.
TEST(ProxyProcessStatusTest, TheStatusCheckAsksWhetherTheProcessRuns) {
    const CheckCase cases[] = {
        {"running", ferrow::test::ControlWorld::bothActive, true, true, ExtensionStatus::Kind::running},
        {"stopped", ferrow::test::ControlWorld::bothActive, true, false, ExtensionStatus::notRunning()},
        // Nothing sends names to it: switching protection on starts it.
        {"stoppedConfigurationOff", ferrow::test::ControlWorld::bothActive, false, false,
         ExtensionStatus::Kind::installed},
        {"notActivated", "", true, false, ExtensionStatus::Kind::notInstalled},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        ferrow::test::ControlWorld w;
        w.backend.listing = QByteArray(c.listing);
        w.setRecord(Kind::dnsProxy, c.configurationOn);
        w.dnsUnit.set(c.processRuns ? VpnConnectionStatus::connected : VpnConnectionStatus::disconnected);
        w.extensions->checkStatus([] {});
        w.settle();
        EXPECT_EQ(w.extensions->status(), c.expected) << w.extensions->status().logText().toStdString();
    }
}

// Running and not running follow the process both ways without a check;
// a status that says nothing of the process (installed, waiting for
// approval, a failed request) stays.
TEST(ProxyProcessStatusTest, TheStatusFollowsTheProcessWithoutACheck) {
    ferrow::test::ControlWorld w;
    w.setHealthy();
    w.extensions->checkStatus([] {});
    w.settle();
    ASSERT_EQ(w.extensions->status(), ExtensionStatus(ExtensionStatus::Kind::running));
    int changes = 0;
    QObject::connect(w.extensions.get(), &ferrow::app::ExtensionManager::statusChanged, [&] { ++changes; });

    w.dnsUnit.set(VpnConnectionStatus::disconnected);
    EXPECT_EQ(w.extensions->status(), ExtensionStatus::notRunning());
    EXPECT_EQ(w.extensions->status().kind(), ExtensionStatus::Kind::error);
    w.dnsUnit.set(VpnConnectionStatus::connected);
    EXPECT_EQ(w.extensions->status(), ExtensionStatus(ExtensionStatus::Kind::running));
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(w.log.contains("Extension status: error(\"The DNS proxy is not running\") (its process has stopped)"))
        << w.log.all();

    w.setRecord(Kind::dnsProxy, false);
    w.extensions->checkStatus([] {});
    w.settle();
    ASSERT_EQ(w.extensions->status(), ExtensionStatus(ExtensionStatus::Kind::installed));
    w.dnsUnit.set(VpnConnectionStatus::disconnected);
    EXPECT_EQ(w.extensions->status(), ExtensionStatus(ExtensionStatus::Kind::installed));

    w.backend.outcomes = {ferrow::test::FakeExtensionBackend::Outcome::failed(1, "refused")};
    w.extensions->installExtension({}, [](auto) {});
    w.clock.advance(0ms);
    ASSERT_EQ(w.extensions->status(), ExtensionStatus::error("refused"));
    w.dnsUnit.set(VpnConnectionStatus::connected);
    EXPECT_EQ(w.extensions->status(), ExtensionStatus::error("refused"));
    w.clock.advance(10s);
}

// The application's own "running" (set when the configuration comes on,
// while the extension manager still holds "installed") follows the process
// too, and so does a switch-on while the process is down.
TEST(ProxyProcessStatusTest, TheStateShownFollowsTheProcessWhateverSetIt) {
    ferrow::test::AppStateHarness h;
    h.backend.listing = QByteArray(ferrow::test::ControlWorld::bothActive);
    h.setRecord(Kind::dnsProxy, false);
    h.settle();
    auto& state = h.make();
    h.finishInitialisation();
    ASSERT_EQ(h.extensions->status(), ExtensionStatus(ExtensionStatus::Kind::installed));

    h.setRecord(Kind::dnsProxy, true);
    h.dns->loadConfiguration([] {});
    h.settle();
    ASSERT_EQ(state.extensionStatus(), ExtensionStatus(ExtensionStatus::Kind::running));
    ASSERT_EQ(h.extensions->status(), ExtensionStatus(ExtensionStatus::Kind::installed));
    h.dnsUnit.set(VpnConnectionStatus::disconnected);
    EXPECT_EQ(state.extensionStatus(), ExtensionStatus::notRunning());
    EXPECT_FALSE(state.isExtensionReady());
    h.dnsUnit.set(VpnConnectionStatus::connected);
    EXPECT_EQ(state.extensionStatus(), ExtensionStatus(ExtensionStatus::Kind::running));

    // The configuration switched off and on again while the process is down.
    h.dnsUnit.set(VpnConnectionStatus::disconnected);
    h.setRecord(Kind::dnsProxy, false);
    h.dns->loadConfiguration([] {});
    h.settle();
    EXPECT_EQ(state.extensionStatus(), ExtensionStatus(ExtensionStatus::Kind::installed));
    h.setRecord(Kind::dnsProxy, true);
    h.dns->loadConfiguration([] {});
    h.settle();
    EXPECT_EQ(state.extensionStatus(), ExtensionStatus::notRunning());
}

// An intended pause (a trusted network switches the configuration off): an
// upgrade that restarts the proxy meanwhile says nothing of protection, so
// neither the extension manager nor the state shown moves to "not running"
// nor to "running"; with the configuration on again they follow the process.
TEST(ProxyProcessStatusTest, WithTheConfigurationOffTheProcessSaysNothing) {
    ferrow::test::AppStateHarness h;
    h.setHealthy();
    h.config.filteringEnabled = true;
    h.blocklist.set(true);
    auto& state = h.make();
    h.finishInitialisation();
    ASSERT_EQ(h.extensions->status(), ExtensionStatus(ExtensionStatus::Kind::running));
    ASSERT_EQ(state.extensionStatus(), ExtensionStatus(ExtensionStatus::Kind::running));

    h.setRecord(Kind::dnsProxy, false);
    h.dns->loadConfiguration([] {});
    h.settle();
    const ExtensionStatus paused = state.extensionStatus();
    int changes = 0;
    QObject::connect(&state, &ferrow::app::AppState::extensionStatusChanged, [&] { ++changes; });
    for (auto process : {VpnConnectionStatus::disconnected, VpnConnectionStatus::connected,
                         VpnConnectionStatus::disconnected}) {
        h.dnsUnit.set(process);
        EXPECT_EQ(h.extensions->status(), ExtensionStatus(ExtensionStatus::Kind::running));
        EXPECT_EQ(state.extensionStatus(), paused);
    }
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(h.log.contains("(its process has stopped)")) << h.log.all();

    // The pause over, with the process down: not running, then running with it.
    h.setRecord(Kind::dnsProxy, true);
    h.dns->loadConfiguration([] {});
    h.settle();
    EXPECT_EQ(state.extensionStatus(), ExtensionStatus::notRunning());
    h.dnsUnit.set(VpnConnectionStatus::connected);
    EXPECT_EQ(state.extensionStatus(), ExtensionStatus(ExtensionStatus::Kind::running));
}

// A proxy whose unit stays active while its status file is no longer
// renewed (frozen) is not answering, not "not running", on every surface's
// source; renewed again, it runs.
TEST(ProxyProcessStatusTest, AFrozenProxyIsNotAnswering) {
    ferrow::test::AppStateHarness h;
    h.prefs.preferences->setBool(QStringLiteral("hasCompletedSetup"), true);
    h.setHealthy();
    h.config.filteringEnabled = true;
    h.blocklist.set(true);
    const auto statusFile = h.supportDir() / "proxy-status.json";
    // Time passing in tenths, the proxy renewing its file every second or not.
    auto pass = [&](int seconds, bool renewing) {
        for (int tenth = 0; tenth < seconds * 10; ++tenth) {
            if (renewing && tenth % 10 == 0) std::ofstream(statusFile) << "{}\n";
            h.clock.advance(100ms);
            h.settle();
        }
    };
    auto& state = h.make();
    pass(10, true);
    ASSERT_EQ(state.extensionStatus(), ExtensionStatus(ExtensionStatus::Kind::running));

    pass(6, false);
    EXPECT_EQ(state.extensionStatus(), ExtensionStatus(ExtensionStatus::Kind::running)) << "within the limit";
    pass(2, false);
    EXPECT_EQ(h.liveness->state(), ferrow::app::ProxyLiveness::State::notAnswering);
    EXPECT_EQ(state.extensionStatus(), ExtensionStatus::notAnswering());
    EXPECT_EQ(state.protectionState(), ferrow::app::ProtectionState::Kind::failed);
    EXPECT_STREQ(ferrow::app::ProtectionState::failureReason(state.extensionStatus()),
                 "The DNS proxy is not answering");
    // A check finds the same.
    h.extensions->checkStatus([] {});
    h.settle();
    EXPECT_EQ(h.extensions->status(), ExtensionStatus::notAnswering());

    pass(2, true);
    EXPECT_EQ(state.extensionStatus(), ExtensionStatus(ExtensionStatus::Kind::running));
    // Stopped: the unit says so, whatever the file.
    h.dnsUnit.set(VpnConnectionStatus::disconnected);
    EXPECT_EQ(state.extensionStatus(), ExtensionStatus::notRunning());
}

// The unit file removed while the proxy still runs: within a look the
// extension reads not installed and protection has failed, with no page
// asking for a check; put back, it runs again as quickly.
TEST(ProxyProcessStatusTest, TheUnitFileIsFollowedAsCloselyAsTheProcess) {
    ferrow::test::AppStateHarness h;
    h.prefs.preferences->setBool(QStringLiteral("hasCompletedSetup"), true);
    h.setHealthy();
    h.config.filteringEnabled = true;
    h.blocklist.set(true);
    std::filesystem::create_directories(h.unitFile().parent_path());
    std::ofstream(h.unitFile()) << "[Service]\n";
    h.liveness->refresh();
    auto& state = h.make();
    h.finishInitialisation();
    ASSERT_EQ(state.protectionState(), ferrow::app::ProtectionState::Kind::active);
    const int listingsBefore = h.backend.listings;

    // As `ferrow-helper deactivate-extension` leaves it, the process still running.
    std::filesystem::remove(h.unitFile());
    h.backend.listing = QByteArray("quenmark.Tolvane2.contentfilter (1.0.0/5) [activated enabled]\n");
    h.clock.advance(1s);
    h.settle();
    EXPECT_EQ(h.backend.listings, listingsBefore + 1) << "one check, at the look that saw it";
    EXPECT_EQ(state.extensionStatus(), ExtensionStatus(ExtensionStatus::Kind::notInstalled));
    EXPECT_EQ(state.protectionState(), ferrow::app::ProtectionState::Kind::failed);
    EXPECT_STREQ(ferrow::app::ProtectionState::failureAdvice(state.extensionStatus()),
                 "The DNS proxy is not installed. Repair it in Settings.");
    h.clock.advance(5s);
    h.settle();
    EXPECT_EQ(h.backend.listings, listingsBefore + 1) << "nothing changed, nothing read";

    h.backend.listing = QByteArray(ferrow::test::ControlWorld::bothActive);
    std::ofstream(h.unitFile()) << "[Service]\n";
    h.clock.advance(1s);
    h.settle();
    EXPECT_EQ(state.extensionStatus(), ExtensionStatus(ExtensionStatus::Kind::running));
    EXPECT_EQ(state.protectionState(), ferrow::app::ProtectionState::Kind::active);
}
