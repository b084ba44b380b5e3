#include <gtest/gtest.h>

#include "app/core/shell/StartupCheckManager.h"
#include "support/StartupHarness.h"

using ferrow::test::StartupHarness;
using Step = StartupHarness::Step;
using State = StartupHarness::State;
using namespace std::chrono_literals;

namespace {

// The wizard waiting on the DNS-proxy extension, its activation submitted at
// time 0 and the poller started then.
void waitingOnDnsExtension(StartupHarness& h) {
    h.setHealthy();
    h.backend.listing = QByteArray("quenmark.Tolvane2.contentfilter (1.0.0/5) [activated enabled]\n");
    h.setRecord(ferrow::shared::NetworkConfigurationRecord::Kind::dnsProxy, false);
    h.settle();
    h.run(h.manager->determineCurrentStep());
    h.advance(0ms);
    h.run(h.manager->installDNSProxyExtension());
    h.advance(0ms);
    ASSERT_EQ(h.manager->stepState(), State::waitingForApproval);
    ASSERT_TRUE(h.manager->isStatusPolling());
}

}  // namespace

// Approved at 3 s: the poll at 4 s detects it, the look at 6 s verifies it,
// and the determination (run inside the stopped poller) reaches the next
// step, which needs a configuration load.
TEST(StartupPollingTest, ApprovalIsDetectedVerifiedAndAdvances) {
    StartupHarness h;
    waitingOnDnsExtension(h);
    h.advance(3s);
    EXPECT_FALSE(h.log.contains("DNS Proxy Extension detected"));
    h.backend.listing = QByteArray(ferrow::test::ControlWorld::bothActive);
    h.advance(999ms);
    EXPECT_FALSE(h.log.contains("DNS Proxy Extension detected"));
    h.advance(1ms);
    EXPECT_TRUE(h.log.contains("DNS Proxy Extension detected - verifying with double-check..."));
    h.advance(1999ms);
    EXPECT_FALSE(h.log.contains("DNS Proxy Extension VERIFIED"));
    EXPECT_EQ(h.manager->currentStep(), Step::dnsProxyExtension);
    h.advance(1ms);
    EXPECT_TRUE(h.log.contains("DNS Proxy Extension VERIFIED - advancing to Step 3"));
    EXPECT_EQ(h.manager->currentStep(), Step::dnsFiltering);
    EXPECT_EQ(h.manager->stepState(), State::waitingForAction);
    EXPECT_FALSE(h.manager->isPolling());
    // The old loop ends; nothing polls any more.
    const int listings = h.backend.listings;
    h.advance(10s);
    EXPECT_EQ(h.backend.listings, listings);
}

// Active at one look and gone at the next: the failure is logged, the state
// stays and the poller goes on.
TEST(StartupPollingTest, FlappingExtensionKeepsTheState) {
    StartupHarness h;
    waitingOnDnsExtension(h);
    h.backend.listing = QByteArray(ferrow::test::ControlWorld::bothActive);
    h.advance(2s);
    EXPECT_TRUE(h.log.contains("DNS Proxy Extension detected"));
    h.backend.listing = QByteArray("quenmark.Tolvane2.contentfilter (1.0.0/5) [activated enabled]\n");
    h.advance(2s);
    EXPECT_TRUE(h.log.contains("DNS Proxy Extension failed second check"));
    EXPECT_EQ(h.manager->currentStep(), Step::dnsProxyExtension);
    EXPECT_EQ(h.manager->stepState(), State::waitingForApproval);
    EXPECT_TRUE(h.manager->isStatusPolling());
    const int listings = h.backend.listings;
    h.advance(2s);
    EXPECT_GT(h.backend.listings, listings);
}

// A trigger exactly 60 s old at a poll is no time-out; 60.001 s is. The
// trigger is then cleared and a later approval still advances.
TEST(StartupPollingTest, UnansweredActivationTimesOutAfterSixtySeconds) {
    {
        StartupHarness h;
        waitingOnDnsExtension(h);
        h.advance(60s);  // the poll at 60 s sees exactly 60.000 s
        EXPECT_EQ(h.manager->stepState(), State::waitingForApproval);
        EXPECT_FALSE(h.log.contains("DNS Proxy Extension install timed out"));
    }
    StartupHarness h;
    waitingOnDnsExtension(h);
    // Triggered again 1.999 s later; the poller's rhythm stays at even seconds.
    h.advance(1999ms);
    h.run(h.manager->installDNSProxyExtension());
    h.advance(0ms);
    h.advance(60s);
    EXPECT_FALSE(h.log.contains("DNS Proxy Extension install timed out"));
    h.advance(1ms);  // the poll at 62 s sees 60.001 s
    EXPECT_TRUE(h.log.contains("DNS Proxy Extension install timed out"));
    EXPECT_EQ(h.manager->stepState(), State::userClickedOK);
    EXPECT_FALSE(h.manager->dnsProxyInstallTriggered());
    EXPECT_FALSE(h.manager->dnsProxyInstallTriggeredTime());
    EXPECT_TRUE(h.manager->isStatusPolling());
    h.backend.listing = QByteArray(ferrow::test::ControlWorld::bothActive);
    h.advance(4s);
    EXPECT_EQ(h.manager->currentStep(), Step::dnsFiltering);
}

// isPolling is the status poller's: set while it runs, cleared by "Try Again".
TEST(StartupPollingTest, IsPollingFollowsTheStatusPoller) {
    StartupHarness h;
    waitingOnDnsExtension(h);
    EXPECT_TRUE(h.manager->isPolling());
    h.run(h.manager->retryExtensionInstall());
    h.advance(0ms);
    EXPECT_FALSE(h.manager->isStatusPolling());
    EXPECT_FALSE(h.manager->isPolling());
}
