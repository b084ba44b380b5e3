/*
 * Checks how a series of taps unlocks developer mode, which preferences the manager stores, which
 * hooks it fires and how an engaged lock takes back what the mode allows. Preferences, clock, log
 * stream and hook counters belong to the fixture and not to the manager, so a test can drop one
 * manager and build the next over the same stored values. Time moves only through the manual
 * clock, which makes the limit of a tap series exact to the millisecond.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "app/core/developer/StoredDeveloperModeManager.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/shell/ShellModel.h"
#include "app/core/shell/SurfaceModel.h"
#include "support/AppFakes.h"
#include "support/TempPreferences.h"

using namespace ferrow::app;
using namespace std::chrono_literals;

namespace {

struct DeveloperModeTest : ::testing::Test {
    ferrow::test::TempPreferences prefs;
    ManualClock clock;
    std::ostringstream out;
    // Read by a hook at the moment of each call, so a test can flip it under a living manager.
    bool running = false;
    int reschedules = 0;
    int iconClears = 0;

    // The hooks capture the fixture and the manager is given its clock and stream, so a manager
    // must not outlive the test that made it.
    std::unique_ptr<StoredDeveloperModeManager> make() {
        StoredDeveloperModeManager::Hooks hooks{[this] { return running; }, [this] { ++reschedules; },
                                                [this] { ++iconClears; }};
        return std::make_unique<StoredDeveloperModeManager>(*prefs.preferences, clock, hooks, out);
    }
    Preferences& p() { return *prefs.preferences; }
};

TEST_F(DeveloperModeTest, TapSeriesOnTheClock) {
    // Each case: the gaps before each tap (ms, the first tap at 0) and the
    // taps that answer true.
    struct Case {
        const char* name;
        std::vector<int> gaps;
        std::vector<int> unlockingTaps;  // 1-based
    };
    // The limit is inclusive. In the second case the gaps add up to 4 x 1000 + 500 + 500 = 5000 ms
    // and the seventh tap unlocks; one millisecond more, 5001, and it does not.
    const std::vector<Case> cases = {
        {"seven fast taps", {0, 100, 100, 100, 100, 100, 100}, {7}},
        {"seventh exactly 5.0 s after the first", {0, 1000, 1000, 1000, 1000, 500, 500}, {7}},
        {"seventh 5.001 s after the first", {0, 1000, 1000, 1000, 1000, 500, 501}, {}},
        // Six taps, then one 6 s after the first: it starts a new series, which needs six more.
        {"series restarts", {0, 100, 100, 100, 100, 100, 5500, 100, 100, 100, 100, 100, 100}, {13}},
        {"fourteen fast taps", std::vector<int>(14, 50), {7, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ferrow::test::TempPreferences fresh;
        std::ostringstream lines;
        // Preferences and log are new for each case, so no flag carries over. The clock is shared
        // and runs on, since only the gaps matter. The empty hooks show that unlocking needs none
        // of them.
        StoredDeveloperModeManager manager(*fresh.preferences, clock, {}, lines);
        std::vector<int> unlocking;
        for (size_t i = 0; i < c.gaps.size(); ++i) {
            clock.advance(std::chrono::milliseconds(c.gaps[i]));
            if (manager.registerTap()) {
                unlocking.push_back(static_cast<int>(i + 1));
                // An unlocking tap also ends its series. That is why fourteen fast taps answer at
                // 7 and again at 14, the second time with the mode already on.
                EXPECT_EQ(manager.tapCount(), 0);
                EXPECT_FALSE(manager.hasSeries());
            }
        }
        EXPECT_EQ(unlocking, c.unlockingTaps);
        EXPECT_EQ(manager.isEnabled(), !c.unlockingTaps.empty());
        std::string expected;
        // One line is logged per unlocking tap, so the fourteen taps log two although the flag
        // changes only once.
        for (size_t i = 0; i < c.unlockingTaps.size(); ++i) expected += "[DeveloperMode] Developer mode enabled\n";
        EXPECT_EQ(lines.str(), expected);
        // Without an unlock the key stays absent; it is not stored as false.
        EXPECT_EQ(fresh.preferences->boolValue(StoredDeveloperModeManager::enabledKey),
                  c.unlockingTaps.empty() ? std::nullopt : std::optional<bool>(true));
    }
}

TEST_F(DeveloperModeTest, FlagSurvivesARestartButTheSeriesDoesNot) {
    {
        auto manager = make();
        // The clock stands still here, so all seven taps fall on the same instant, well within the
        // limit.
        for (int i = 0; i < 7; ++i) manager->registerTap();
        ASSERT_TRUE(manager->isEnabled());
        for (int i = 0; i < 3; ++i) manager->registerTap();
        EXPECT_EQ(manager->tapCount(), 3);
    }
    auto again = make();
    EXPECT_TRUE(again->isEnabled());
    EXPECT_EQ(again->tapCount(), 0);
    EXPECT_FALSE(again->hasSeries());
}

TEST_F(DeveloperModeTest, SwitchingOffTakesBackTheOverrides) {
    for (bool serviceRunning : {false, true}) {
        SCOPED_TRACE(serviceRunning ? "service running" : "service not started");
        running = serviceRunning;
        reschedules = 0;
        iconClears = 0;
        out.str({});
        auto manager = make();
        manager->setEnabled(true);
        manager->setBlocklistUpdateInterval(300);
        // Setting the interval already asks for a reschedule when the service runs, so the count
        // starts again before the step under test.
        reschedules = 0;
        int notified = 0;
        // Connected after the mode was switched on, so only the change to off is counted.
        QObject::connect(manager.get(), &DeveloperModeManager::isEnabledChanged, [&] { ++notified; });

        manager->setEnabled(false);
        // The key is removed and not overwritten, which brings the default interval back.
        EXPECT_FALSE(p().contains(StoredDeveloperModeManager::intervalKey));
        EXPECT_EQ(p().boolValue(StoredDeveloperModeManager::enabledKey), std::optional<bool>(false));
        EXPECT_EQ(reschedules, serviceRunning ? 1 : 0);
        EXPECT_EQ(iconClears, 1);
        EXPECT_EQ(notified, 1);

        // Already off: the consequences run again, observers hear nothing.
        p().setInteger(StoredDeveloperModeManager::intervalKey, 600);
        manager->setEnabled(false);
        EXPECT_FALSE(p().contains(StoredDeveloperModeManager::intervalKey));
        EXPECT_EQ(iconClears, 2);
        EXPECT_EQ(notified, 1);
        // Switching off twice logs two lines, even though the second call sends no signal.
        EXPECT_EQ(out.str(), "[DeveloperMode] Developer mode enabled\n[DeveloperMode] Developer mode disabled\n"
                             "[DeveloperMode] Developer mode disabled\n");
    }
}

TEST_F(DeveloperModeTest, IntervalIsReadWithItsDefaultAndAlwaysWritten) {
    auto manager = make();
    struct Read {
        std::optional<qint64> stored;
        qint64 read;
    };
    // An absent, zero or negative value reads as the default 21600. A stored 1 is returned as it
    // is, so no higher minimum applies on reading.
    for (const Read& r : std::vector<Read>{{std::nullopt, 21600}, {0, 21600}, {-5, 21600}, {1, 1}, {600, 600}}) {
        if (r.stored) {
            p().setInteger(StoredDeveloperModeManager::intervalKey, *r.stored);
        } else {
            p().remove(StoredDeveloperModeManager::intervalKey);
        }
        EXPECT_EQ(manager->blocklistUpdateInterval(), r.read);
    }
    for (bool serviceRunning : {false, true}) {
        running = serviceRunning;
        reschedules = 0;
        manager->setBlocklistUpdateInterval(300);
        manager->setBlocklistUpdateInterval(21600);
        // The default is stored, not removed; developer mode is not consulted.
        EXPECT_EQ(p().integerValue(StoredDeveloperModeManager::intervalKey), std::optional<qint64>(21600));
        // Each write asks for its own reschedule while the service runs: two writes, two calls.
        EXPECT_EQ(reschedules, serviceRunning ? 2 : 0);
    }
    EXPECT_FALSE(manager->isEnabled());
}

TEST_F(DeveloperModeTest, EngagedLockHidesTheDeveloperPage) {
    ShellModel shell{ShellModel::Inputs{AppEnvironment{}, prefs.preferences.get(), clock, nullptr, {}, {}, {}}};
    SurfaceModel window{FerrowViewContext::window, {*prefs.preferences, shell, nullptr, {}}};
    int changes = 0;
    QObject::connect(&window, &SurfaceModel::sidebarItemsChanged, [&] { ++changes; });
    shell.setDeveloperMode(true);
    EXPECT_TRUE(window.sidebarItemNames().contains(QStringLiteral("developer")));

    // The first argument stays true from here on. The second alone hides the page and brings it
    // back.
    shell.setLockState(true, true);
    EXPECT_FALSE(window.sidebarItemNames().contains(QStringLiteral("developer")));
    shell.setLockState(true, false);
    EXPECT_TRUE(window.sidebarItemNames().contains(QStringLiteral("developer")));
    // One signal each for the page appearing, being hidden and appearing again.
    EXPECT_EQ(changes, 3);
}

TEST_F(DeveloperModeTest, EngagingTheLockClearsTheIconOverride) {
    auto manager = make();
    ferrow::test::FakeParentalLockManager lock;
    manager->followLock(lock);
    // Following a lock that is not engaged clears nothing by itself.
    EXPECT_EQ(iconClears, 0);
    lock.set(true, false);
    EXPECT_EQ(iconClears, 0);
    lock.set(true, true);
    EXPECT_EQ(iconClears, 1);
    // Releasing the lock leaves the count at 1: only engaging it clears the override.
    lock.set(true, false);
    EXPECT_EQ(iconClears, 1);
}

}  // namespace
