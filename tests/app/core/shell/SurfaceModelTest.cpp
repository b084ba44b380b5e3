/*
 * Checks how the window and the popover stay in step: both follow the categoriesChanged
 * notification, and both take the chosen page from one stored preference and a shared ShellModel.
 * A surface follows the notification between appear() and disappear(), and reads the categories
 * afresh when it appears. Category changes arrive through the event loop and are awaited with
 * spinUntil(), whereas a chosen page shows on the other surface at once. The last tests cover the
 * contextual tips and the feature tour, which closing the popover completes.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/core/account/AccessController.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/lifecycle/OnboardingManager.h"
#include "app/core/lifecycle/TipScreen.h"
#include "app/core/notifications/AppNotificationCenter.h"
#include "app/core/shell/ShellModel.h"
#include "app/core/shell/SurfaceModel.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/SharedConfig.h"
#include "support/EventLoop.h"
#include "support/FakeSessionSource.h"
#include "support/TempDir.h"
#include "support/TempPreferences.h"
#include "support/TestLogger.h"

using namespace ferrow::app;
using ferrow::shared::DarwinNotificationCenter;
using ferrow::shared::SharedConfig;
using ferrow::test::spinUntil;

namespace {

// Both surfaces over one notification centre and one config.json, as in
// the application.
struct Surfaces {
    // The order of the members matters: window and popover are initialised through services(),
    // which hands out prefs, shell, center and a reader of config, so these must be declared above
    // them. The directories and the log likewise come before the members that use them.
    ferrow::test::TempDir support;
    ferrow::test::TempDir runDir;
    ferrow::test::TestLogger log;
    ferrow::test::TempPreferences prefs;
    ManualClock clock;
    SharedConfig config{support.path(), log.logger};
    DarwinNotificationCenter darwin{runDir.path(), log.logger};
    AppNotificationCenter center{&darwin};
    ShellModel shell{ShellModel::Inputs{AppEnvironment{}, prefs.preferences.get(), clock, nullptr, {}, {}, {}}};
    SurfaceModel window{FerrowViewContext::window, services()};
    SurfaceModel popover{FerrowViewContext::popover, services()};

    SurfaceModel::Services services() {
        return {*prefs.preferences, shell, &center, [this] { return config.enabledCategories(); }};
    }

    // Another process rewrites config.json and posts "categoriesChanged".
    void changeCategories(std::set<std::string> keys) {
        // Reading first keeps the other settings as they are. The configuration is written before
        // the notification is posted, because a surface that reacts at once could otherwise read
        // the old set.
        SharedConfig::Config c = config.readConfig();
        c.enabledCategoryKeys = std::move(keys);
        config.writeConfig(c);
        // Opening the file for writing creates or empties it, and that alone is the post. An
        // ofstream makes no directories, so notify must already exist.
        std::ofstream(runDir.path() / "notify" / DarwinNotificationCenter::Name::categoriesChanged).close();
    }
};

// The expected figure is computed, not fixed, so the tests check which categories count rather
// than their sizes. Each key must be a known raw value, since the result is dereferenced directly;
// a repeated key counts once.
qint64 estimate(std::initializer_list<const char*> keys) {
    std::set<ferrow::shared::BlocklistCategory> set;
    for (const char* key : keys) set.insert(*ferrow::shared::BlocklistCategory::fromRawValue(key));
    return SidebarDestination::totalDomainCount(set);
}

}  // namespace

TEST(SurfaceModelTest, WindowAndPopoverBothFollowCategoryChangesAndClosingThePopoverKeepsTheWindows) {
    Surfaces s;
    s.window.appear();
    s.popover.appear();
    EXPECT_EQ(s.window.totalDomainCount(), estimate({"adsTrackersPro", "threatIntelligenceMini", "malwarePhishing"}));
    EXPECT_EQ(s.center.observerCount(SurfaceModel::categoriesChangedName), 2);

    s.changeCategories({"malwarePhishing"});
    const qint64 one = estimate({"malwarePhishing"});
    ASSERT_TRUE(spinUntil([&] { return s.window.totalDomainCount() == one && s.popover.totalDomainCount() == one; }));

    s.popover.disappear();
    EXPECT_EQ(s.center.observerCount(SurfaceModel::categoriesChangedName), 1);
    s.changeCategories({"malwarePhishing", "adsTrackersPro"});
    const qint64 two = estimate({"malwarePhishing", "adsTrackersPro"});
    // Waiting for the window first shows that the notification has arrived, so the popover's old
    // count below is not just an early look.
    ASSERT_TRUE(spinUntil([&] { return s.window.totalDomainCount() == two; }));
    EXPECT_EQ(s.popover.totalDomainCount(), one);  // closed: not followed
    s.popover.appear();                            // re-read on opening
    EXPECT_EQ(s.popover.totalDomainCount(), two);
}

TEST(SurfaceModelTest, SelectionIsSharedAndUnknownTextShowsBasicUntilAPageIsChosen) {
    Surfaces s;
    EXPECT_EQ(s.window.selectionName(), "basic");
    s.prefs.preferences->setString("app.selectedTab", "nonsense");
    EXPECT_EQ(s.popover.selectionName(), "basic");
    // selectedTab() returns the stored text as it is, while selectionName() falls back to basic;
    // the fallback is not written back.
    EXPECT_EQ(s.popover.selectedTab(), "nonsense");
    s.popover.select("about");
    EXPECT_EQ(s.window.selectionName(), "about");
    EXPECT_EQ(s.window.pageFile(), "AboutScreen.qml");
    s.window.select("logs");  // chosen with expert mode off (a link): shown, with no sidebar row
    EXPECT_EQ(s.popover.selectionName(), "logs");
    EXPECT_FALSE(s.window.sidebarItemNames().contains("logs"));
    s.shell.setExpertMode(true);
    EXPECT_EQ(s.popover.selectionName(), "logs");
    EXPECT_EQ(s.window.sidebarItemNames().size(), 6);
    s.shell.setExpertMode(false);  // off while on an expert page: back to basic
    // The stored value is checked, not just the shown name: leaving expert mode rewrites the
    // preference.
    EXPECT_EQ(s.prefs.preferences->stringValue("app.selectedTab"), "basic");
}

// An expert page stored by an earlier run opens as the home page while
// expert mode is off; chosen in this run (the home page's links) it shows on
// both surfaces, also when the stored text was already that page.
TEST(SurfaceModelTest, AnExpertPageChosenInThisRunShowsWithoutExpertMode) {
    Surfaces s;
    s.prefs.preferences->setString("app.selectedTab", "statistics");
    // Built after statistics was stored, so these models take it for the page of an earlier run.
    ShellModel shell{ShellModel::Inputs{AppEnvironment{}, s.prefs.preferences.get(), s.clock, nullptr, {}, {}, {}}};
    SurfaceModel window{FerrowViewContext::window, {*s.prefs.preferences, shell, nullptr, {}}};
    SurfaceModel popover{FerrowViewContext::popover, {*s.prefs.preferences, shell, nullptr, {}}};
    EXPECT_EQ(window.selectionName(), "basic");
    int changes = 0;
    // The select() below stores the text that is already there, so the preference's value does not
    // change; the popover must still announce the new selection.
    QObject::connect(&popover, &SurfaceModel::selectionChanged, [&] { ++changes; });
    window.select("statistics");
    EXPECT_GE(changes, 1);
    EXPECT_EQ(window.selectionName(), "statistics");
    EXPECT_EQ(popover.selectionName(), "statistics");
    EXPECT_EQ(popover.pageFile(), "StatisticsScreen.qml");
    window.select("blocklists");
    EXPECT_EQ(popover.selectionName(), "blocklists");
    window.select("basic");
    EXPECT_EQ(popover.selectionName(), "basic");
    // Another page chosen since: the stored expert page of an earlier run is no longer this run's choice.
    s.prefs.preferences->setString("app.selectedTab", "logs");
    EXPECT_EQ(window.selectionName(), "basic");
}

TEST(ContextualTipTest, TipsShowAfterTheTourUntilDismissedEachOnItsOwn) {
    ferrow::test::TempPreferences prefs;
    ferrow::test::FakeSessionSource session;
    AccessController access(session, prefs.log.logger);
    Localizer localizer(QStringLiteral(":/no-translations"), prefs.log.logger);
    OnboardingManager onboarding(*prefs.preferences, access, localizer);
    ManualClock clock;
    AppEnvironment environment;
    environment.onboardingManager = &onboarding;
    ShellModel shell{ShellModel::Inputs{environment, prefs.preferences.get(), clock, nullptr, {}, {}, {}}};

    struct Case {
        const char* screen;
        bool visible;
    };
    auto expect = [&](std::initializer_list<Case> cases) {
        for (const Case& c : cases) EXPECT_EQ(shell.tipVisible(c.screen), c.visible) << c.screen;
    };
    expect({{"blocklists", false}, {"statistics", false}, {"settings", false}});  // tour not completed
    prefs.preferences->setBool("onboarding.hasCompletedFeatureTour", true);
    expect({{"blocklists", true}, {"statistics", true}, {"settings", true}, {"unknown", false}});
    shell.dismissTip("statistics");
    expect({{"blocklists", true}, {"statistics", false}, {"settings", true}});
    // A text in place of the Bool does not count as a dismissal, so the tip still shows.
    prefs.preferences->setString(TipScreen::defaultsKey(TipScreen::settings), "yes");  // not a Bool
    expect({{"settings", true}});
}

TEST(SurfaceModelTest, ClosingThePopoverDuringTheTourCompletesItForGood) {
    ferrow::test::TempPreferences prefs;
    ferrow::test::FakeSessionSource session(SessionState::active(QStringLiteral("token")));
    AccessController access(session, prefs.log.logger);
    Localizer localizer(QStringLiteral(":/no-translations"), prefs.log.logger);
    OnboardingManager onboarding(*prefs.preferences, access, localizer);
    ManualClock clock;
    ShellModel shell{ShellModel::Inputs{AppEnvironment{}, prefs.preferences.get(), clock, nullptr, {}, {}, {}}};
    // This popover has no notification centre and an empty category reader, so appear() and
    // disappear() must work without them. onboarding is passed here directly, as the shell's
    // environment is empty.
    SurfaceModel popover(FerrowViewContext::popover,
                         {*prefs.preferences, shell, nullptr, {}, nullptr, nullptr, &onboarding});
    popover.appear();
    onboarding.setTourActive(true);
    popover.disappear();
    EXPECT_FALSE(onboarding.isTourActive());
    EXPECT_TRUE(onboarding.hasCompletedFeatureTour());
}
