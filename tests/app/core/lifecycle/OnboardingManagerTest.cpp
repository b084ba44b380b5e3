/*
 * Checks when the feature tour may run, when the tips show, and what both leave in the
 * preferences. A fixture wires an OnboardingManager to temporary preferences and to a fake session
 * source, whose published states reach it through the AccessController. The stored JSON is seeded
 * before the manager is built, and building another manager over the same preferences stands for a
 * new launch. Completing the tour is what lets tips show; a stored dismissal then hides a tip
 * again.
 */
#include "app/core/lifecycle/OnboardingManager.h"

#include <gtest/gtest.h>

#include "app/core/account/AccessController.h"
#include "app/core/foundation/Localizer.h"
#include "support/FakeSessionSource.h"
#include "support/TempPreferences.h"

using ferrow::app::AccessController;
using ferrow::app::Localizer;
using ferrow::app::OnboardingManager;
using ferrow::app::SessionState;
using ferrow::app::TipScreen;
using SessionKind = SessionState::Kind;

namespace {

// Members are initialised in declaration order, so the preferences with their logger come first
// and the manager, which refers to the others, comes last and is destroyed first.
struct Onboarding {
    explicit Onboarding(const std::string& json = {}, SessionState state = SessionState::active("a@example.com"))
        : prefs(json), source(state), access(source, prefs.log.logger), localizer(":/none", prefs.log.logger),
          manager(*prefs.preferences, access, localizer) {}

    ferrow::test::TempPreferences prefs;
    ferrow::test::FakeSessionSource source;
    AccessController access;
    Localizer localizer;
    OnboardingManager manager;
};

const TipScreen::Value tips[] = {TipScreen::blocklists, TipScreen::statistics, TipScreen::settings};

}  // namespace

TEST(OnboardingManagerTest, MigrationOfInstallationsThatFinishedSetUp) {
    struct Row {
        std::string json;
        bool tourDone;
        bool tipsWritten;
    };
    // Only a boolean true for set-up together with an absent tour key migrates. A tour key that is
    // present blocks it even as false or as the string "x", and the string "yes" does not count as
    // finished set-up.
    const Row rows[] = {
        {R"({"hasCompletedSetup": true})", true, true},
        {R"({"hasCompletedSetup": true, "onboarding.hasCompletedFeatureTour": false})", false, false},
        {R"({"hasCompletedSetup": true, "onboarding.hasCompletedFeatureTour": "x"})", false, false},
        {R"({"hasCompletedSetup": "yes"})", false, false},
        {R"({})", false, false},
    };
    for (const Row& row : rows) {
        Onboarding o(row.json);
        EXPECT_EQ(o.manager.hasCompletedFeatureTour(), row.tourDone) << row.json;
        for (TipScreen::Value tip : tips) {
            EXPECT_EQ(o.prefs.preferences->boolValue(TipScreen::defaultsKey(tip)).value_or(false), row.tipsWritten)
                << row.json;
            // False in all rows for two reasons: after migration the tips are stored as dismissed,
            // otherwise the tour is not done yet.
            EXPECT_FALSE(o.manager.shouldShowTip(tip)) << row.json;
        }
    }
}

TEST(OnboardingManagerTest, TourRunsOnlyWithAnActiveSessionAndIsRemembered) {
    Onboarding o({}, SessionState::of(SessionKind::offline));
    for (SessionState state : {SessionState::offline("a@example.com"), SessionState::of(SessionKind::expired),
                               SessionState::of(SessionKind::unknown), SessionState::of(SessionKind::none)}) {
        o.source.publish(state);
        o.manager.startTourIfNeeded();
        EXPECT_FALSE(o.manager.isTourActive());
    }
    o.source.publish(SessionState::active("a@example.com"));
    o.manager.startTourIfNeeded();
    ASSERT_TRUE(o.manager.isTourActive());
    ASSERT_EQ(o.manager.tourSteps().size(), 4);
    EXPECT_EQ(o.manager.currentStep()->anchorID, QString("tour.protectionToggle"));
    EXPECT_EQ(o.manager.currentStep()->title, "Control Protection");
    // Three moves lead from the first of the four steps to the last, id 3, which has no anchor.
    // Reaching it does not complete the tour; the fourth move does.
    for (int i = 0; i < 3; ++i) o.manager.nextStep();
    EXPECT_EQ(o.manager.currentStep()->id, 3);
    EXPECT_EQ(o.manager.currentStep()->anchorID, std::nullopt);
    EXPECT_FALSE(o.manager.hasCompletedFeatureTour());
    o.manager.nextStep();
    EXPECT_FALSE(o.manager.isTourActive());
    EXPECT_EQ(o.manager.currentStep(), std::nullopt);
    EXPECT_TRUE(o.manager.hasCompletedFeatureTour());
    // The session is still active here, so it is the remembered completion that keeps the tour
    // from starting again.
    o.manager.startTourIfNeeded();
    EXPECT_FALSE(o.manager.isTourActive());
}

TEST(OnboardingManagerTest, TipsShowOnlyAfterTheTourUntilDismissed) {
    Onboarding o(R"({"onboarding.tipDismissed.statistics": "yes", "onboarding.tipDismissed.settings": true})");
    for (TipScreen::Value tip : tips) EXPECT_FALSE(o.manager.shouldShowTip(tip));
    o.manager.completeTour();
    EXPECT_TRUE(o.manager.shouldShowTip(TipScreen::blocklists));
    EXPECT_TRUE(o.manager.shouldShowTip(TipScreen::statistics));  // a string is not a dismissal
    EXPECT_FALSE(o.manager.shouldShowTip(TipScreen::settings));
    o.manager.resetOnboarding();
    // Checks for absence, not for false: a reset leaves neither the tour key nor the dismissal
    // keys behind.
    EXPECT_FALSE(o.prefs.preferences->contains("onboarding.hasCompletedFeatureTour"));
    for (TipScreen::Value tip : tips) EXPECT_FALSE(o.prefs.preferences->contains(TipScreen::defaultsKey(tip)));
    EXPECT_FALSE(o.manager.isTourActive());
    EXPECT_EQ(TipScreen::fromRawValue("settings"), TipScreen::settings);
    EXPECT_EQ(TipScreen::fromRawValue("Settings"), std::nullopt);
}

// Set-up finished in a run whose user took no tour (not signed in yet):
// the next launch must not take the installation for one that predates the
// tour. The tour stays due until it is taken, across launches.
TEST(OnboardingManagerTest, SetUpFinishedInThisRunKeepsTheTourDueAtTheNextLaunches) {
    ferrow::test::TempPreferences prefs;
    ferrow::test::FakeSessionSource source(SessionState::of(SessionKind::none));
    AccessController access(source, prefs.log.logger);
    Localizer localizer(":/none", prefs.log.logger);
    {
        // This manager exists before hasCompletedSetup is written, so it meets an unfinished
        // set-up. Were the flag already stored without a tour key, the migration would mark the
        // tour as done.
        OnboardingManager firstRun(*prefs.preferences, access, localizer);
        prefs.preferences->setBool(QStringLiteral("hasCompletedSetup"), true);
        firstRun.startTourIfNeeded();  // no session yet
        EXPECT_FALSE(firstRun.isTourActive());
    }
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        // Must come before the store is replaced: the new Preferences object is constructed while
        // the old one still exists, and it has to find the values on disk.
        prefs.preferences->flush();
        prefs.preferences = std::make_unique<ferrow::app::Preferences>(
            QString::fromStdString((prefs.dir.path() / "state").string()), prefs.log.logger);
        OnboardingManager next(*prefs.preferences, access, localizer);
        EXPECT_FALSE(next.hasCompletedFeatureTour());
        // The optional itself is tested, so this demands that no boolean is stored for the tip; a
        // stored false would fail too.
        for (TipScreen::Value tip : tips) EXPECT_FALSE(prefs.preferences->boolValue(TipScreen::defaultsKey(tip)));
        // The first relaunch leaves the tour untaken, so the second one proves that it stays due
        // across more than one launch.
        if (launch == 1) {
            source.publish(SessionState::active("a@example.com"));
            next.startTourIfNeeded();
            EXPECT_TRUE(next.isTourActive());
        }
    }
}

// A session that turns active while the tour is due tells the home screen
// to try again; not while the tour runs or once it is done, and not for
// other states.
TEST(OnboardingManagerTest, ASessionTurningActiveWhileTheTourIsDueSaysSo) {
    Onboarding o({}, SessionState::of(SessionKind::unknown));
    int calls = 0;
    QObject::connect(&o.manager, &OnboardingManager::tourMayStart, [&] { ++calls; });
    o.source.publish(SessionState::of(SessionKind::none));
    o.source.publish(SessionState::offline("a@example.com"));
    EXPECT_EQ(calls, 0);
    o.source.publish(SessionState::active("a@example.com"));
    EXPECT_EQ(calls, 1);
    // From here the tour is running, and later it is complete; an active state published in either
    // phase must leave the count at 1.
    o.manager.startTourIfNeeded();
    o.source.publish(SessionState::active("a@example.com"));
    EXPECT_EQ(calls, 1);
    o.manager.completeTour();
    o.source.publish(SessionState::active("a@example.com"));
    EXPECT_EQ(calls, 1);
}
