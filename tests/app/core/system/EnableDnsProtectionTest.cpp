/*
 * Runs enableDNSProtection after a finished launch and checks which of its paths was taken. The
 * presence of config.json separates an update, which goes through the orchestrator, from a fresh
 * installation, which goes through the blocklist manager; an extension that isn't ready stops
 * both. Each test launches the state first, counts the saves made so far and then calls enable, so
 * the store, the journal and the debug lines show what the call itself did.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/core/shell/AppState.h"
#include "core/foundation/AsyncTestSupport.h"
#include "support/AppStateHarness.h"

using ferrow::app::ControlError;
using ferrow::app::ExtensionStatus;
using ferrow::app::ProxyStatus;
using namespace std::chrono_literals;

namespace {

// Runs enableDNSProtection on the manual clock to its end.
void enable(ferrow::test::AppStateHarness& h) {
    // The callback sets done for an exception as well, so this proves that the task ended, not
    // that it succeeded; the tests check the outcome. A failed ASSERT_TRUE leaves only this
    // helper, and the calling test goes on.
    bool done = false;
    ferrow::app::TaskScope scope;
    scope.spawn(h.state->enableDNSProtection(), [&](std::exception_ptr) { done = true; });
    h.finishInitialisation();
    ASSERT_TRUE(done);
}

}  // namespace

// config.json present: the orchestrator switches both configurations on and
// the stored filtering choice is kept.
TEST(EnableDnsProtectionTest, PresentConfigurationKeepsTheFilteringChoice) {
    ferrow::test::AppStateHarness h;
    h.backend.listing = QByteArray(ferrow::test::ControlWorld::bothActive);
    // The content is an empty JSON object, as it is the file's presence that selects the update
    // path here.
    std::ofstream(h.configPath()) << "{}";
    h.settle();
    h.make();
    h.finishInitialisation();
    // The launch may save on its own, so only saves beyond this count belong to enable.
    const size_t saves = h.store.saved.size();
    enable(h);
    // At least one save is expected for each of the two configurations.
    EXPECT_GE(h.store.saved.size(), saves + 2);
    EXPECT_TRUE(ferrow::test::journalContains(h.journal, "blocklist.reloadState"));
    EXPECT_FALSE(ferrow::test::journalContains(h.journal, "blocklist.enableFiltering"));
    EXPECT_TRUE(h.debugContains("Update - preserving previous filtering state"));
    EXPECT_EQ(h.state->proxyStatus(), ProxyStatus(ProxyStatus::Kind::active));
    EXPECT_EQ(h.state->extensionStatus(), ExtensionStatus(ExtensionStatus::Kind::running));
    EXPECT_TRUE(h.debugContains("DNS protection enabled with local blocklist"));
}

// config.json absent: a fresh installation switches filtering on through the
// blocklist manager and leaves the orchestrator alone.
TEST(EnableDnsProtectionTest, AbsentConfigurationEnablesFiltering) {
    ferrow::test::AppStateHarness h;
    h.backend.listing = QByteArray(ferrow::test::ControlWorld::bothActive);
    // The record starts switched off, so a proxy wrongly enabled on this path would change the
    // final status from disabled.
    h.setRecord(ferrow::shared::NetworkConfigurationRecord::Kind::dnsProxy, false);
    h.settle();
    h.make();
    h.finishInitialisation();
    const size_t saves = h.store.saved.size();
    enable(h);
    EXPECT_EQ(h.store.saved.size(), saves);
    EXPECT_TRUE(ferrow::test::journalContains(h.journal, "blocklist.enableFiltering"));
    EXPECT_TRUE(h.debugContains("Fresh install - enabling blocklist filtering"));
    EXPECT_FALSE(h.debugContains("Update - preserving previous filtering state"));
    EXPECT_EQ(h.state->proxyStatus(), ProxyStatus(ProxyStatus::Kind::disabled));
    EXPECT_EQ(h.state->extensionStatus(), ExtensionStatus(ExtensionStatus::Kind::installed));
}

// The orchestrator fails: proxyStatus carries the error, nothing is reloaded.
TEST(EnableDnsProtectionTest, OrchestratorErrorEndsInProxyStatus) {
    ferrow::test::AppStateHarness h;
    h.backend.listing = QByteArray(ferrow::test::ControlWorld::bothActive);
    std::ofstream(h.configPath()) << "{}";
    h.settle();
    h.make();
    h.finishInitialisation();
    // The error is set only after the launch, so it hits the saves of enable and not those of the
    // initialisation.
    h.store.saveError = ControlError::failed("read-only file system", 1);
    // The record is switched off in the store and then loaded again, so the DNS manager works from
    // the changed record when enable has to switch it on.
    h.setRecord(ferrow::shared::NetworkConfigurationRecord::Kind::dnsProxy, false);
    h.dns->loadConfiguration([] {});
    h.settle();
    enable(h);
    EXPECT_EQ(h.state->proxyStatus(), ProxyStatus::error("read-only file system"));
    EXPECT_FALSE(h.debugContains("Update - preserving previous filtering state"));
    EXPECT_FALSE(ferrow::test::journalContains(h.journal, "blocklist.reloadState"));
    EXPECT_TRUE(h.log.contains("Failed to enable proxy: read-only file system"));
}

// An extension that is not ready leads to the set-up, nothing is switched.
TEST(EnableDnsProtectionTest, ExtensionNotReadyAsksForSetup) {
    ferrow::test::AppStateHarness h;
    // No listing is given, so the launch ends with the extension not installed, which the check
    // below confirms as the starting point.
    h.settle();
    h.make();
    h.finishInitialisation();
    EXPECT_EQ(h.state->extensionStatus(), ExtensionStatus(ExtensionStatus::Kind::notInstalled));
    int notifications = 0;
    // Connected after the launch, so the count holds only changes caused by enable.
    QObject::connect(h.state.get(), &ferrow::app::AppState::showExtensionSetupChanged, [&] { ++notifications; });
    const size_t saves = h.store.saved.size();
    enable(h);
    EXPECT_TRUE(h.state->showExtensionSetup());
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(h.store.saved.size(), saves);
    EXPECT_TRUE(h.debugContains("Extension not ready, showing setup..."));
}
