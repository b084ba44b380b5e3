/*
 * Checks which set-up step the StartupCheckManager shows, and in what state, on simulated machines
 * held by a StartupHarness. A world function first makes the machine healthy and then breaks one
 * thing; the test settles the harness, acts on the manager, moves time on by hand with advance and
 * reads step, state and polling. The parameterised table covers single transitions, each from a
 * fresh harness. The tests after it cover what one row cannot: exact timing, repeated starts,
 * failure texts and changes that come from outside the manager.
 */
#include "app/core/shell/StartupCheckManager.h"

#include <gtest/gtest.h>

#include "app/core/foundation/PreferenceKeys.h"
#include "support/StartupHarness.h"

using ferrow::test::StartupHarness;
using Step = StartupHarness::Step;
using State = StartupHarness::State;
using Kind = ferrow::shared::NetworkConfigurationRecord::Kind;
using Outcome = ferrow::test::FakeExtensionBackend::Outcome;
using namespace std::chrono_literals;

namespace {

// The world's named set-ups.
void allMet(StartupHarness& h) { h.setHealthy(); }
// The listing names only the content filter as activated, so the DNS proxy extension is the one
// thing missing. setHealthy has to come first in this and the other worlds, as it would otherwise
// undo the defect.
void dnsExtensionMissing(StartupHarness& h) {
    h.setHealthy();
    h.backend.listing = QByteArray("quenmark.Tolvane2.contentfilter (1.0.0/5) [activated enabled]\n");
}
// The mirror case: the DNS proxy is listed and the content filter is not, so a check gets past the
// DNS extension step and stops at the filter's.
void filterExtensionMissing(StartupHarness& h) {
    h.setHealthy();
    h.backend.listing = QByteArray(ferrow::test::ControlWorld::dnsActive);
}
void dnsConfigurationOff(StartupHarness& h) {
    h.setHealthy();
    h.setRecord(Kind::dnsProxy, false);
}
// The DNS proxy record stays as setHealthy left it. A check therefore passes dnsFiltering and
// stops at contentFiltering.
void appConfigurationOff(StartupHarness& h) {
    h.setHealthy();
    h.setRecord(Kind::transparentProxy, false);
}
// Everything in place but the proxy's process, which has stopped.
void dnsProxyStopped(StartupHarness& h) {
    h.setHealthy();
    // Only the unit's status changes, not the listing or the records. The manager still has to
    // stop at dnsFiltering, so a configuration that is switched on is not enough to meet that
    // step.
    h.dnsUnit.set(ferrow::app::VpnConnectionStatus::disconnected);
}
void locationMissing(StartupHarness& h) {
    h.setHealthy();
    h.wifi.location = ferrow::app::LocationAuthStatus::notDetermined;
}

// One row of the table. The world is applied before the harness settles and act after it; step,
// state and polling are what must hold five seconds after act has returned, not straight after it.
struct TransitionCase {
    const char* name;
    std::function<void(StartupHarness&)> world;
    // May also change the world further, for example to make the next save fail or to queue an
    // outcome for the extension backend.
    std::function<void(StartupHarness&)> act;
    Step step;
    State state;
    bool polling;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TransitionCase. Without it a failing row would be printed as raw bytes instead of by its name.
void PrintTo(const TransitionCase& c, std::ostream* out) { *out << c.name; }

void determine(StartupHarness& h) { h.run(h.manager->determineCurrentStep()); }
// Presses the install button of whichever extension step the check arrives at. The check has to be
// finished before currentStep is read, hence the advance by 0 ms. Any step other than
// contentFilterExtension takes the DNS proxy branch, so this suits only worlds in which an
// extension is missing.
void install(StartupHarness& h) {
    determine(h);
    h.advance(0ms);
    h.run(h.manager->currentStep() == Step::contentFilterExtension ? h.manager->installContentFilterExtension()
                                                                   : h.manager->installDNSProxyExtension());
}

}  // namespace

class StartupTransitionTest : public testing::TestWithParam<TransitionCase> {};

// One row of the transition table: the world, the trigger, the state it ends in.
TEST_P(StartupTransitionTest, EndsInTheTablesState) {
    const TransitionCase& c = GetParam();
    StartupHarness h;
    c.world(h);
    h.settle();
    c.act(h);
    // Long enough for delayed follow-up work to show. A row that expects polling says that it is
    // still going on after these five seconds, and a row that expects none says that it has ended
    // or never began.
    h.advance(5s);
    EXPECT_EQ(h.manager->currentStep(), c.step) << h.log.all();
    EXPECT_EQ(h.manager->stepState(), c.state) << ferrow::app::StartupCheckManager::name(h.manager->stepState());
    EXPECT_EQ(h.manager->isPolling(), c.polling);
}

// The last argument turns each row's name into part of the test's name. Names must therefore be
// unique and made of letters, digits and underscores only, or GoogleTest rejects the suite.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupTransitionTest,
    testing::Values(
        TransitionCase{"dnsExtensionNotTriggered", dnsExtensionMissing, determine, Step::dnsProxyExtension,
                       State::waitingForAction, false},
        TransitionCase{"dnsExtensionTriggered", dnsExtensionMissing,
                       [](StartupHarness& h) {
                           install(h);
                           h.advance(0ms);
                           // Checking again while the approval is outstanding must not throw the
                           // step back to waitingForAction: the extension is still missing from
                           // the listing, yet the row expects waitingForApproval with polling on.
                           determine(h);
                       },
                       Step::dnsProxyExtension, State::waitingForApproval, true},
        TransitionCase{"filterExtensionNotTriggered", filterExtensionMissing, determine, Step::contentFilterExtension,
                       State::waitingForAction, false},
        TransitionCase{"filterExtensionTriggered", filterExtensionMissing,
                       [](StartupHarness& h) {
                           install(h);
                           h.advance(0ms);
                           determine(h);
                       },
                       Step::contentFilterExtension, State::waitingForApproval, true},
        TransitionCase{"dnsConfigurationOff", dnsConfigurationOff, determine, Step::dnsFiltering,
                       State::waitingForAction, false},
        TransitionCase{"appConfigurationOff", appConfigurationOff, determine, Step::contentFiltering,
                       State::waitingForAction, false},
        // Wi-Fi names need no location permission here: the step is met.
        TransitionCase{"firstRunLocationNotAsked", locationMissing, determine, Step::complete, State::success, false},
        TransitionCase{"repairIgnoresLocation", locationMissing,
                       [](StartupHarness& h) {
                           h.manager->setRepairMode(true);
                           determine(h);
                       },
                       Step::complete, State::success, false},
        TransitionCase{"allMet", allMet, determine, Step::complete, State::success, false},
        TransitionCase{"proceedFromInstallation", allMet,
                       [](StartupHarness& h) { h.manager->proceedFromInstallation(); }, Step::dnsProxyExtension,
                       State::waitingForAction, false},
        TransitionCase{"installAlreadyActiveDetermines", filterExtensionMissing,
                       [](StartupHarness& h) { h.run(h.manager->installDNSProxyExtension()); },
                       Step::contentFilterExtension, State::waitingForAction, false},
        TransitionCase{"installSubmits", dnsExtensionMissing, install, Step::dnsProxyExtension,
                       State::waitingForApproval, true},
        TransitionCase{"activationRefused", dnsExtensionMissing,
                       [](StartupHarness& h) {
                           // Queued before install, so that the activation it submits meets this
                           // outcome. The step falls back to waitingForAction, but polling is
                           // still expected to be on, unlike in the rows where nothing was
                           // submitted.
                           h.backend.outcomes.push_back(
                               Outcome::failed(ferrow::app::ExtensionBackend::cancelledCode, "cancelled"));
                           install(h);
                       },
                       Step::dnsProxyExtension, State::waitingForAction, true},
        TransitionCase{"retry", dnsExtensionMissing,
                       [](StartupHarness& h) {
                           install(h);
                           h.advance(0ms);
                           // After the same install, installSubmits ends in waitingForApproval
                           // with polling on. The retry takes both back: the step waits for the
                           // button again and polling stops.
                           h.run(h.manager->retryExtensionInstall());
                       },
                       Step::dnsProxyExtension, State::waitingForAction, false},
        TransitionCase{"enableDNSProxyFails", dnsConfigurationOff,
                       [](StartupHarness& h) {
                           determine(h);
                           h.advance(0ms);
                           // Set only after the check has arrived at dnsFiltering, so that the
                           // failure belongs to the switch itself. The step must stay where it is
                           // and wait for another press.
                           h.store.saveError = ferrow::app::ControlError::failed("denied", 1);
                           h.run(h.manager->enableDNSProxy());
                       },
                       Step::dnsFiltering, State::waitingForAction, false},
        TransitionCase{"enableDNSProxyStaysOff", dnsConfigurationOff,
                       [](StartupHarness& h) {
                           determine(h);
                           h.advance(0ms);
                           // No save error this time. The step must still not pass, which shows
                           // that a save without an error is not taken as proof that the
                           // configuration is on.
                           h.store.liveOverride = false;
                           h.run(h.manager->enableDNSProxy());
                       },
                       Step::dnsFiltering, State::waitingForAction, false},
        // Repair: switching the configuration on again starts it.
        TransitionCase{"dnsProxyStopped", dnsProxyStopped,
                       [](StartupHarness& h) {
                           h.manager->setRepairMode(true);
                           determine(h);
                       },
                       Step::dnsFiltering, State::waitingForAction, false},
        TransitionCase{"dnsProxyStoppedStaysOff", dnsProxyStopped,
                       [](StartupHarness& h) {
                           determine(h);
                           h.advance(0ms);
                           // The unit's status is never set to connected here, so the step stays.
                           // The next row differs only in that status and goes on to complete.
                           h.run(h.manager->enableDNSProxy());
                       },
                       Step::dnsFiltering, State::waitingForAction, false},
        TransitionCase{"dnsProxyStartedAgainPasses", dnsProxyStopped,
                       [](StartupHarness& h) {
                           determine(h);
                           h.advance(0ms);
                           h.run(h.manager->enableDNSProxy());
                           // The helper's start of the unit.
                           h.dnsUnit.set(ferrow::app::VpnConnectionStatus::connected);
                       },
                       Step::complete, State::success, false},
        TransitionCase{"enableDNSProxyPasses", dnsConfigurationOff,
                       [](StartupHarness& h) {
                           // With the app configuration off as well, there is a step left to stop
                           // at. The row thus shows that dnsFiltering leads to contentFiltering
                           // and not straight to complete.
                           h.setRecord(Kind::transparentProxy, false);
                           determine(h);
                           h.advance(0ms);
                           h.run(h.manager->enableDNSProxy());
                       },
                       Step::contentFiltering, State::waitingForAction, false},
        TransitionCase{"enableAppProxyFails", appConfigurationOff,
                       [](StartupHarness& h) {
                           determine(h);
                           h.advance(0ms);
                           h.store.saveError = ferrow::app::ControlError::failed("denied", 1);
                           h.run(h.manager->enableAppProxy());
                       },
                       Step::contentFiltering, State::waitingForAction, false},
        TransitionCase{"enableAppProxyPasses", appConfigurationOff,
                       [](StartupHarness& h) {
                           determine(h);
                           h.advance(0ms);
                           h.run(h.manager->enableAppProxy());
                       },
                       Step::complete, State::success, false}),
    [](const testing::TestParamInfo<TransitionCase>& info) { return std::string(info.param.name); });

// A first run on a machine where everything is in place: step 1 shows as
// done for half a second, then complete.
TEST(StartupCheckManagerTest, FirstRunReachesComplete) {
    StartupHarness h;
    h.setHealthy();
    h.settle();
    h.manager->start();
    EXPECT_EQ(h.manager->currentStep(), Step::installation);
    EXPECT_EQ(h.manager->stepState(), State::success);
    // The two advances close in on the limit from both sides: at 499 ms the first step is still
    // shown, at 500 ms the run is complete.
    h.advance(499ms);
    EXPECT_EQ(h.manager->currentStep(), Step::installation);
    h.advance(1ms);
    EXPECT_EQ(h.manager->currentStep(), Step::complete);
    EXPECT_EQ(h.manager->stepState(), State::success);
    // Everything was healthy here too, but the mark belongs to repair runs and this is a first
    // run.
    EXPECT_FALSE(h.manager->allHealthyOnEntry());
    EXPECT_TRUE(h.log.contains("All checks passed - onboarding complete!"));
}

// A healthy repair run marks allHealthyOnEntry; one with a missing step does
// not, even once the step is fixed.
TEST(StartupCheckManagerTest, HealthyRepairRunSetsAllHealthyOnEntry) {
    {
        StartupHarness h;
        h.setHealthy();
        h.settle();
        h.manager->setRepairMode(true);
        h.manager->start();
        // A repair run does not show the installation step for half a second: moving the clock by
        // 0 ms is enough to reach the result.
        h.advance(0ms);
        EXPECT_EQ(h.manager->currentStep(), Step::complete);
        EXPECT_TRUE(h.manager->allHealthyOnEntry());
        EXPECT_FALSE(h.manager->isInitialCheck());
    }
    {
        StartupHarness h;
        dnsConfigurationOff(h);
        h.settle();
        h.manager->setRepairMode(true);
        h.manager->start();
        h.advance(0ms);
        EXPECT_EQ(h.manager->currentStep(), Step::dnsFiltering);
        h.run(h.manager->enableDNSProxy());
        h.advance(5s);
        EXPECT_EQ(h.manager->currentStep(), Step::complete);
        // The mark describes the machine as the run found it, so reaching complete later must not
        // set it.
        EXPECT_FALSE(h.manager->allHealthyOnEntry());
    }
}

// completeOnboarding runs once per start(); completedFreshInstall is true
// only on the first completion of this machine's set-up.
TEST(StartupCheckManagerTest, CompleteOnboardingOncePerStart) {
    StartupHarness h;
    h.setHealthy();
    h.settle();
    const QString key = QString::fromUtf16(ferrow::app::PreferenceKeys::hasCompletedSetup);
    h.prefs.preferences->setString(key, QStringLiteral("yes"));  // not a Boolean: a fresh install
    h.manager->start();
    // Gets past the half second for which the first step is shown, so that the run is complete
    // before completeOnboarding is called.
    h.advance(1s);
    h.run(h.manager->completeOnboarding());
    h.run(h.manager->completeOnboarding());
    h.advance(0ms);
    EXPECT_TRUE(h.manager->completedFreshInstall());
    EXPECT_EQ(h.prefs.preferences->boolValue(key), std::optional<bool>(true));
    // The journal shows the effect of the two calls: protection was switched on once, so the
    // second call did nothing but log.
    EXPECT_EQ(std::count(h.journal.begin(), h.journal.end(), "appState.enableDNSProtection"), 1);
    EXPECT_TRUE(h.log.contains("completeOnboarding() called twice - ignoring"));

    // A new start() allows completeOnboarding to work once more. The key now holds true from the
    // first round, so this completion no longer counts as a fresh install.
    h.manager->start();
    h.advance(1s);
    h.run(h.manager->completeOnboarding());
    h.advance(0ms);
    EXPECT_FALSE(h.manager->completedFreshInstall());
    // The journal is not emptied between the rounds: one entry from the first and one from this
    // make two.
    EXPECT_EQ(std::count(h.journal.begin(), h.journal.end(), "appState.enableDNSProtection"), 2);

    // Repair: the record is left alone.
    h.prefs.preferences->remove(key);
    // The key was removed just before, so its absence at the end proves that a repair run does not
    // write it. Had it been left in place, the check could not tell.
    h.manager->setRepairMode(true);
    h.manager->start();
    h.advance(0ms);
    h.run(h.manager->completeOnboarding());
    h.advance(0ms);
    EXPECT_FALSE(h.prefs.preferences->contains(key));
    EXPECT_TRUE(h.log.contains("Enabling protection after repair"));
}

// Raw values outside the known steps, here 0 and 8, give an empty result instead of a step, so a
// caller has to test the result before using it.
TEST(StartupCheckManagerTest, StepsFromRawValuesAndHelpPages) {
    EXPECT_FALSE(ferrow::app::StartupCheckManager::stepFromRawValue(0));
    EXPECT_FALSE(ferrow::app::StartupCheckManager::stepFromRawValue(8));
    EXPECT_EQ(ferrow::app::StartupCheckManager::stepFromRawValue(1), Step::installation);
    EXPECT_EQ(ferrow::app::StartupCheckManager::shortTitle(Step::contentFilterExtension), "Filter Ext");
    // Both "Open Help Page" buttons open the set-up help page itself.
    StartupHarness h;
    h.manager->openLoginItemsSettings();
    h.manager->openNetworkExtensionSettings();
    ASSERT_EQ(h.opened.size(), 2u);
    for (const QUrl& url : h.opened) EXPECT_EQ(url.toString(), "https://ferrow.app/de/docs/linux/setup/network-extension");
    EXPECT_TRUE(h.log.contains("Opening the set-up help page on activating the extension units..."));
}

// A failed action keeps its reason on the step until the step's next
// attempt or another step: a refused extension activation, a refused DNS
// filtering switch.
TEST(StartupCheckManagerTest, FailedActionKeepsItsReasonUntilTheNextAttempt) {
    {
        StartupHarness h;
        dnsExtensionMissing(h);
        h.settle();
        h.backend.outcomes.push_back(Outcome::failed(ferrow::app::ExtensionBackend::cancelledCode,
                                                     "The administrator's approval was not given."));
        install(h);
        h.advance(1s);
        EXPECT_EQ(h.manager->stepState(), State::waitingForAction);
        EXPECT_EQ(h.manager->failure(), "The administrator's approval was not given.") << h.log.all();
        // Pressing the button again starts afresh.
        h.run(h.manager->installDNSProxyExtension());
        // Read before the clock is moved, so the old reason goes when the new attempt begins and
        // not when it succeeds. Only one refusal was queued, so this attempt gets as far as
        // waitingForApproval.
        EXPECT_EQ(h.manager->failure(), "");
        h.advance(0ms);
        EXPECT_EQ(h.manager->stepState(), State::waitingForApproval);
    }
    {
        StartupHarness h;
        dnsConfigurationOff(h);
        h.settle();
        determine(h);
        h.advance(0ms);
        h.store.saveError = ferrow::app::ControlError::failed("denied", 1);
        h.run(h.manager->enableDNSProxy());
        // Ten seconds on, the step and its reason are both still there: time alone does not clear
        // a failure.
        h.advance(10s);
        EXPECT_EQ(h.manager->currentStep(), Step::dnsFiltering);
        EXPECT_EQ(h.manager->stepState(), State::waitingForAction);
        EXPECT_FALSE(h.manager->failure().isEmpty()) << h.log.all();
        // The step met meanwhile: the next one shows without the old failure.
        h.setRecord(Kind::dnsProxy, true);
        // Gives the manager another unmet step to move to. On complete there would be no later
        // step on which a leftover reason could wrongly appear.
        h.setRecord(Kind::transparentProxy, false);
        determine(h);
        h.advance(0ms);
        EXPECT_EQ(h.manager->currentStep(), Step::contentFiltering);
        EXPECT_EQ(h.manager->failure(), "");
    }
}

// An extension step met from outside the window (its unit installed again
// by another program, read by the extension manager's own check): the
// window moves on as when the step is met here, after the same second
// look; an extension that is gone again by then leaves the step as it was.
TEST(StartupCheckManagerTest, AnExtensionStepMetFromOutsideMovesOn) {
    // The step is the one the world stops at; after and afterState are what must be shown once the
    // second look has been taken.
    struct Case {
        const char* name;
        void (*world)(StartupHarness&);
        Step step;
        bool goneAgain;      // the extension is gone before the second look
        Step after;
        State afterState;
    } cases[] = {
        {"DNS proxy", dnsExtensionMissing, Step::dnsProxyExtension, false, Step::complete, State::success},
        {"content filter", filterExtensionMissing, Step::contentFilterExtension, false, Step::complete,
         State::success},
        {"DNS proxy gone again", dnsExtensionMissing, Step::dnsProxyExtension, true, Step::dnsProxyExtension,
         State::waitingForAction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartupHarness h;
        c.world(h);
        h.settle();
        determine(h);
        h.advance(1s);
        ASSERT_EQ(h.manager->currentStep(), c.step);
        ASSERT_EQ(h.manager->stepState(), State::waitingForAction);
        // Rules out the manager's own polling as the way it learns of the change below: the news
        // can only come from the extension manager's check.
        EXPECT_FALSE(h.manager->isPolling());
        // The unit comes back: the extension manager's own check reads it.
        h.backend.listing = QByteArray(ferrow::test::ControlWorld::bothActive);
        // The callback is empty because nothing here passes the result on. The StartupCheckManager
        // has to notice the change by itself.
        h.extensions->checkStatus([] {});
        h.advance(0ms);
        EXPECT_EQ(h.manager->stepState(), State::checking) << "the second look is under way";
        // Changed between the two looks: the first has seen both extensions, the second finds the
        // DNS proxy missing again. The step must then return to waitingForAction and not move on
        // from what the first look saw.
        if (c.goneAgain) h.backend.listing = QByteArray("quenmark.Tolvane2.contentfilter (1.0.0/5) [activated enabled]\n");
        h.advance(5s);
        EXPECT_EQ(h.manager->currentStep(), c.after) << h.log.all();
        EXPECT_EQ(h.manager->stepState(), c.afterState);
        // Expected in the gone-again case too, so the message says that an activation was noticed,
        // not that the step was met.
        EXPECT_TRUE(h.log.contains("activated outside the window")) << h.log.all();
    }
}
