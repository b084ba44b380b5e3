/*
 * Checks how an activity tier is derived from three facts (popover showing, main window visible,
 * application active) and how the drop to background is delayed. A manually advanced clock stands
 * in for real waiting, so the 30 s limit can be tested to the millisecond. The tests call the
 * setters, move the clock, then read the tier, the change signals and the log.
 */
#include "app/core/shell/ActivityCoordinator.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/core/foundation/ManualClock.h"
#include "support/TestLogger.h"

using namespace std::chrono_literals;
using ferrow::app::ActivityCoordinator;
using ferrow::app::ActivityTier;
using ferrow::app::ManualClock;

// A popover alone gives activeUI. Without it, window and active together give activeUI, and either
// by itself gives foreground. All three false is no raised tier, so it has no row here.
TEST(ActivityCoordinatorTest, TierFromTheThreeFacts) {
    struct Row {
        bool popover, window, active;
        ActivityTier::Value tier;
    };
    const Row rows[] = {
        {true, false, false, ActivityTier::activeUI},  {true, true, true, ActivityTier::activeUI},
        {false, true, true, ActivityTier::activeUI},   {false, true, false, ActivityTier::foreground},
        {false, false, true, ActivityTier::foreground},
    };
    for (const Row& row : rows) {
        ManualClock clock;
        ferrow::test::TestLogger log;
        ActivityCoordinator coordinator(clock, false, log.logger);
        // The popover must be set first: its setter alone leaves the tier as it was, and the
        // setters called after it bring the new value into the tier.
        coordinator.setPopoverShowing(row.popover);
        coordinator.setMainWindowVisible(row.window);
        coordinator.setAppActive(row.active);
        EXPECT_EQ(coordinator.currentTier(), row.tier);
        clock.advance(1h);  // raised tiers last
        EXPECT_EQ(coordinator.currentTier(), row.tier);
    }
}

TEST(ActivityCoordinatorTest, StartsInBackgroundOrForeground) {
    ManualClock clock;
    ferrow::test::TestLogger log;
    ActivityCoordinator inactive(clock, false, log.logger);
    EXPECT_EQ(inactive.currentTier(), ActivityTier::background);
    // Starting inactive is already background, so there is no drop to wait for.
    EXPECT_FALSE(inactive.hasPendingBackgroundSwitch());
    ActivityCoordinator active(clock, true, log.logger);
    EXPECT_EQ(active.currentTier(), ActivityTier::foreground);
    EXPECT_TRUE(log.contains("ActivityCoordinator initialized, tier: foreground"));
}

TEST(ActivityCoordinatorTest, BackgroundOnlyAfterThirtySecondsOfAbsence) {
    ManualClock clock;
    ferrow::test::TestLogger log;
    ActivityCoordinator coordinator(clock, true, log.logger);
    QSignalSpy tiers(&coordinator, &ActivityCoordinator::currentTierChanged);

    coordinator.setAppActive(false);
    clock.advance(29999ms);
    EXPECT_EQ(coordinator.currentTier(), ActivityTier::foreground);
    // 29,999 ms + 1 ms = 30,000 ms, so the switch happens exactly at the limit, not after it.
    clock.advance(1ms);
    EXPECT_EQ(coordinator.currentTier(), ActivityTier::background);
    EXPECT_EQ(tiers.count(), 1);
    EXPECT_TRUE(log.contains("Activity tier: foreground → background"));

    // Back within 30 s: the drop is cancelled.
    coordinator.setAppActive(true);
    coordinator.setAppActive(false);
    clock.advance(10s);
    coordinator.setAppActive(true);
    clock.advance(1h);
    EXPECT_EQ(coordinator.currentTier(), ActivityTier::foreground);
    // Two signals so far, the drop and the return; the 10 s absence added none.
    EXPECT_EQ(tiers.count(), 2);

    // Further absences inside the window keep the first deadline.
    coordinator.setAppActive(false);
    clock.advance(10s);
    coordinator.setMainWindowVisible(false);
    coordinator.recomputeTier();
    coordinator.setAppActive(false);
    // 10 s + 20 s reaches 30 s from the first setAppActive(false). If a call made at 10 s
    // restarted the countdown, it would end at 40 s and the tier would still be foreground here.
    clock.advance(20s);
    EXPECT_EQ(coordinator.currentTier(), ActivityTier::background);
}

TEST(ActivityCoordinatorTest, SameFlagValueNotifiesNobody) {
    ManualClock clock;
    ferrow::test::TestLogger log;
    ActivityCoordinator coordinator(clock, false, log.logger);
    QSignalSpy popover(&coordinator, &ActivityCoordinator::isPopoverShowingChanged);
    QSignalSpy tiers(&coordinator, &ActivityCoordinator::currentTierChanged);
    coordinator.setPopoverShowing(false);
    EXPECT_EQ(popover.count(), 0);
    coordinator.setPopoverShowing(true);  // only recomputeTier changes the tier
    EXPECT_EQ(tiers.count(), 0);
    coordinator.recomputeTier();
    EXPECT_EQ(coordinator.currentTier(), ActivityTier::activeUI);
    EXPECT_EQ(ActivityTier::description(ActivityTier::activeUI), "activeUI");
}
