#include <gtest/gtest.h>

#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/shell/StatusMenuModel.h"
#include "support/DelegateHarness.h"

using ferrow::test::DelegateHarness;
using ferrow::test::journalContains;
namespace Keys = ferrow::app::PreferenceKeys;
using namespace std::chrono_literals;

namespace {

long count(const ferrow::test::Journal& journal, const std::string& entry) {
    return std::count(journal.begin(), journal.end(), entry);
}

struct Launched : DelegateHarness {
    Launched() {
        setPreference(Keys::hasCompletedSetup, true);
        makeDelegate().applicationDidFinishLaunching();
        clock.advance(0ms);
        journal.clear();
    }
};

}  // namespace

// Links: the loop stops at the first one the router takes; refused ones are skipped.
TEST(DelegateActionsTest, UrlLoopStopsAtTheFirstTakenUrl) {
    Launched h;
    h.delegate->openURLs({"https://example.com/account", "ferrow://account", "ferrow://verify-email?code=1234"});
    EXPECT_EQ(count(h.journal, "presenter.showMainWindow"), 1);
    EXPECT_TRUE(journalContains(h.journal, "log: Received 3 URL(s) to open"));
    EXPECT_TRUE(journalContains(h.journal, "log: Processing URL: ferrow://account"));
    EXPECT_FALSE(journalContains(h.journal, "log: Processing URL: ferrow://verify-email"));
    EXPECT_EQ(h.router->pendingDestination().kind, ferrow::app::DeepLinkDestination::Kind::account);
    for (const auto& entry : h.journal) EXPECT_EQ(entry.find("1234"), std::string::npos) << entry;

    Launched other;
    other.delegate->openURLs({"mailto:someone@example.com"});
    EXPECT_FALSE(journalContains(other.journal, "presenter.showMainWindow"));
}

// Notification answers: install and a click on the update notification
// check for updates; remind-later and other clicks only log.
TEST(DelegateActionsTest, NotificationResponses) {
    struct Case {
        const char* category;
        const char* action;
        bool checks;
        const char* line;
    };
    for (const Case& c : {Case{"UPDATE_AVAILABLE", "INSTALL_UPDATE", true, "[Notification] User clicked Install Update"},
                          Case{"UPDATE_AVAILABLE", "REMIND_LATER", false, "[Notification] User clicked Remind Later"},
                          Case{"UPDATE_AVAILABLE", "default", true, "[Notification] User tapped notification"},
                          Case{"PROTECTION", "default", false, "[Notification] User tapped notification"},
                          Case{"UPDATE_AVAILABLE", "dismiss", false, "[Notification] Received action: dismiss"}}) {
        Launched h;
        emit h.sink.actionInvoked("id", c.category, c.action);
        EXPECT_EQ(journalContains(h.journal, "updater.checkForUpdates"), c.checks) << c.category << " " << c.action;
        EXPECT_TRUE(journalContains(h.journal, std::string("log: ") + c.line)) << c.line;
    }
}

// The protection switch: nothing while locked; on switches filtering and
// protection on, off switches filtering off, one switch at a time and
// through the switch every surface shows.
TEST(DelegateActionsTest, ToggleFiltering) {
    Launched h;
    h.lock.set(true, true);
    h.delegate->toggleFiltering();
    EXPECT_TRUE(h.journal.empty());
    h.lock.set(true, false);
    h.delegate->toggleFiltering();
    EXPECT_TRUE(journalContains(h.journal, "blocklist.enableFiltering"));
    EXPECT_TRUE(h.blocklist.enabled);
    EXPECT_TRUE(h.state->protectionSwitch().isSwitching());
    h.delegate->toggleFiltering();  // refused while the switch-on runs
    EXPECT_FALSE(journalContains(h.journal, "blocklist.disableFiltering"));
    h.finishInitialisation();
    EXPECT_TRUE(h.debugContains("Enabling DNS protection with local blocklist..."));
    EXPECT_FALSE(h.state->protectionSwitch().isSwitching());
    h.delegate->toggleFiltering();
    EXPECT_TRUE(journalContains(h.journal, "blocklist.disableFiltering"));
}

// Before the set-up has completed, with the DNS proxy not installed, the
// menu's item is the set-up and the icon is the paused one: the switch
// opens the set-up window and switches nothing.
TEST(DelegateActionsTest, BeforeTheSetUpTheSwitchOpensTheSetUp) {
    DelegateHarness h;
    h.blocklist.set(true);
    h.makeDelegate().applicationDidFinishLaunching();
    h.finishInitialisation();
    ASSERT_TRUE(h.state->isAwaitingSetup());
    EXPECT_EQ(h.statusItem.state, ferrow::app::MenuBarIconState::paused);
    EXPECT_EQ(h.delegate->statusMenu()->item(ferrow::app::StatusMenuItem::Id::protection).titleKey,
              "menu.setUpProtection");
    h.journal.clear();
    h.delegate->statusMenu()->trigger(ferrow::app::StatusMenuItem::Id::protection);
    EXPECT_FALSE(journalContains(h.journal, "blocklist.enableFiltering"));
    EXPECT_FALSE(journalContains(h.journal, "blocklist.disableFiltering"));
    EXPECT_TRUE(journalContains(h.journal, "presenter.showStartupWindow") ||
                journalContains(h.journal, "presenter.raiseStartupWindow"));
}

// A pause from the tray's own menu: the icon turns paused in the very turn
// the switch ends, as the window's surfaces do (a slot of that change, run
// after the state's, already finds it), not at a queued refresh after it;
// the same for the switch back on.
TEST(DelegateActionsTest, TheIconChangesInTheTurnTheSwitchEnds) {
    Launched h;
    h.setHealthy();
    h.config.filteringEnabled = true;
    h.blocklist.set(true);
    h.finishInitialisation();
    ASSERT_EQ(h.statusItem.state, ferrow::app::MenuBarIconState::normal);
    std::vector<ferrow::app::MenuBarIconState> atEnds;
    QObject::connect(&h.state->protectionSwitch(), &ferrow::app::ProtectionSwitch::changed, [&] {
        if (!h.state->protectionSwitch().isSwitching() && h.statusItem.state) atEnds.push_back(*h.statusItem.state);
    });
    h.delegate->statusMenu()->trigger(ferrow::app::StatusMenuItem::Id::protection);
    ASSERT_TRUE(h.state->protectionSwitch().isSwitching());
    EXPECT_EQ(h.statusItem.state, ferrow::app::MenuBarIconState::normal) << "the state from before it meanwhile";
    h.settle();
    ASSERT_FALSE(h.state->protectionSwitch().isSwitching());
    ASSERT_EQ(atEnds.size(), 1u);
    EXPECT_EQ(atEnds[0], ferrow::app::MenuBarIconState::paused);
    EXPECT_EQ(h.statusItem.label.toStdString(), "Ferrow: Protection paused");

    h.delegate->statusMenu()->trigger(ferrow::app::StatusMenuItem::Id::protection);
    h.finishInitialisation();
    ASSERT_FALSE(h.state->protectionSwitch().isSwitching());
    ASSERT_EQ(atEnds.size(), 2u);
    EXPECT_EQ(atEnds[1], ferrow::app::MenuBarIconState::normal);
}

// The update check from the menu: busy ends after the error; a known update
// skips the readiness test; availability relabels the item and the icon.
TEST(DelegateActionsTest, UpdateChecks) {
    Launched h;
    h.delegate->setActivationPolicy(ferrow::app::ActivationPolicy::accessory);
    h.updaterFake->canCheck = false;
    h.presenter.popoverShown = true;
    h.delegate->checkForUpdates();
    EXPECT_FALSE(h.presenter.popoverShown);
    EXPECT_FALSE(journalContains(h.journal, "updater.checkForUpdates"));
    EXPECT_EQ(h.delegate->activationPolicy(), ferrow::app::ActivationPolicy::accessory);
    h.updateDelegate.available = true;
    h.delegate->checkForUpdates();
    EXPECT_TRUE(journalContains(h.journal, "updateDelegate.updateCheckStarted"));
    EXPECT_TRUE(journalContains(h.journal, "updater.checkForUpdates"));
    EXPECT_EQ(h.delegate->activationPolicy(), ferrow::app::ActivationPolicy::regular);
    // No focused window 5 s later: back to the status item.
    h.clock.advance(5s);
    EXPECT_EQ(h.delegate->activationPolicy(), ferrow::app::ActivationPolicy::accessory);

    h.state->setExtensionStatus(ferrow::app::ExtensionStatus::Kind::running);
    h.blocklist.set(true);
    h.settle();
    EXPECT_EQ(h.statusItem.state, ferrow::app::MenuBarIconState::normal);
    ASSERT_TRUE(h.updateDelegate.callback);
    h.updateDelegate.callback(true);  // any thread: applied on the main thread
    EXPECT_EQ(h.statusItem.state, ferrow::app::MenuBarIconState::normal);
    QCoreApplication::processEvents();
    // A notice while protection works: its own icon and words, not the failure's.
    EXPECT_EQ(h.statusItem.state, ferrow::app::MenuBarIconState::attention);
    EXPECT_EQ(h.statusItem.label.toStdString(), "Ferrow: Protection active, something needs your attention");
    EXPECT_EQ(h.delegate->statusMenu()->item(ferrow::app::StatusMenuItem::Id::update).titleKey,
              "menu.downloadAndInstall");
    h.updateDelegate.callback(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.statusItem.state, ferrow::app::MenuBarIconState::normal);
    EXPECT_EQ(h.statusItem.label.toStdString(), "Ferrow: Protection active");
}

// A second start without links opens the startup window before set-up and
// the main window after it.
TEST(DelegateActionsTest, ReopenAndPopover) {
    DelegateHarness h;
    h.makeDelegate().applicationDidFinishLaunching();
    h.clock.advance(0ms);
    h.presenter.startupWindow = false;
    h.journal.clear();
    h.delegate->handleReopen();
    EXPECT_TRUE(journalContains(h.journal, "presenter.showStartupWindow"));
    EXPECT_FALSE(h.presenter.startupClosable);
    h.delegate->togglePopover();
    EXPECT_TRUE(journalContains(h.journal, "presenter.raiseStartupWindow"));
    EXPECT_FALSE(h.presenter.popoverShown);

    h.setPreference(Keys::hasCompletedSetup, true);
    h.delegate->handleReopen();
    EXPECT_TRUE(journalContains(h.journal, "presenter.showMainWindow"));
    // The popover closes the main window first (one interface at a time).
    h.delegate->togglePopover();
    EXPECT_TRUE(h.presenter.popoverShown);
    EXPECT_EQ(h.registry.closed, std::vector<QString>{"main"});
    h.delegate->togglePopover();
    EXPECT_FALSE(h.presenter.popoverShown);
}

// The always-on preference changes the quit item at once.
TEST(DelegateActionsTest, QuitItemFollowsAlwaysOn) {
    Launched h;
    auto* menu = h.delegate->statusMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->item(ferrow::app::StatusMenuItem::Id::quit).enabled);
    h.setPreference(Keys::alwaysOnEnabled, true);
    EXPECT_FALSE(menu->item(ferrow::app::StatusMenuItem::Id::quit).enabled);
    EXPECT_TRUE(menu->item(ferrow::app::StatusMenuItem::Id::quit).shortcut.isEmpty());
    h.setPreference(Keys::alwaysOnEnabled, false);
    EXPECT_EQ(menu->item(ferrow::app::StatusMenuItem::Id::quit).shortcut, "Ctrl+Q");
}

// The always-on switch through the delegate: the agent writes the one
// success line (in the desktop's words); the delegate adds none.
TEST(DelegateActionsTest, AlwaysOnSwitchLogsOneSuccessLineFromTheAgent) {
    Launched h;
    for (bool enabled : {true, false}) {
        ferrow::app::FailureReason error;
        EXPECT_TRUE(h.delegate->setAlwaysOnMode(enabled, error));
    }
    EXPECT_EQ(count(h.journal, "alwaysOn(true)"), 1);
    EXPECT_EQ(count(h.journal, "alwaysOn(false)"), 1);
    for (const std::string& entry : h.journal) {
        EXPECT_EQ(entry.find("registered"), std::string::npos) << entry;
        EXPECT_EQ(entry.find("LaunchAgent"), std::string::npos) << entry;
    }
}

// Set-up completed in the wizard on a fresh install: the window closes, the
// application returns to the status item, then the registration page opens.
TEST(DelegateActionsTest, FreshInstallCompletionOpensRegistration) {
    DelegateHarness h;
    h.setHealthy();
    h.settle();
    h.makeDelegate().applicationDidFinishLaunching();
    h.clock.advance(0ms);
    ASSERT_TRUE(h.presenter.startupManager);
    h.scope.spawn(h.presenter.startupManager->completeOnboarding());
    h.finishInitialisation();
    ASSERT_TRUE(h.presenter.completeStartup);
    h.presenter.completeStartup();
    EXPECT_TRUE(journalContains(h.journal, "presenter.closeStartupWindow"));
    EXPECT_TRUE(journalContains(h.journal, "presenter.showMainWindow"));
    EXPECT_EQ(h.router->pendingDestination().kind, ferrow::app::DeepLinkDestination::Kind::registration);
    EXPECT_EQ(h.delegate->activationPolicy(), ferrow::app::ActivationPolicy::regular);
}
