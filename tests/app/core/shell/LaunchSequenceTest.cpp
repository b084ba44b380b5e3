#include <gtest/gtest.h>

#include "app/core/foundation/PreferenceKeys.h"
#include "support/DelegateHarness.h"

using ferrow::test::DelegateHarness;
using ferrow::test::journalIndex;
namespace Keys = ferrow::app::PreferenceKeys;
using namespace std::chrono_literals;

namespace {

// The entries of `expected` appear in the journal in this order.
void expectInOrder(const ferrow::test::Journal& journal, const std::vector<std::string>& expected) {
    long last = -1;
    for (const std::string& entry : expected) {
        const long at = journalIndex(journal, entry);
        EXPECT_GT(at, last) << "out of order or missing: " << entry;
        if (at >= 0) last = at;
    }
}

}  // namespace

// The nineteen steps in order, with their log lines; steps 5 and 18 run only
// after the handler has returned.
TEST(LaunchSequenceTest, StepsRunInOrder) {
    DelegateHarness h;
    h.setPreference(Keys::alwaysOnEnabled, true);
    auto& delegate = h.makeDelegate();
    h.journal.clear();
    delegate.applicationDidFinishLaunching();
    const std::vector<std::string> launch = {
        "log: Ferrow launched",
        "alwaysOn(true)",
        "upgradeServer.start",
        "log: WiFiDetector initialized",
        "sink.setCategories",
        "log: NotificationManager initialized",
        "makeUpdater",
        "log: Updater controller created with AppUpdateDelegate as updater delegate and user driver delegate",
        "log: Updater feed URL: nil",
        "log: Updater automatically checks for updates: true",
        "updateDelegate.setOnUpdateAvailabilityChanged",
        "blocklistUpdates.start",
        "log: BlocklistUpdateService started",
        "makeActivityCoordinator",
        "log: ActivityCoordinator initialized",
        "presenter.buildPopover",
        "statusItem.setMenu",
        "statusItem.show",
        "presenter.closePopoverOnFocusLoss",
    };
    expectInOrder(h.journal, launch);
    EXPECT_EQ(ferrow::app::AppDelegate::shared(), &delegate);
    EXPECT_EQ(delegate.activationPolicy(), ferrow::app::ActivationPolicy::accessory);
    // The tasks of steps 5 and 18 have not run yet.
    EXPECT_FALSE(ferrow::test::journalContains(h.journal, "wifi.recoverStaleTrustedNetworkFlag"));
    EXPECT_FALSE(ferrow::test::journalContains(h.journal, "log: Running startup checks..."));
    h.clock.advance(0ms);
    expectInOrder(h.journal, {"presenter.closePopoverOnFocusLoss", "wifi.recoverStaleTrustedNetworkFlag",
                              "wifi.startMonitoring", "log: Running startup checks..."});
    // Step 8: a notification's answer reaches the delegate.
    emit h.sink.actionInvoked("n1", "OTHER", "REMIND_LATER");
    EXPECT_TRUE(ferrow::test::journalContains(h.journal, "log: [Notification] User clicked Remind Later"));
}

// Always-on registers before any other service starts; its failure does not
// stop the launch. Without it nothing is registered.
TEST(LaunchSequenceTest, AlwaysOnRegistersFirstAndMayFail) {
    {
        DelegateHarness h;
        h.setPreference(Keys::alwaysOnEnabled, true);
        h.alwaysOnWorks = false;
        auto& delegate = h.makeDelegate();
        h.journal.clear();
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(journalIndex(h.journal, "alwaysOn(true)"), 1);
        EXPECT_TRUE(ferrow::test::journalContains(h.journal, "log: Failed to set always-on mode: no user manager"));
        EXPECT_TRUE(ferrow::test::journalContains(h.journal, "presenter.closePopoverOnFocusLoss"));
    }
    for (QJsonValue stored : {QJsonValue(), QJsonValue(false), QJsonValue(QStringLiteral("true"))}) {
        DelegateHarness h;
        if (!stored.isUndefined()) h.setPreference(Keys::alwaysOnEnabled, stored);
        auto& delegate = h.makeDelegate();
        delegate.applicationDidFinishLaunching();
        EXPECT_FALSE(ferrow::test::journalContains(h.journal, "alwaysOn(true)"));
    }
}

// The background update check fires 2.0 s after the launch.
TEST(LaunchSequenceTest, BackgroundUpdateCheckAfterTwoSeconds) {
    DelegateHarness h;
    auto& delegate = h.makeDelegate();
    delegate.applicationDidFinishLaunching();
    h.clock.advance(1999ms);
    EXPECT_FALSE(ferrow::test::journalContains(h.journal, "updater.checkForUpdatesInBackground"));
    h.clock.advance(1ms);
    EXPECT_TRUE(ferrow::test::journalContains(h.journal, "updater.checkForUpdatesInBackground"));
    // Once only; and never after the delegate has gone.
    DelegateHarness gone;
    gone.makeDelegate().applicationDidFinishLaunching();
    gone.delegate.reset();
    gone.clock.advance(5s);
    EXPECT_FALSE(ferrow::test::journalContains(gone.journal, "updater.checkForUpdatesInBackground"));
}

// The popover, the startup window and the main window get the same twenty instances.
TEST(LaunchSequenceTest, AllRootsGetTheSameInstances) {
    DelegateHarness h;
    auto& delegate = h.makeDelegate();
    delegate.applicationDidFinishLaunching();
    h.clock.advance(0ms);
    ASSERT_TRUE(h.presenter.roots.count("popover"));
    ASSERT_TRUE(h.presenter.roots.count("startup"));  // set-up never completed
    h.setPreference(Keys::hasCompletedSetup, true);
    delegate.openMainView();
    ASSERT_TRUE(h.presenter.roots.count("main"));
    EXPECT_EQ(h.presenter.roots["popover"], h.presenter.roots["startup"]);
    EXPECT_EQ(h.presenter.roots["popover"], h.presenter.roots["main"]);
    EXPECT_EQ(h.presenter.roots["main"][0], h.state.get());
    EXPECT_EQ(h.presenter.roots["main"][19], &h.updateDelegate);
}

// A service left out of the environment never reaches the views: the launch
// names each one in an error line (the application's own launch must write
// none, see AppEndToEndTest).
TEST(LaunchSequenceTest, EveryEnvironmentEntryLeftNullIsNamedAtLaunch) {
    DelegateHarness h;
    h.makeDelegate().applicationDidFinishLaunching();
    EXPECT_TRUE(ferrow::test::journalContains(
        h.journal,
        "log: Application environment incomplete: blocklistVersionModel, adminUnlockManager, accountService, "
        "webSocketManager, developerModeManager, languageManager, accessController, onboardingManager"));
}

// Where the desktop has no tray, the user's start opens the main window once
// the launch handler has returned, ahead of its delayed work; a start at
// login, a start before set-up (the checks open the set-up window) and a
// desktop with a tray open none.
TEST(LaunchSequenceTest, WithoutAStatusItemTheUsersStartOpensTheMainWindow) {
    struct Case {
        const char* name;
        bool statusItem, setUp, atLogin;
        bool mainWindow;
    };
    const Case cases[] = {
        {"no tray", false, true, false, true},
        {"no tray, at login", false, true, true, false},
        {"no tray, before set-up", false, false, false, false},
        {"a tray", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelegateHarness h;
        h.setHealthy();
        h.settle();
        h.setPreference(Keys::hasCompletedSetup, c.setUp);
        h.startedAtLogin = c.atLogin;
        auto& delegate = h.makeDelegate(c.statusItem);
        delegate.applicationDidFinishLaunching();
        EXPECT_FALSE(h.presenter.mainWindow) << "inside the launch handler";
        h.clock.advance(0ms);
        EXPECT_EQ(h.presenter.mainWindow, c.mainWindow);
        // A window of either kind makes it a regular application.
        EXPECT_EQ(delegate.activationPolicy(), c.mainWindow || !c.setUp ? ferrow::app::ActivationPolicy::regular
                                                                        : ferrow::app::ActivationPolicy::accessory);
        // The launch's checks run to their end.
        h.finishInitialisation();
        EXPECT_EQ(h.presenter.startupWindow, !c.setUp);
        if (c.mainWindow) {
            expectInOrder(h.journal, {"log: No status item: opening the main window", "presenter.showMainWindow",
                                      "log: Main window opened", "wifi.recoverStaleTrustedNetworkFlag",
                                      "log: Running startup checks..."});
        }
        EXPECT_EQ(ferrow::test::journalContains(
                      h.journal, "log: No status item, started at login: no window until Ferrow is started again"),
                  c.atLogin);
    }
}
