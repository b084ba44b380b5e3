/*
 * Drives StartupChecks on a hand-moved clock and checks which path it takes: the installer wait,
 * then the set-up window, or a health check that ends the start or hands over to the manager.
 * ChecksHarness builds the checks over the fakes of StartupHarness and counts requests for the
 * manager and the window, so a test can tell the branches apart. A test prepares the world, starts
 * run() and moves the clock; no run gets past the installer wait before the clock moves.
 */
#include "app/core/shell/StartupChecks.h"

#include <gtest/gtest.h>

#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/shell/StartupCheckManager.h"
#include "app/core/system/ExtensionHealthChecker.h"
#include "app/core/system/InstallerProbe.h"
#include "support/StartupHarness.h"

using namespace std::chrono_literals;

namespace {

// Answers from a script: running for the first `runningLooks` looks.
class FakeInstallerProbe : public ferrow::app::InstallerProbe {
public:
    explicit FakeInstallerProbe(ferrow::app::ManualClock& clock) : clock_(clock) {}
    int runningLooks = 0;
    std::vector<ferrow::app::Clock::TimePoint> looks;
    void isInstallerRunning(std::function<void(bool)> answer) override {
        looks.push_back(clock_.now());
        // The look is recorded before it is compared, so the count includes the current one: with
        // runningLooks = 1 the first look gives 1 <= 1, running, and the second 2 <= 1, not
        // running.
        const bool running = static_cast<int>(looks.size()) <= runningLooks;
        // A zero delay still means later: the answer comes when the clock is next advanced, not
        // inside this call. Tests therefore need advance(0ms) even when no installer runs.
        clock_.schedule(ferrow::app::Clock::Duration(0), [answer, running] { answer(running); });
    }

private:
    ferrow::app::ManualClock& clock_;
};

struct ChecksHarness : ferrow::test::StartupHarness {
    ChecksHarness() {
        health = std::make_unique<ferrow::app::ExtensionHealthChecker>(*extensions, *dns, *appProxy,
                                                                       [this] { return config; }, clock, log.logger);
        // The callbacks capture this, so the harness must stay where it was built. checks is
        // declared after probe and health and is therefore destroyed before them.
        checks = std::make_unique<ferrow::app::StartupChecks>(
            ferrow::app::StartupChecks::Services{probe, *health, blocklist, *appProxy, *prefs.preferences, clock,
                                                 [this]() -> ferrow::app::StartupCheckManager& {
                                                     ++managersMade;
                                                     return *manager;
                                                 },
                                                 [this] { ++windowsShown; }},
            log.logger);
    }
    void setUpDone() { prefs.preferences->setBool(QString::fromUtf16(ferrow::app::PreferenceKeys::hasCompletedSetup), true); }
    bool done = false;
    void run() {
        // The exception pointer is not looked at, so done says that the run ended, not how; the
        // log lines and counters show the path taken.
        scope.spawn(checks->run(), [this](std::exception_ptr) { done = true; });
    }

    FakeInstallerProbe probe{clock};
    std::unique_ptr<ferrow::app::ExtensionHealthChecker> health;
    std::unique_ptr<ferrow::app::StartupChecks> checks;
    int managersMade = 0;
    int windowsShown = 0;
};

}  // namespace

// The installer wait: none when it is not running, one 0.5 s pause when it
// is gone at the second look, 1 s between later looks, and on after 10 min.
TEST(StartupChecksTest, InstallerWait) {
    {
        ChecksHarness h;
        h.run();
        h.advance(0ms);
        EXPECT_TRUE(h.done);
        EXPECT_EQ(h.probe.looks.size(), 1u);
        EXPECT_TRUE(h.log.contains("Installer not running, proceeding immediately"));
    }
    {
        ChecksHarness h;
        h.probe.runningLooks = 1;
        h.run();
        h.advance(499ms);
        EXPECT_FALSE(h.done);
        EXPECT_EQ(h.probe.looks.size(), 2u);
        // Equal times show that the second look follows the first answer without a pause; the 0.5
        // s come after it, so the run is still open at 499 ms and ends at 500 ms.
        EXPECT_EQ(h.probe.looks[1], h.probe.looks[0]);
        h.advance(1ms);
        EXPECT_TRUE(h.done);
        EXPECT_TRUE(h.log.contains("Installer closed, proceeding with startup checks"));
    }
    {
        ChecksHarness h;
        h.probe.runningLooks = 1000000;
        h.run();
        h.advance(599s);
        EXPECT_FALSE(h.done);
        EXPECT_EQ(h.windowsShown, 0);
        h.advance(1s);
        EXPECT_TRUE(h.done);
        EXPECT_TRUE(h.log.contains("Installer still running after 10 minutes - proceeding with startup checks"));
        EXPECT_EQ(h.windowsShown, 1);  // set-up never completed
        // Looks at 0 s, again at 0 s, then at 1 s, 2 s and so on to 600 s: 2 + 600 = 602.
        EXPECT_EQ(h.probe.looks.size(), 602u);  // two at once, then one a second
    }
}

// Set-up never completed: the window, and no health check.
TEST(StartupChecksTest, IncompleteSetupShowsTheWindowWithoutAHealthCheck) {
    ChecksHarness h;
    h.setHealthy();
    h.settle();
    const int listings = h.backend.listings;
    h.run();
    h.advance(5s);
    EXPECT_TRUE(h.done);
    EXPECT_EQ(h.windowsShown, 1);
    EXPECT_EQ(h.backend.listings, listings);
    EXPECT_TRUE(h.log.contains("Onboarding not complete - showing mandatory setup wizard"));
}

// Healthy with filtering on: the content filter is made sure of.
TEST(StartupChecksTest, HealthyWithFilteringEnsuresTheContentFilter) {
    ChecksHarness h;
    h.setHealthy();
    h.config.filteringEnabled = true;
    h.blocklist.enabled = true;
    h.settle();
    h.appProxy->loadConfiguration([] {});
    h.settle();
    h.setUpDone();
    h.run();
    h.advance(5s);
    EXPECT_TRUE(h.done);
    EXPECT_EQ(h.windowsShown, 0);
    EXPECT_TRUE(h.log.contains("Extension health check passed - startup complete"));
    EXPECT_TRUE(h.log.contains("Filtering enabled - ensuring transparent proxy connection is started"));
    EXPECT_EQ(h.store.tunnelStarts, 1);
}

// Unhealthy: the manager decides; a missing step opens the window, none
// ends as healthy.
TEST(StartupChecksTest, UnhealthyHandsOverToTheManager) {
    {
        ChecksHarness h;
        h.setHealthy();
        // With the rest healthy, this one record fails the health check and leaves the manager
        // dnsFiltering as the missing step.
        h.setRecord(ferrow::shared::NetworkConfigurationRecord::Kind::dnsProxy, false);
        h.config.filteringEnabled = true;
        h.settle();
        h.setUpDone();
        h.run();
        h.advance(5s);
        EXPECT_TRUE(h.done);
        EXPECT_EQ(h.managersMade, 1);
        EXPECT_EQ(h.windowsShown, 1);
        EXPECT_TRUE(h.log.contains("Startup check complete: step=dnsFiltering"));
    }
    {
        // The health check's loads fail; by the time the manager looks, all is well.
        ChecksHarness h;
        h.setHealthy();
        h.config.filteringEnabled = true;
        h.settle();
        h.setUpDone();
        // Set after settle(), so that no load made while settling uses up a failure meant for the
        // health check.
        h.store.failingLoads = 2;
        h.run();
        h.advance(5s);
        EXPECT_TRUE(h.done);
        EXPECT_EQ(h.windowsShown, 0);
        EXPECT_TRUE(h.log.contains("Extension is healthy - startup complete"));
        EXPECT_FALSE(h.log.contains("Filtering enabled - ensuring"));
    }
}
