/*
 * Drives the application state through a harness that supplies the configuration store, Wi-Fi
 * trust, preferences, log and clock. A test first prepares that world, then calls make() to
 * construct the state and, where start-up matters, finishInitialisation() to run it to its end.
 * Later changes enter through the DNS configuration, the trust flag or the orchestrator, and
 * settle() lets them arrive before the statuses are read. Proxy status and extension status are
 * checked separately because they follow different rules.
 */
#include "app/core/shell/AppState.h"

#include <gtest/gtest.h>

#include "app/core/foundation/PreferenceKeys.h"
#include "support/AppStateHarness.h"

using ferrow::app::ExtensionStatus;
using ferrow::app::ProxyStatus;
using Kind = ferrow::shared::NetworkConfigurationRecord::Kind;
using namespace std::chrono_literals;

namespace {

// Returns the offset of the first occurrence, so comparing two offsets compares the order of the
// log lines. A missing line is reported here by name, because npos is the largest size_t and could
// still pass as the right-hand side of EXPECT_LT.
size_t position(const std::string& text, const std::string& line) {
    const size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << "missing: " << line;
    return at;
}

}  // namespace

// Construction logs first, then the sequence: configuration, extension
// status, daemon, extension builds, reconciliation, the closing line.
TEST(AppStateTest, InitialisationRunsItsStepsInOrder) {
    ferrow::test::AppStateHarness h;
    h.setHealthy();
    h.config.filteringEnabled = true;
    auto& state = h.make();
    EXPECT_FALSE(state.isInitialized());
    // make() only constructs the state; the sequence has not completed until this call has run it.
    h.finishInitialisation();
    ASSERT_TRUE(state.isInitialized());
    const std::string log = h.log.all();
    const size_t loaded = position(log, "AppState loaded");
    const size_t status = position(log, "Extension status: running (activated + proxy enabled)");
    const size_t daemon = position(log, "Daemon not installed");
    const size_t versions = position(log, "Version check - DNS Proxy: 5, Content Filter: 5, App bundle: 5");
    const size_t complete = position(log, "AppState initialization complete");
    EXPECT_LT(loaded, status);
    EXPECT_LT(status, daemon);
    EXPECT_LT(daemon, versions);
    EXPECT_LT(versions, complete);
    EXPECT_EQ(state.extensionStatus(), ExtensionStatus(ExtensionStatus::Kind::running));
    EXPECT_EQ(state.daemonStatus(), ferrow::app::ComponentStatus::notInstalled);
    EXPECT_FALSE(state.daemonVersion());
}

// Protection already on before the state exists: registering the observers
// reads it at once (proxyStatus used to stay "disabled" until a change).
TEST(AppStateTest, RegistrationEvaluatesTheProxyStatus) {
    {
        ferrow::test::AppStateHarness h;
        h.setHealthy();
        // The configuration is loaded and settled before make(), so no later change can deliver
        // the value: an active status must come from the read at registration.
        h.dns->loadConfiguration([] {});
        h.settle();
        ASSERT_TRUE(h.dns->isEnabled());
        EXPECT_EQ(h.make().proxyStatus(), ProxyStatus(ProxyStatus::Kind::active));
    }
    {
        ferrow::test::AppStateHarness h;
        h.setHealthy();
        h.settle();
        // Trust is set before the state exists and nothing is loaded explicitly, yet the status is
        // already paused rather than disabled.
        h.wifi.trusted = true;
        EXPECT_EQ(h.make().proxyStatus(), ProxyStatus(ProxyStatus::Kind::paused));
    }
    {
        ferrow::test::AppStateHarness h;
        EXPECT_EQ(h.make().proxyStatus(), ProxyStatus(ProxyStatus::Kind::disabled));
    }
}

struct ProxyChangeCase {
    const char* name;
    bool installedFlag;
    ExtensionStatus::Kind before;
    bool enabledAfter;
    bool trusted;
    ExtensionStatus::Kind expectedExtension;
    ProxyStatus::Kind expectedProxy;
};

class AppStateProxyChangeTest : public testing::TestWithParam<ProxyChangeCase> {};

// A change of the DNS-proxy configuration's enabled flag.
TEST_P(AppStateProxyChangeTest, FollowsTheEnabledFlag) {
    const ProxyChangeCase& c = GetParam();
    ferrow::test::AppStateHarness h;
    h.backend.listing = QByteArray(ferrow::test::ControlWorld::bothActive);
    // The record starts at the opposite of the target, so the later write is a real change: for
    // enabledAfter = true it goes from false to true.
    h.setRecord(Kind::dnsProxy, !c.enabledAfter);
    // The start-up reconciliation keeps the stored state.
    h.config.filteringEnabled = !c.enabledAfter;
    h.settle();
    auto& state = h.make();
    h.finishInitialisation();
    // The flag and the starting status are set only after initialisation, which determines an
    // extension status itself and would otherwise replace the one this case needs.
    h.prefs.preferences->setBool(QString::fromUtf16(ferrow::app::PreferenceKeys::extensionInstalled), c.installedFlag);
    // The error kind carries a message, so it is built through its factory; the other kinds
    // convert directly.
    state.setExtensionStatus(c.before == ExtensionStatus::Kind::error ? ExtensionStatus::error("failed")
                                                                      : ExtensionStatus(c.before));
    h.wifi.trusted = c.trusted;
    h.setRecord(Kind::dnsProxy, c.enabledAfter);
    // Writing the record is not enough: the manager has to load it again, and settle() must run
    // before its enabled flag is read.
    h.dns->loadConfiguration([] {});
    h.settle();
    // Stops here if the flag did not flip, since the statuses below would then say nothing about
    // the change.
    ASSERT_EQ(h.dns->isEnabled(), c.enabledAfter);
    EXPECT_EQ(state.extensionStatus().kind(), c.expectedExtension);
    EXPECT_EQ(state.proxyStatus().kind(), c.expectedProxy);
    EXPECT_TRUE(h.log.contains("Proxy enabled changed to " + std::string(c.enabledAfter ? "1" : "0") +
                               ", proxyStatus=" + state.proxyStatus().logText().toStdString()));
}

using EK = ExtensionStatus::Kind;
using PK = ProxyStatus::Kind;
// Turning on moves installed to running even without the installed flag. Turning off moves
// unknown, pendingApproval, running and error to installed, but only with that flag; notInstalled
// stays as it is. Trust outranks the enabled flag for the proxy status: offTrusted ends paused,
// not disabled, while its extension status still becomes installed. The names become part of the
// test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, AppStateProxyChangeTest,
    testing::Values(ProxyChangeCase{"enabled", false, EK::installed, true, false, EK::running, PK::active},
                    ProxyChangeCase{"enabledTrusted", false, EK::installed, true, true, EK::running, PK::paused},
                    ProxyChangeCase{"offFromUnknown", true, EK::unknown, false, false, EK::installed, PK::disabled},
                    ProxyChangeCase{"offFromPending", true, EK::pendingApproval, false, false, EK::installed, PK::disabled},
                    ProxyChangeCase{"offFromRunning", true, EK::running, false, false, EK::installed, PK::disabled},
                    ProxyChangeCase{"offFromError", true, EK::error, false, false, EK::installed, PK::disabled},
                    ProxyChangeCase{"offKeepsNotInstalled", true, EK::notInstalled, false, false, EK::notInstalled,
                                    PK::disabled},
                    ProxyChangeCase{"offWithoutFlagKeeps", false, EK::running, false, false, EK::running, PK::disabled},
                    ProxyChangeCase{"offTrusted", true, EK::running, false, true, EK::installed, PK::paused}),
    [](const testing::TestParamInfo<ProxyChangeCase>& info) { return std::string(info.param.name); });

// The trusted-network flag alone moves proxyStatus; a value assigned again
// notifies nobody.
TEST(AppStateTest, TrustedNetworkPausesAndNotifiesOnlyOnChange) {
    ferrow::test::AppStateHarness h;
    h.setHealthy();
    h.config.filteringEnabled = true;
    h.settle();
    auto& state = h.make();
    h.finishInitialisation();
    int proxyNotifications = 0;
    int extensionNotifications = 0;
    // Connected after initialisation, so changes made during start-up are not counted.
    QObject::connect(&state, &ferrow::app::AppState::proxyStatusChanged, [&] { ++proxyNotifications; });
    QObject::connect(&state, &ferrow::app::AppState::extensionStatusChanged, [&] { ++extensionNotifications; });
    h.wifi.setTrusted(true);
    h.settle();
    EXPECT_EQ(state.proxyStatus(), ProxyStatus(PK::paused));
    // The status is already paused, so recomputing it and assigning it again must both leave the
    // count at 1. The extension status is likewise assigned its own value.
    state.updateProxyStatus();
    state.setProxyStatus(PK::paused);
    state.setExtensionStatus(state.extensionStatus());
    EXPECT_EQ(proxyNotifications, 1);
    EXPECT_EQ(extensionNotifications, 0);
    h.wifi.setTrusted(false);
    h.settle();
    EXPECT_EQ(state.proxyStatus(), ProxyStatus(PK::active));
    EXPECT_EQ(proxyNotifications, 2);
}

// Protection switched on while a switch of the configurations runs in the
// background, or replaced by one started after it: the replaced one is no
// failure (no error line, no error status); the state read once the last
// one has ended is shown.
TEST(AppStateTest, AnEnableReplacedByANewerSwitchIsNoFailure) {
    for (bool enableFirst : {true, false}) {
        SCOPED_TRACE(enableFirst ? "the application's enable replaced" : "a background enable replaced");
        ferrow::test::AppStateHarness h;
        h.setHealthy();
        h.config.filteringEnabled = true;
        std::filesystem::create_directories(h.supportDir());
        // The directory has to exist first, as ofstream creates none. The temporary stream closes
        // at the end of the statement, so the file is complete before make().
        std::ofstream(h.configPath()) << "{}";
        auto& state = h.make();
        h.finishInitialisation();
        // Set after initialisation, so only the two switches below are slowed down.
        h.store.delay = std::chrono::milliseconds(300);
        if (enableFirst) {
            state.startEnableDNSProtection();
            h.settle();
            // 100 ms is less than the store's 300 ms delay, so the first switch is still running
            // when the second one starts. Without that overlap nothing would be replaced.
            h.clock.advance(std::chrono::milliseconds(100));
            h.orchestrator->enableManagersInBackground();
        } else {
            h.orchestrator->enableManagersInBackground();
            h.clock.advance(std::chrono::milliseconds(100));
            state.startEnableDNSProtection();
        }
        // Used again here to run both switches to their end; the status is meaningful only once
        // isToggling() is false.
        h.finishInitialisation();
        EXPECT_FALSE(h.orchestrator->isToggling());
        EXPECT_FALSE(h.log.contains("Failed to enable proxy")) << h.log.all();
        EXPECT_FALSE(h.log.contains("Background enable failed")) << h.log.all();
        // Shows that a replacement really took place; without it, the absent failure lines could
        // simply mean that the switches never met.
        EXPECT_TRUE(h.log.contains("replaced by a newer switch")) << h.log.all();
        EXPECT_EQ(state.proxyStatus(), ProxyStatus(PK::active));
    }
}
