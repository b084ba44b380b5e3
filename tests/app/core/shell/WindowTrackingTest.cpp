#include "app/core/shell/WindowTracker.h"

#include <gtest/gtest.h>

#include "app/core/foundation/ManualClock.h"
#include "support/FakeWindowRegistry.h"
#include "support/TestLogger.h"

using ferrow::app::ActivationPolicy;
using ferrow::app::WindowSnapshot;
using namespace std::chrono_literals;

namespace {

struct TrackerHarness {
    TrackerHarness() {
        tracker = std::make_unique<ferrow::app::WindowTracker>(
            registry, clock,
            ferrow::app::WindowTracker::Hooks{[this](ActivationPolicy p) { policies.push_back(p); },
                                              [this] { ++mainClosed; }, [this] { ++noneLeft; }},
            log.logger);
    }
    size_t count(const std::string& line) const {
        const std::string all = log.all();
        size_t n = 0;
        for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1)) ++n;
        return n;
    }
    ferrow::app::ManualClock clock;
    ferrow::test::TestLogger log;
    ferrow::test::FakeWindowRegistry registry;
    std::vector<ActivationPolicy> policies;
    int mainClosed = 0;
    int noneLeft = 0;
    std::unique_ptr<ferrow::app::WindowTracker> tracker;
};

const WindowSnapshot kMain{"main", "Ferrow", true, true, false};
const WindowSnapshot kPopover{"", "popover", true, false, true};

}  // namespace

// The main window closes: 0.5 s later, with nothing else visible, back to
// the status item; an unnamed visible window keeps the regular policy, the
// popover never does.
TEST(WindowTrackingTest, MainWindowCloseReturnsToAccessoryAfterHalfASecond) {
    TrackerHarness h;
    h.registry.list = {kMain, kPopover};
    h.tracker->observeMainWindowClose();
    h.tracker->observeMainWindowClose();  // one observer
    h.tracker->closeMainWindowForPopover();
    EXPECT_EQ(h.registry.closed, std::vector<QString>{"main"});
    EXPECT_EQ(h.mainClosed, 1);
    EXPECT_EQ(h.count("Main window closed, checking if should restore accessory mode"), 1u);
    h.clock.advance(499ms);
    EXPECT_TRUE(h.policies.empty());
    EXPECT_EQ(h.noneLeft, 0);
    h.clock.advance(1ms);
    EXPECT_EQ(h.policies, std::vector<ActivationPolicy>{ActivationPolicy::accessory});
    EXPECT_EQ(h.noneLeft, 1);
    EXPECT_TRUE(h.log.contains("No visible windows, returning to accessory mode"));
    EXPECT_FALSE(h.tracker->isObservingMainWindowClose());

    TrackerHarness other;
    other.registry.list = {kMain, {"", "Set up Ferrow", true, false, false}, kPopover};
    other.tracker->observeMainWindowClose();
    other.registry.close("main");
    other.clock.advance(500ms);
    EXPECT_TRUE(other.policies.empty());
    EXPECT_EQ(other.noneLeft, 0);
    EXPECT_TRUE(other.log.contains("Other windows still visible: [\"Set up Ferrow\"]"));
    EXPECT_TRUE(other.tracker->isObservingMainWindowClose());
    // Another window closing is not the main window's business.
    emit other.registry.windowWillClose("startup");
    EXPECT_EQ(other.mainClosed, 1);
}

// Nothing to close: a hidden main window stays as it is.
TEST(WindowTrackingTest, HiddenMainWindowIsNotClosedForThePopover) {
    TrackerHarness h;
    h.registry.list = {{"main", "Ferrow", false, false, false}};
    h.tracker->closeMainWindowForPopover();
    EXPECT_TRUE(h.registry.closed.empty());
}

// During an update check: the first look after 5 s, then every 2 s while a
// visible window has the focus; the observer lives until the first look.
TEST(WindowTrackingTest, UpdateWindowsAreCheckedAfterFiveThenEveryTwoSeconds) {
    TrackerHarness h;
    h.registry.list = {{"", "Software Update", true, true, false}};
    h.tracker->trackUpdateWindows();
    h.tracker->trackUpdateWindows();  // one observer, two check chains
    emit h.registry.windowBecameKey("Software Update", true);
    EXPECT_EQ(h.count("Update window became key"), 1u);
    h.clock.advance(4999ms);
    EXPECT_EQ(h.count("Update window still open"), 0u);
    h.clock.advance(1ms);
    EXPECT_EQ(h.count("Update window still open"), 2u);
    EXPECT_FALSE(h.tracker->isObservingUpdateWindows());
    h.clock.advance(2s);
    EXPECT_EQ(h.count("Update window still open"), 4u);
    h.registry.list[0].key = false;
    h.clock.advance(2s);
    EXPECT_EQ(h.policies, (std::vector<ActivationPolicy>{ActivationPolicy::accessory, ActivationPolicy::accessory}));
    h.clock.advance(10s);
    EXPECT_EQ(h.policies.size(), 2u);
}

// A delayed check after the tracker has gone does nothing.
TEST(WindowTrackingTest, ChecksAfterTheTrackerHasGoneDoNothing) {
    TrackerHarness h;
    h.tracker->trackUpdateWindows();
    h.tracker.reset();
    h.clock.advance(10s);
    EXPECT_TRUE(h.policies.empty());
}
