// The two configuration managers over a scripted store on the manual clock.

#include <gtest/gtest.h>

#include "app/core/foundation/ManualClock.h"
#include "app/core/system/AppProxyManager.h"
#include "app/core/system/DNSProxyManager.h"
#include "support/ControlFakes.h"
#include "support/TestLogger.h"

using ferrow::app::AppProxyManager;
using ferrow::app::CancellationToken;
using ferrow::app::ControlError;
using ferrow::app::DNSProxyManager;
using ferrow::app::VpnConnectionStatus;
using Record = ferrow::shared::NetworkConfigurationRecord;
using namespace std::chrono_literals;

namespace {

struct StoreFixture {
    ferrow::app::ManualClock clock;
    ferrow::test::TestLogger log;
    ferrow::test::FakeNetworkConfigurationStore store{clock};
    std::vector<std::optional<ControlError>> results;
    ferrow::app::ControlCompletion record() {
        return [this](std::optional<ControlError> e) { results.push_back(e); };
    }
};

}  // namespace

// A load that always fails: three attempts 1 s and 2 s apart, then the third error.
TEST(DNSProxyManagerTest, FailingLoadsAreTriedThreeTimesAndTheThirdErrorReported) {
    StoreFixture f;
    DNSProxyManager manager(f.store, f.clock, f.log.logger);
    f.clock.advance(0ms);
    const int loadsBefore = f.store.loads;
    f.store.failingLoads = -1;
    manager.enableProxy({}, f.record());
    f.clock.advance(0ms);
    EXPECT_EQ(f.store.loads - loadsBefore, 1);
    f.clock.advance(999ms);
    EXPECT_EQ(f.store.loads - loadsBefore, 1);
    f.clock.advance(1ms);
    EXPECT_EQ(f.store.loads - loadsBefore, 2);
    f.clock.advance(1999ms);
    EXPECT_EQ(f.store.loads - loadsBefore, 2);
    EXPECT_TRUE(f.results.empty());
    f.clock.advance(1ms);
    EXPECT_EQ(f.store.loads - loadsBefore, 3);
    ASSERT_EQ(f.results.size(), 1u);
    ASSERT_TRUE(f.results[0]);
    EXPECT_EQ(f.results[0]->description(), QString("load failed %1").arg(f.store.loads));
    EXPECT_TRUE(f.log.contains("Enable proxy attempt 3/3 failed"));
}

TEST(DNSProxyManagerTest, CancellingTheWaitEndsEnableAtOnce) {
    StoreFixture f;
    DNSProxyManager manager(f.store, f.clock, f.log.logger);
    f.clock.advance(0ms);
    f.store.failingLoads = -1;
    CancellationToken token;
    manager.enableProxy(token, f.record());
    f.clock.advance(1500ms);  // in the 2 s wait after the second attempt
    token.cancel();
    ASSERT_EQ(f.results.size(), 1u);
    EXPECT_EQ(f.results[0]->kind(), ControlError::Kind::cancelled);
    const int loads = f.store.loads;
    f.clock.advance(10s);
    EXPECT_EQ(f.store.loads, loads);
}

// A fresh machine: the record this system creates, a 1 s wait, then the
// live state read back. A stored record is switched on as it is.
TEST(DNSProxyManagerTest, SlowPathCreatesTheRecordFastPathSwitchesTheStoredOne) {
    StoreFixture f;
    DNSProxyManager manager(f.store, f.clock, f.log.logger);
    f.clock.advance(0ms);
    manager.enableProxy({}, f.record());
    f.clock.advance(999ms);
    EXPECT_TRUE(f.results.empty());
    f.clock.advance(1ms);
    ASSERT_EQ(f.results.size(), 1u);
    EXPECT_FALSE(f.results[0]);
    EXPECT_EQ(f.store.saved, std::vector<Record>{Record::dnsProxyDefault()});
    EXPECT_TRUE(manager.isEnabled());
    EXPECT_TRUE(manager.isConfigured());

    // Switched off, then on through the fast path: no wait, the stored record kept.
    Record stored = Record::dnsProxyDefault();
    stored.serverAddress = "Stored";
    stored.enabled = false;
    f.store.configurations.clear();
    f.store.put(stored);
    f.store.liveOverride = false;  // the effect does not come
    manager.enableProxy({}, f.record());
    f.clock.advance(0ms);
    ASSERT_EQ(f.results.size(), 2u);
    EXPECT_FALSE(f.results[1]);
    EXPECT_EQ(f.store.saved.back().serverAddress, std::optional<std::string>("Stored"));
    EXPECT_TRUE(f.store.saved.back().enabled);
    EXPECT_FALSE(manager.isEnabled());
    EXPECT_TRUE(manager.isConfigured());
}

// Leftover tunnel records are removed before every enable; the content
// filter's own record never is, nor an unbranded tunnel.
TEST(AppProxyManagerTest, EnableRemovesBrandedTunnelsOnlyNeverTheLiveConfiguration) {
    StoreFixture f;
    Record live = Record::transparentProxyDefault();
    Record oldVpn = live;
    oldVpn.kind = Record::Kind::tunnel;
    oldVpn.localizedDescription = "Ferrow VPN";
    Record otherVpn = oldVpn;
    otherVpn.localizedDescription = "Company VPN";
    Record misconfigured = live;
    misconfigured.providerBundleIdentifier.reset();
    f.store.put(live);
    f.store.put(oldVpn, "old-vpn.json");
    f.store.put(otherVpn, "other-vpn.json");
    f.store.put(misconfigured, "stale.json");
    f.store.connectionStatus = VpnConnectionStatus::disconnected;

    AppProxyManager manager(f.store, f.clock, f.log.logger);
    f.clock.advance(0ms);
    EXPECT_EQ(f.store.removed, std::vector<Record>{misconfigured});
    manager.enableProxy({}, f.record());
    f.clock.advance(0ms);
    ASSERT_EQ(f.results.size(), 1u);
    EXPECT_FALSE(f.results[0]);
    EXPECT_EQ(f.store.removed, (std::vector<Record>{misconfigured, oldVpn}));
    EXPECT_TRUE(f.store.stored(Record::Kind::transparentProxy));
    EXPECT_TRUE(manager.isEnabled());
    EXPECT_EQ(f.store.tunnelStarts, 1);  // it was not running
}

TEST(AppProxyManagerTest, EnsureConnectedStartsOnlyWhatIsNotRunning) {
    struct Case {
        VpnConnectionStatus status;
        int starts;
    };
    for (const auto& c : {Case{VpnConnectionStatus::disconnected, 1}, Case{VpnConnectionStatus::invalid, 1},
                          Case{VpnConnectionStatus::disconnecting, 1}, Case{VpnConnectionStatus::connected, 0},
                          Case{VpnConnectionStatus::connecting, 0}, Case{VpnConnectionStatus::reasserting, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.status));
        StoreFixture f;
        f.store.put(Record::transparentProxyDefault());
        f.store.connectionStatus = c.status;
        AppProxyManager manager(f.store, f.clock, f.log.logger);
        bool done = false;
        manager.ensureConnected([&] { done = true; });
        f.clock.advance(0ms);
        EXPECT_TRUE(done);
        EXPECT_EQ(f.store.tunnelStarts, c.starts);
        EXPECT_EQ(manager.isConnected(), c.status == VpnConnectionStatus::connected);
    }
}

// A fresh machine: the record is created, and after 1 s the content filter started.
TEST(AppProxyManagerTest, NewConfigurationIsCreatedAndStarted) {
    StoreFixture f;
    AppProxyManager manager(f.store, f.clock, f.log.logger);
    manager.enableProxy({}, f.record());
    f.clock.advance(999ms);
    EXPECT_EQ(f.store.tunnelStarts, 0);
    f.clock.advance(1ms);
    ASSERT_EQ(f.results.size(), 1u);
    EXPECT_EQ(f.store.saved, std::vector<Record>{Record::transparentProxyDefault()});
    EXPECT_EQ(f.store.tunnelStarts, 1);

    std::optional<ControlError> disabled = ControlError::failed("not called");
    manager.disableProxy([&](std::optional<ControlError> e) { disabled = e; });
    f.clock.advance(0ms);
    EXPECT_FALSE(disabled);
    EXPECT_FALSE(f.store.stored(Record::Kind::transparentProxy)->enabled);
    EXPECT_FALSE(manager.isEnabled());
}

// Switching the configuration changes the content filter's unit (stopped
// with it, started after it): its status is read again then, not left as
// it was before, whatever the unit's watch reports.
TEST(AppProxyManagerTest, TheStatusIsReadAgainAfterTheConfigurationOrTheTunnelChangesIt) {
    StoreFixture f;
    Record disabled = Record::transparentProxyDefault();
    disabled.enabled = false;
    f.store.put(disabled);
    f.store.connectionStatus = VpnConnectionStatus::disconnected;
    AppProxyManager manager(f.store, f.clock, f.log.logger);
    manager.loadConfiguration([] {});
    f.clock.advance(0ms);
    ASSERT_FALSE(manager.isConnected());
    // Switched on: the tunnel's start runs the unit.
    f.store.statusAfterStart = VpnConnectionStatus::connected;
    manager.enableProxy({}, f.record());
    f.clock.advance(0ms);
    ASSERT_EQ(f.results.size(), 1u);
    EXPECT_EQ(f.store.tunnelStarts, 1);
    EXPECT_TRUE(manager.isConnected()) << "read after the start";
    // Switched off: the unit stopped with it.
    f.store.connectionStatus = VpnConnectionStatus::disconnected;
    std::optional<ControlError> result = ControlError::failed("not called");
    manager.disableProxy([&](std::optional<ControlError> e) { result = e; });
    f.clock.advance(0ms);
    EXPECT_FALSE(result);
    EXPECT_FALSE(manager.isEnabled());
    EXPECT_FALSE(manager.isConnected()) << "read after the switch";
}
