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

struct ScreenCase {
    Step step;
    State state;
    bool repair;
    bool healthy;
    const char* title;
    const char* symbol;  // empty: the progress indicator
    const char* card;
    const char* button;  // empty: no button
    const char* action;
    const char* secondary;
};

void PrintTo(const ScreenCase& c, std::ostream* out) {
    *out << StartupCheckManager::name(c.step) << "/" << StartupCheckManager::name(c.state)
         << (c.repair ? " repair" : "") << (c.healthy ? " healthy" : "");
}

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
    EXPECT_EQ(header.progress, std::string(c.symbol).empty());
    EXPECT_EQ(SetupWizardModel::card(c.step, c.state, c.repair, c.healthy), c.card);
    const SetupWizardModel::Actions actions = SetupWizardModel::actions(c.step, c.state, c.repair, c.healthy);
    EXPECT_EQ(actions.primaryTitle, c.button);
    EXPECT_EQ(actions.primaryAction, c.action);
    EXPECT_EQ(actions.secondary, c.secondary);
}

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
        const bool approval = state == State::waitingForApproval;
        EXPECT_EQ(SetupWizardModel::card(Step::dnsFiltering, state, false, false), "dnsFiltering");
        EXPECT_EQ(SetupWizardModel::card(Step::contentFiltering, state, false, false),
                  approval ? "contentFilteringApproval" : "contentFilteringIntro");
        EXPECT_EQ(SetupWizardModel::card(Step::locationServices, state, false, false), "");
    }
}

// After a failed action the step's button stays and the help link shows under it.
TEST(SetupWizardTest, FailedActionAddsTheHelpLink) {
    for (Step step : {Step::dnsProxyExtension, Step::contentFilterExtension, Step::dnsFiltering}) {
        const auto shown = SetupWizardModel::actions(step, State::waitingForAction, false, false, true);
        EXPECT_EQ(shown.primaryAction, SetupWizardModel::actions(step, State::waitingForAction, false, false).primaryAction);
        EXPECT_EQ(shown.secondary, "help");
        EXPECT_FALSE(SetupWizardModel::failureTitle(step).isEmpty());
    }
    EXPECT_EQ(SetupWizardModel::actions(Step::dnsProxyExtension, State::checking, false, false, true).secondary, "");
}

// Circle n is the step of raw value n: current while its page shows, done
// once passed; every circle is done at the end.
TEST(SetupWizardTest, StepIndicatorMarksThePagesStepCurrent) {
    struct Row {
        Step step;
        const char* circles;  // c completed, o current, . upcoming
    };
    const Row rows[] = {{Step::installation, "......"},           {Step::dnsProxyExtension, "o....."},
                        {Step::contentFilterExtension, "co...."}, {Step::dnsFiltering, "cco..."},
                        {Step::contentFiltering, "ccco.."},       {Step::locationServices, "cccco."},
                        {Step::complete, "cccccc"}};
    for (const Row& row : rows) {
        std::string circles;
        for (int n = 1; n <= 6; ++n) {
            const QString state = SetupWizardModel::circleState(n, row.step);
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
    explicit Wizard(std::chrono::milliseconds protectionTime = 0ms) {
        StartupCheckManager::Services services{*extensions, *dns, *appProxy, *prefs.preferences, clock, {}, {}, {}};
        services.enableDNSProtection = [this, protectionTime]() -> ferrow::app::Task<void> {
            co_await ferrow::app::Delay(clock, protectionTime);
            journal.push_back("appState.enableDNSProtection");
        };
        manager = std::make_unique<StartupCheckManager>(services, log.logger);
        model = std::make_unique<SetupWizardModel>(
            SetupWizardModel::Inputs{*manager, clock, [] { return QUrl("https://ferrow.app/"); },
                                     [] { return QStringLiteral("de"); },
                                     [this](const QUrl& url) { opened.push_back(url); }},
            log.logger);
        QObject::connect(model.get(), &SetupWizardModel::finished, [this] { ++finishes; });
    }
    bool protectionSwitchedOn() const { return ferrow::test::journalContains(journal, "appState.enableDNSProtection"); }

    std::unique_ptr<SetupWizardModel> model;
    int finishes = 0;
};

}  // namespace

// A first run with everything in place: the window finishes 2 s after
// completeOnboarding() returned, not 2 s after the step changed.
TEST(SetupWizardTest, FirstRunFinishesTwoSecondsAfterOnboardingCompleted) {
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
    w.setRecord(Kind::dnsProxy, false);
    w.settle();
    w.manager->setRepairMode(true);
    w.model->appear();
    w.settle();
    ASSERT_EQ(w.manager->currentStep(), Step::dnsFiltering) << w.log.all();
    EXPECT_EQ(w.model->primaryAction(), "enableDNSProxy");
    w.setRecord(Kind::dnsProxy, true);
    w.manager->runDetermineCurrentStep();
    w.settle();
    ASSERT_EQ(w.manager->currentStep(), Step::complete) << w.log.all();
    EXPECT_EQ(w.model->card(), "protected");
    EXPECT_EQ(w.model->primaryTitle(), "Done");
    w.model->press(w.model->primaryAction());
    EXPECT_EQ(w.finishes, 1);
    w.advance(10s);
    EXPECT_EQ(w.finishes, 1);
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
    QSignalSpy changed(w.model.get(), &SetupWizardModel::changed);
    w.model->press(w.model->primaryAction());
    EXPECT_EQ(w.manager->currentStep(), Step::dnsProxyExtension);
    EXPECT_GE(changed.count(), 1);
    w.advance(500ms);
    w.settle();
    ASSERT_EQ(w.manager->currentStep(), Step::complete) << w.log.all();
    w.model->openHelp();
    ASSERT_EQ(w.opened.size(), 1u);
    EXPECT_EQ(w.opened[0].toString(), "https://ferrow.app/de/docs/linux/setup/network-extension");
    w.settle();
    w.advance(2s);
    EXPECT_EQ(w.finishes, 1);
}
