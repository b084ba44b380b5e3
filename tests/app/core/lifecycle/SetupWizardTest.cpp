/*
 * Tests the set-up wizard in two layers. The static functions of SetupWizardModel are checked
 * against tables: they turn a step, a state and a few flags into the header, card, buttons,
 * circles, help address and row mark. The Wizard fixture then runs a live model over a
 * StartupCheckManager in a fake world, where a test changes the world, presses the model's current
 * action, and advances a manual clock. The manager's step and state come back as the page the
 * model shows, and the finished signal ends the run. Several tests pin that signal to the
 * millisecond and require that it comes once.
 */
#include "app/core/lifecycle/SetupWizardModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/core/foundation/AppLanguage.h"
#include "app/core/foundation/Delay.h"
#include "support/StartupHarness.h"

using ferrow::app::AppLanguage;
using ferrow::app::SetupWizardModel;
using ferrow::app::StartupCheckManager;
using ferrow::test::StartupHarness;
using Step = StartupHarness::Step;
using State = StartupHarness::State;
using Kind = ferrow::shared::NetworkConfigurationRecord::Kind;
using namespace std::chrono_literals;

namespace {

// One table row: the first four fields are the input, the rest the expected page. Rows are filled
// by position, so a reordered field silently changes what the strings mean.
struct ScreenCase {
    Step step;
    State state;
    bool repair;
    bool healthy;
    const char* title;
    const char* symbol;  // empty: the progress indicator
    const char* card;
    const char* button;  // empty: no button
    // The identifier that press() takes, not a text for the user; empty when the page has no
    // button.
    const char* action;
    const char* secondary;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ScreenCase. A failing row is then named by step and state, with "repair" or "healthy" added when
// set, instead of by its raw bytes.
void PrintTo(const ScreenCase& c, std::ostream* out) {
    *out << StartupCheckManager::name(c.step) << "/" << StartupCheckManager::name(c.state)
         << (c.repair ? " repair" : "") << (c.healthy ? " healthy" : "");
}

// The states swept by the card test below; one that is added to the enum is not covered until it
// is listed here.
constexpr State anyState[] = {State::pending,       State::waitingForAction, State::waitingForApproval,
                              State::userClickedOK, State::checking,         State::success};

}  // namespace

class SetupWizardScreenTest : public testing::TestWithParam<ScreenCase> {};

// One (step, state) of the wizard: its header, card and action area.
TEST_P(SetupWizardScreenTest, ShowsTheHeaderCardAndButtonsOfTheRow) {
    const ScreenCase& c = GetParam();
    const SetupWizardModel::Header header = SetupWizardModel::header(c.step, c.state, c.repair, c.healthy);
    EXPECT_EQ(header.title, c.title);
    EXPECT_EQ(header.symbol, c.symbol);
    // The progress indicator and the symbol exclude each other: a row with an empty symbol must
    // report progress, any other must not.
    EXPECT_EQ(header.progress, std::string(c.symbol).empty());
    EXPECT_EQ(SetupWizardModel::card(c.step, c.state, c.repair, c.healthy), c.card);
    // The fifth argument, a failed last action, is left at its default here;
    // FailedActionAddsTheHelpLink covers it.
    const SetupWizardModel::Actions actions = SetupWizardModel::actions(c.step, c.state, c.repair, c.healthy);
    EXPECT_EQ(actions.primaryTitle, c.button);
    EXPECT_EQ(actions.primaryAction, c.action);
    EXPECT_EQ(actions.secondary, c.secondary);
}

// The complete rows differ only in the two flags: a first run has no button because it closes on a
// timer, a repair gets "Done" in the action area, and a healthy repair gets another card. The
// checking rows have neither symbol nor button, so nothing can be pressed while an action runs.
INSTANTIATE_TEST_SUITE_P(
    Table, SetupWizardScreenTest,
    testing::Values(
        ScreenCase{Step::installation, State::success, false, false, "Installation Complete", "checkmark.circle.fill",
                   "welcome", "Continue", "proceed", ""},
        ScreenCase{Step::dnsProxyExtension, State::waitingForAction, false, false, "Enable DNS Proxy Extension",
                   "shield.checkmark.fill", "dnsProxyIntro", "Enable DNS Proxy Extension", "installDNSProxy", ""},
        ScreenCase{Step::dnsProxyExtension, State::checking, false, false, "Checking...", "", "dnsProxyIntro", "", "",
                   ""},
        // The approval states' button is the help page itself, so no help link under it.
        ScreenCase{Step::dnsProxyExtension, State::waitingForApproval, false, false, "Approve DNS Proxy Extension",
                   "hand.raised.fill", "dnsProxyApproval", "Open Help Page", "openExtensionSettings", ""},
        ScreenCase{Step::dnsProxyExtension, State::userClickedOK, false, false, "Oops! Wrong Button",
                   "exclamationmark.triangle.fill", "wrongButton", "Try Again", "retry", "help"},
        ScreenCase{Step::contentFilterExtension, State::pending, false, false, "Enable Content Filter Extension",
                   "line.3.horizontal.decrease.circle.fill", "contentFilterIntro", "Enable Content Filter Extension",
                   "installContentFilter", ""},
        ScreenCase{Step::contentFilterExtension, State::waitingForApproval, false, false,
                   "Approve Content Filter Extension", "hand.raised.fill", "contentFilterApproval",
                   "Open Help Page", "openExtensionSettings", ""},
        ScreenCase{Step::contentFilterExtension, State::userClickedOK, false, false, "Oops! Wrong Button",
                   "exclamationmark.triangle.fill", "wrongButton", "Try Again", "retry", "help"},
        ScreenCase{Step::dnsFiltering, State::waitingForApproval, false, false, "Enable DNS Filtering",
                   "shield.checkmark.fill", "dnsFiltering", "Enable DNS Filtering", "enableDNSProxy", ""},
        ScreenCase{Step::dnsFiltering, State::checking, false, false, "Checking...", "", "dnsFiltering", "", "", ""},
        ScreenCase{Step::contentFiltering, State::waitingForAction, false, false, "Enable Content Filter",
                   "line.3.horizontal.decrease.circle.fill", "contentFilteringIntro", "Enable Content Filter",
                   "enableAppProxy", ""},
        ScreenCase{Step::contentFiltering, State::waitingForApproval, false, false, "Enable Content Filter",
                   "line.3.horizontal.decrease.circle.fill", "contentFilteringApproval", "Open Help Page",
                   "openNetworkExtensionSettings", ""},
        ScreenCase{Step::contentFiltering, State::checking, false, false, "Checking...", "", "contentFilteringIntro",
                   "", "", ""},
        // The location step is only passed through: no page, no button.
        ScreenCase{Step::locationServices, State::waitingForAction, false, false, "Checking...", "", "", "", "", ""},
        ScreenCase{Step::locationServices, State::waitingForApproval, false, false, "Checking...", "", "", "", "",
                   ""},
        ScreenCase{Step::complete, State::success, false, false, "You're Protected!", "checkmark.circle.fill",
                   "protected", "", "", ""},
        ScreenCase{Step::complete, State::success, true, false, "You're Protected!", "checkmark.circle.fill",
                   "protected", "Done", "finish", ""},
        // The no-repairs card carries its own "Done"; the action area stays empty.
        ScreenCase{Step::complete, State::success, true, true, "Everything is Working", "checkmark.circle.fill",
                   "noRepairsNeeded", "", "", ""}));

TEST(SetupWizardTest, EveryStateButApprovalShowsTheIntroductionCards) {
    for (State state : anyState) {
        // Of the three steps checked here only contentFiltering has a separate approval card.
        // dnsFiltering keeps one card throughout, and locationServices has none in any state.
        const bool approval = state == State::waitingForApproval;
        EXPECT_EQ(SetupWizardModel::card(Step::dnsFiltering, state, false, false), "dnsFiltering");
        EXPECT_EQ(SetupWizardModel::card(Step::contentFiltering, state, false, false),
                  approval ? "contentFilteringApproval" : "contentFilteringIntro");
        EXPECT_EQ(SetupWizardModel::card(Step::locationServices, state, false, false), "");
    }
}

// After a failed action the step's button offers it again as "Try Again"
// and the help link shows under it.
TEST(SetupWizardTest, FailedActionAddsTheHelpLink) {
    for (Step step : {Step::dnsProxyExtension, Step::contentFilterExtension, Step::dnsFiltering, Step::contentFiltering}) {
        // The last argument says that the step's action failed. It changes the title and adds the
        // help link, but the action must stay the step's own, so that "Try Again" repeats what
        // failed.
        const auto shown = SetupWizardModel::actions(step, State::waitingForAction, false, false, true);
        EXPECT_EQ(shown.primaryAction, SetupWizardModel::actions(step, State::waitingForAction, false, false).primaryAction);
        EXPECT_EQ(shown.primaryTitle, "Try Again");
        EXPECT_EQ(shown.secondary, "help");
        EXPECT_FALSE(SetupWizardModel::failureTitle(step).isEmpty());
        // The title for installation serves as the yardstick: a step that merely shared its
        // wording would fail here.
        EXPECT_NE(SetupWizardModel::failureTitle(step), SetupWizardModel::failureTitle(Step::installation));
    }
    // While the step is checking again, an earlier failure no longer brings up the help link.
    EXPECT_EQ(SetupWizardModel::actions(Step::dnsProxyExtension, State::checking, false, false, true).secondary, "");
}

// Circle n is the step of raw value n: current while its page shows, done
// once passed; every circle is done at the end.
TEST(SetupWizardTest, StepIndicatorMarksThePagesStepCurrent) {
    struct Row {
        Step step;
        const char* circles;  // c completed, o current, . upcoming
    };
    // For dnsFiltering, "cco..." means that circles 1 and 2 are passed, 3 is current and 4 to 6
    // lie ahead. Installation comes before the first circle, so it marks none, and complete lies
    // past the sixth, so it marks all.
    const Row rows[] = {{Step::installation, "......"},           {Step::dnsProxyExtension, "o....."},
                        {Step::contentFilterExtension, "co...."}, {Step::dnsFiltering, "cco..."},
                        {Step::contentFiltering, "ccco.."},       {Step::locationServices, "cccco."},
                        {Step::complete, "cccccc"}};
    for (const Row& row : rows) {
        std::string circles;
        for (int n = 1; n <= 6; ++n) {
            const QString state = SetupWizardModel::circleState(n, row.step);
            // Any state other than "completed" and "current" is drawn as a dot, so the table does
            // not pin the name used for upcoming circles.
            circles += state == "completed" ? 'c' : state == "current" ? 'o' : '.';
        }
        EXPECT_EQ(circles, row.circles) << StartupCheckManager::name(row.step);
    }
}

TEST(SetupWizardTest, HelpAddressJoinsTheSiteTheLocaleAndThePage) {
    struct Row {
        const char* base;
        AppLanguage::Value language;
        const char* address;
    };
    // The base may or may not end in a slash and the result has exactly one there. A path such as
    // /site/ is kept in front of the locale, while a query and a fragment are dropped: "?q=1#top"
    // leaves no trace in the address.
    const Row rows[] = {
        {"https://ferrow.app", AppLanguage::enUS, "https://ferrow.app/en-US/docs/linux/setup/network-extension"},
        {"https://ferrow.app/", AppLanguage::de, "https://ferrow.app/de/docs/linux/setup/network-extension"},
        {"https://ferrow.app/", AppLanguage::zhHans, "https://ferrow.app/zh-Hans/docs/linux/setup/network-extension"},
        {"https://ferrow.app/", AppLanguage::enGB, "https://ferrow.app/en-GB/docs/linux/setup/network-extension"},
        {"https://example.org/site/", AppLanguage::ar,
         "https://example.org/site/ar/docs/linux/setup/network-extension"},
        {"https://example.org/site/?q=1#top", AppLanguage::es,
         "https://example.org/site/es/docs/linux/setup/network-extension"},
    };
    for (const Row& row : rows) {
        const QUrl url = SetupWizardModel::helpAddress(QUrl(row.base), AppLanguage::webLocale(row.language));
        EXPECT_TRUE(url.isValid());
        EXPECT_EQ(url.toString().toStdString(), row.address);
    }
}

namespace {

// The wizard over the start-up check manager of the fake world; switching
// protection on takes `protectionTime` on the manual clock.
struct Wizard : StartupHarness {
    // With the default of 0ms, switching protection on adds no waiting time; a longer value
    // separates the end of completeOnboarding() from the change of step.
    explicit Wizard(std::chrono::milliseconds protectionTime = 0ms) {
        StartupCheckManager::Services services{*extensions, *dns, *appProxy, *prefs.preferences, clock, {}, {}, {}};
        // A lambda coroutine reads its captures through the closure object, not from its own
        // frame, so the closure has to live until the delay is over.
        services.enableDNSProtection = [this, protectionTime]() -> ferrow::app::Task<void> {
            co_await ferrow::app::Delay(clock, protectionTime);
            // Written after the delay, so protectionSwitchedOn() turns true when the operation
            // ends, not when it begins.
            journal.push_back("appState.enableDNSProtection");
        };
        manager = std::make_unique<StartupCheckManager>(services, log.logger);
        // The model is given a reference to the manager, so the manager has to be created first.
        model = std::make_unique<SetupWizardModel>(
            SetupWizardModel::Inputs{*manager, clock, [] { return QUrl("https://ferrow.app/"); },
                                     [] { return QStringLiteral("de"); },
                                     [this](const QUrl& url) { opened.push_back(url); }},
            log.logger);
        QObject::connect(model.get(), &SetupWizardModel::finished, [this] { ++finishes; });
    }
    bool protectionSwitchedOn() const { return ferrow::test::journalContains(journal, "appState.enableDNSProtection"); }

    // A member of the derived struct, so it is destroyed before the inherited manager and clock
    // that it refers to.
    std::unique_ptr<SetupWizardModel> model;
    // A count instead of a flag, so that a second finished signal shows up.
    int finishes = 0;
};

}  // namespace

// A first run with everything in place: the window finishes 2 s after
// completeOnboarding() returned, not 2 s after the step changed.
TEST(SetupWizardTest, FirstRunFinishesTwoSecondsAfterOnboardingCompleted) {
    // Five seconds for protection make the two possible starting points differ: counted from the
    // step change the window would finish at 2 s, counted from the end of completeOnboarding() it
    // finishes at 7 s.
    Wizard w(5s);
    w.setHealthy();
    w.settle();
    w.model->appear();
    EXPECT_EQ(w.model->card(), "welcome");
    w.advance(500ms);
    w.settle();
    ASSERT_EQ(w.manager->currentStep(), Step::complete) << w.log.all();
    EXPECT_TRUE(w.model->showSuccessAnimation());
    EXPECT_EQ(w.model->card(), "protected");
    // The checks sit 1 ms on either side of each deadline: protection at 4999 and 5000 ms, the
    // finish 1999 and 2000 ms after that.
    w.advance(4999ms);
    EXPECT_FALSE(w.protectionSwitchedOn());
    w.advance(1ms);
    EXPECT_TRUE(w.protectionSwitchedOn());
    EXPECT_TRUE(w.manager->onboardingCompleted());
    w.advance(1999ms);
    EXPECT_EQ(w.finishes, 0);
    w.advance(1ms);
    EXPECT_EQ(w.finishes, 1);
    EXPECT_TRUE(w.model->didComplete());
    // Ample extra time, to show that no second finish follows.
    w.advance(10s);
    EXPECT_EQ(w.finishes, 1);
}

// A repair run that finds everything healthy: no completeOnboarding(), the
// window finishes 2 s after reaching the last step; "Done" on the card
// before that finishes at once and the timed finish does nothing.
TEST(SetupWizardTest, HealthyRepairFinishesAfterTwoSecondsWithoutCompletingOnboarding) {
    for (bool pressDone : {false, true}) {
        Wizard w;
        w.setHealthy();
        w.settle();
        // Set before appear(), so that the run is a repair from its first check on.
        w.manager->setRepairMode(true);
        w.model->appear();
        w.settle();
        ASSERT_EQ(w.manager->currentStep(), Step::complete) << w.log.all();
        EXPECT_EQ(w.model->card(), "noRepairsNeeded");
        EXPECT_EQ(w.model->headerTitle(), "Everything is Working");
        if (pressDone) {
            w.model->finish();
            EXPECT_EQ(w.finishes, 1);
        }
        w.advance(1999ms);
        // At 1999 ms only a pressed "Done" can have finished the window. One millisecond later
        // both variants stand at 1: the timer supplies the finish in one and adds nothing in the
        // other.
        EXPECT_EQ(w.finishes, pressDone ? 1 : 0);
        w.advance(1ms);
        EXPECT_EQ(w.finishes, 1);
        w.advance(10s);
        EXPECT_EQ(w.finishes, 1);
        EXPECT_FALSE(w.protectionSwitchedOn());
        EXPECT_FALSE(w.manager->onboardingCompleted());
    }
}

// A repair run that had something to repair: "Done" in the action area
// finishes at once; the timed finish after completeOnboarding() does nothing.
TEST(SetupWizardTest, DoneBeforeTheTimedFinishCompletesOnce) {
    Wizard w;
    w.setHealthy();
    // Switching this record off in an otherwise healthy world gives the repair run something to do
    // and makes it stop at dnsFiltering.
    w.setRecord(Kind::dnsProxy, false);
    w.settle();
    w.manager->setRepairMode(true);
    w.model->appear();
    w.settle();
    ASSERT_EQ(w.manager->currentStep(), Step::dnsFiltering) << w.log.all();
    EXPECT_EQ(w.model->primaryAction(), "enableDNSProxy");
    // The record is switched on directly instead of pressing the button; the manager then has to
    // determine the step again to notice it.
    w.setRecord(Kind::dnsProxy, true);
    w.manager->runDetermineCurrentStep();
    w.settle();
    ASSERT_EQ(w.manager->currentStep(), Step::complete) << w.log.all();
    // Everything is healthy by now, but the run had a repair to make, so it gets the ordinary
    // final card and not "noRepairsNeeded".
    EXPECT_EQ(w.model->card(), "protected");
    EXPECT_EQ(w.model->primaryTitle(), "Done");
    w.model->press(w.model->primaryAction());
    EXPECT_EQ(w.finishes, 1);
    w.advance(10s);
    EXPECT_EQ(w.finishes, 1);
    // Unlike the healthy repair, this run does complete onboarding, even though "Done" had already
    // closed the window.
    EXPECT_TRUE(w.protectionSwitchedOn());
}

// The buttons reach the manager: "Continue" moves on, a first run without
// a location permission completes (none is needed here), the help link
// opens the localized page.
TEST(SetupWizardTest, ButtonsRunTheManagersOperations) {
    Wizard w;
    w.setHealthy();
    w.wifi.location = ferrow::app::LocationAuthStatus::notDetermined;
    w.settle();
    w.model->appear();
    // Created after appear(), so the signals counted come from the press and not from showing the
    // first page.
    QSignalSpy changed(w.model.get(), &SetupWizardModel::changed);
    w.model->press(w.model->primaryAction());
    // Checked without advancing the clock: "Continue" moves on within the press itself.
    EXPECT_EQ(w.manager->currentStep(), Step::dnsProxyExtension);
    EXPECT_GE(changed.count(), 1);
    w.advance(500ms);
    w.settle();
    ASSERT_EQ(w.manager->currentStep(), Step::complete) << w.log.all();
    w.model->openHelp();
    ASSERT_EQ(w.opened.size(), 1u);
    EXPECT_EQ(w.opened[0].toString(), "https://ferrow.app/de/docs/linux/setup/network-extension");
    w.settle();
    // Protection takes no time in this fixture, so the two seconds after onboarding are the whole
    // wait.
    w.advance(2s);
    EXPECT_EQ(w.finishes, 1);
}

// The administrator's prompt dismissed, on the extension's step and on the
// content filter's: the page says what failed and why, in the interface
// language where the catalog has it, and offers the step again; trying
// again clears the failure and runs the step's own action.
TEST(SetupWizardTest, ADismissedPromptIsSaidAndOfferedAgain) {
    {
        Wizard w;
        w.setHealthy();
        // Replaces the healthy listing by one that names just the content filter, which leaves the
        // DNS proxy extension as the step to take.
        w.backend.listing = QByteArray("quenmark.Tolvane2.contentfilter (1.0.0/5) [activated enabled]\n");
        w.settle();
        w.manager->runDetermineCurrentStep();
        w.settle();
        ASSERT_EQ(w.manager->currentStep(), Step::dnsProxyExtension) << w.log.all();
        // Queued before the press, because the request made by the press takes its outcome from
        // here.
        w.backend.outcomes.push_back(ferrow::test::FakeExtensionBackend::Outcome::failed(
            ferrow::app::ExtensionBackend::cancelledCode,
            QString::fromLatin1(ferrow::app::ExtensionBackend::notApprovedText)));
        w.model->press(w.model->primaryAction());
        w.settle();
        w.advance(1s);
        w.settle();
        EXPECT_EQ(w.manager->stepState(), State::waitingForAction) << w.log.all();
        EXPECT_EQ(w.model->failureTitle(), "The DNS Proxy Extension could not be enabled");
        EXPECT_EQ(w.model->failure(), "The administrator's approval was not given.");
        EXPECT_FALSE(w.model->failureAdvice().isEmpty());
        EXPECT_EQ(w.model->primaryTitle(), "Try Again");
        EXPECT_EQ(w.model->primaryAction(), "installDNSProxy");
        EXPECT_EQ(w.model->secondary(), "help");
        w.model->press(w.model->primaryAction());
        // Nothing is settled or advanced after the press, so the old failure has to be gone and
        // the state has to be checking as soon as press() returns.
        EXPECT_EQ(w.model->failure(), "");
        EXPECT_EQ(w.manager->stepState(), State::checking);
    }
    {
        Wizard w;
        w.setHealthy();
        // The extensions stay active and only this record is off, so the wizard stops at
        // contentFiltering, whose action saves a configuration instead of installing an extension.
        w.setRecord(Kind::transparentProxy, false);
        w.settle();
        w.manager->runDetermineCurrentStep();
        w.settle();
        ASSERT_EQ(w.manager->currentStep(), Step::contentFiltering) << w.log.all();
        // The text comes first and the code second here, the reverse of Outcome::failed above.
        w.store.saveError = ferrow::app::ControlError::failed(
            QString::fromLatin1(ferrow::app::ExtensionBackend::notApprovedText), ferrow::app::ExtensionBackend::cancelledCode);
        w.model->press(w.model->primaryAction());
        // Advances until the step stops checking, for at most ten seconds, so a step that hangs
        // fails the check below instead of looping forever.
        for (int step = 0; step < 10 && w.manager->stepState() == State::checking; ++step) {
            w.advance(1s);
            w.settle();
        }
        EXPECT_EQ(w.manager->stepState(), State::waitingForAction) << w.log.all();
        EXPECT_FALSE(w.manager->isPolling()) << "nothing is left to wait for";
        EXPECT_EQ(w.model->failureTitle(), "The content filter could not be enabled");
        EXPECT_EQ(w.model->failure(), "The administrator's approval was not given.");
        EXPECT_EQ(w.model->primaryTitle(), "Try Again");
        EXPECT_EQ(w.model->primaryAction(), "enableAppProxy");
        // The save error stays in force until it is reset; without this the second attempt would
        // be refused as well.
        w.store.saveError.reset();
        w.model->press(w.model->primaryAction());
        EXPECT_EQ(w.model->failure(), "");
        w.advance(5s);
        w.settle();
        EXPECT_EQ(w.manager->currentStep(), Step::complete) << w.log.all();
    }
}

// The dismissed prompt left for a minute: the wrong-button page, its log
// line saying what happened (no time-out: the activation failed), its row a
// cross; one press of "Try Again" asks for the activation again, as it says.
// Before anything was asked for, the row shows the step as not yet taken.
TEST(SetupWizardTest, TryAgainAfterADismissedPromptAsksForTheActivationAgain) {
    Wizard w;
    w.setHealthy();
    w.backend.listing = QByteArray("quenmark.Tolvane2.contentfilter (1.0.0/5) [activated enabled]\n");
    w.settle();
    w.manager->runDetermineCurrentStep();
    w.settle();
    ASSERT_EQ(w.manager->currentStep(), Step::dnsProxyExtension) << w.log.all();
    EXPECT_FALSE(w.model->extensionAttempted()) << "nothing asked for yet";
    w.backend.outcomes.push_back(ferrow::test::FakeExtensionBackend::Outcome::failed(
        ferrow::app::ExtensionBackend::cancelledCode, QString::fromLatin1(ferrow::app::ExtensionBackend::notApprovedText)));
    w.model->press(w.model->primaryAction());
    w.settle();
    ASSERT_EQ(w.backend.requests.size(), 1u);
    // Up to 40 rounds of 2 s make 80 s, enough to pass the 60 s named in the log line, and the
    // loop ends as soon as the wrong-button state appears.
    for (int step = 0; step < 40 && w.manager->stepState() != State::userClickedOK; ++step) {
        w.advance(2s);
        w.settle();
    }
    ASSERT_EQ(w.manager->stepState(), State::userClickedOK) << w.log.all();
    EXPECT_TRUE(w.log.contains(
        "DNS Proxy Extension activation failed and was not tried again within 60 s - offering Try Again"));
    EXPECT_FALSE(w.log.contains("install timed out")) << "nothing timed out";
    EXPECT_EQ(w.model->card(), "wrongButton");
    EXPECT_TRUE(w.model->extensionAttempted());
    EXPECT_EQ(w.model->primaryTitle(), "Try Again");
    // Here the action is "retry" and no longer "installDNSProxy", yet the single press below must
    // lead to a new request.
    ASSERT_EQ(w.model->primaryAction(), "retry");

    w.model->press(w.model->primaryAction());
    w.settle();
    // One request came from the first press; the second shows that "retry" asks for the activation
    // itself and does not just return to the introduction page.
    EXPECT_EQ(w.backend.requests.size(), 2u) << "one press asks again";
    // No further outcome was queued, so this request neither fails nor succeeds and the step waits
    // for the approval.
    EXPECT_EQ(w.manager->stepState(), State::waitingForApproval) << w.log.all();
    EXPECT_TRUE(w.manager->dnsProxyInstallTriggered());
    EXPECT_EQ(w.model->failure(), "");
    EXPECT_TRUE(w.log.contains("User retrying extension install"));
    EXPECT_TRUE(w.log.contains("User triggered DNS Proxy Extension install..."));
    // Approved this time: the wizard moves on.
    w.backend.listing = QByteArray(ferrow::test::ControlWorld::bothActive);
    w.advance(5s);
    w.settle();
    // Only leaving the step is required; how far the wizard gets within these five seconds is left
    // open.
    EXPECT_NE(w.manager->currentStep(), Step::dnsProxyExtension) << w.log.all();
}

// The extension row's mark: a check once active, a ring while its request
// runs, a cross once asked for without success, an open circle before.
TEST(SetupWizardTest, TheExtensionRowMarksAStepNotYetTakenAsSuch) {
    const struct {
        bool active, installing, attempted;
        const char* mark;
    } rows[] = {
        {false, false, false, "notTried"}, {false, false, true, "failed"},   {false, true, true, "installing"},
        {false, true, false, "installing"}, {true, false, true, "active"},   {true, true, false, "active"},
    };
    // The flags have a fixed precedence: active beats installing, and installing beats attempted.
    // So active and installing together give "active", and an earlier attempt shows as "failed"
    // only when neither of the other two is set.
    for (const auto& row : rows) {
        EXPECT_EQ(SetupWizardModel::statusMark(row.active, row.installing, row.attempted), row.mark)
            << row.active << row.installing << row.attempted;
    }
}
