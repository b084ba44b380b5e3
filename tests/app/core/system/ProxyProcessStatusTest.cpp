// The DNS proxy extension's status follows its process: with its
// configuration on, a proxy whose process has stopped is not running (the
// status check as much as the state already shown), and it is running again
// as soon as the process is, without a check or a restart of the application.

#include <gtest/gtest.h>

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
