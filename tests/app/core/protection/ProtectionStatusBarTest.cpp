// The protection status bar's texts, colour roles and press sequence over
// fake models and the manual clock.

#include <gtest/gtest.h>

#include "app/core/account/AccountService.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/protection/ProtectionStatusBarModel.h"
#include "app/core/protection/ProtectionSwitch.h"
#include "core/account/AccountHarness.h"
#include "support/ProtectionFakes.h"

using namespace ferrow;
using app::BlocklistDownloadStatus;
using app::ProtectionStatusBarModel;
using namespace std::chrono_literals;

namespace {

struct BarWorld {
    BarWorld() {
        ProtectionStatusBarModel::Sources sources;
        sources.blocklist = &blocklist;
        sources.lock = &lock;
        sources.wifi = &wifi;
        sources.updates = &updates;
        sources.protectionSwitch = &protectionSwitch;
        bar = std::make_unique<ProtectionStatusBarModel>(sources);
        bar->setExtensionReady(true);
    }
    std::string describe() const {
        const auto progress = bar->visibleDownloadProgress();
        return bar->statusTitle().toStdString() + " | " + bar->statusColor().toStdString() + " | " +
               bar->toggleButtonTitle().toStdString() + " " + bar->toggleButtonColor().toStdString() +
               (bar->isToggleDisabled() ? " disabled" : "") + (progress ? " | line " + std::to_string(*progress) : "") +
               (bar->showsConnectionDot() ? " | dot" : "");
    }
    test::protection::FakeBlocklistManager blocklist;
    test::protection::FakeParentalLock lock;
    test::protection::FakeWiFiDetector wifi;
    test::protection::FakeUpdateService updates;
    app::ManualClock clock;
    std::function<void()> enableDone;
    // The network configurations' following of a pause, once the daemon took it.
    std::function<void()> pauseDone;
    app::ProtectionSwitch protectionSwitch{app::ProtectionSwitch::Services{
        blocklist, &clock, [this](std::function<void()> done) { enableDone = std::move(done); },
        [this](std::function<void()> done) { pauseDone = std::move(done); }}};
    std::unique_ptr<ProtectionStatusBarModel> bar;
};

}  // namespace

TEST(ProtectionStatusBarTest, TitlesAndColours) {
    struct Case {
        const char* name;
        bool filtering;
        bool extensionReady;
        BlocklistDownloadStatus download;
        bool trusted;
        std::optional<QString> ssid;
        bool backendOnline;
        std::string expected;
        // The extension's first check has returned (or its status is not `unknown`).
        bool extensionKnown = true;
    };
    using S = BlocklistDownloadStatus;
    const std::vector<Case> cases = {
        {"active", true, true, S::ready(), false, {}, true, "Protection Active | sage | Pause slate"},
        {"active offline", true, true, S::ready(), false, {}, false, "Protection Active \u2022 Offline | sage | Pause slate | dot"},
        {"paused offline", false, true, S::ready(), false, {}, false, "Protection Paused | secondary | Enable sage | dot"},
        // Known and not ready: neither switch can help, Repair can.
        {"extension not ready", true, false, S::ready(), false, {}, true, "Protection Unavailable | secondary | Repair red"},
        {"downloading 0.427", true, true, S::downloading(0.427), false, {}, true,
         "Downloading blocklist \u2022 42% | amber | Pause slate | line 0.427000"},
        {"downloading 0.004", true, true, S::downloading(0.004), false, {}, true,
         "Downloading blocklist \u2022 0% | amber | Pause slate | line 0.004000"},
        {"downloading 1", true, true, S::downloading(1), false, {}, true,
         "Downloading blocklist \u2022 100% | amber | Pause slate | line 1.000000"},
        {"downloading 0", true, true, S::downloading(0), false, {}, true, "Downloading blocklist | amber | Pause slate"},
        {"failed", true, true, S::failed("server", "500"), false, {}, true, "Blocklist download failed | amber | Pause slate"},
        {"waiting", true, true, S::waitingForNetwork(), false, {}, true, "Waiting for internet | amber | Pause slate"},
        {"paused while downloading", false, true, S::downloading(0.5), false, {}, true, "Protection Paused | secondary | Enable sage"},
        {"trusted hides the download", true, true, S::downloading(0.5), true, QString("Home"), false,
         "Trusted Network \u2022 Home | blue | Auto blue disabled"},
        {"trusted without SSID", false, true, S::ready(), true, std::nullopt, true, "Trusted Network | blue | Auto blue disabled"},
        {"trusted with empty SSID", false, true, S::ready(), true, QString(), true,
         "Trusted Network \u2022  | blue | Auto blue disabled"},
        // Before the extension's first check: neither active nor paused; the
        // switch's own state stays on the (disabled) button.
        {"checking", true, false, S::ready(), false, {}, true, "Checking... | secondary | Pause slate disabled", false},
        {"checking hides the download", true, false, S::downloading(0.5), false, {}, true,
         "Checking... | secondary | Pause slate disabled", false},
        {"paused while checking", false, false, S::ready(), false, {}, true,
         "Protection Paused | secondary | Enable sage disabled", false},
        {"trusted while checking", true, false, S::ready(), true, QString("Home"), true,
         "Trusted Network \u2022 Home | blue | Auto blue disabled", false},
        // After a check `unknown` is a reading: not a pause, and Repair is the way back.
        {"unknown after the check", true, false, S::ready(), false, {}, true,
         "Protection Unavailable | secondary | Repair red", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BarWorld world;
        world.blocklist.set(c.filtering);
        world.bar->setExtensionReady(c.extensionReady);
        world.bar->setExtensionKnown(c.extensionKnown);
        world.updates.setStatus(c.download);
        if (c.trusted) world.wifi.setTrusted(true, c.ssid);
        world.bar->setBackendState(c.backendOnline, c.backendOnline ? QString() : QString("No connection - using cached data"));
        EXPECT_EQ(world.describe(), c.expected);
        const bool pending = std::string(world.bar->statusColor().toStdString()) == "amber";
        EXPECT_EQ(world.bar->titleToolTip().isEmpty(), !pending);
    }
}

TEST(ProtectionStatusBarTest, OpacitiesHoverAndAccessibility) {
    BarWorld world;
    EXPECT_EQ(world.bar->statusOpacity(), 0.3);
    EXPECT_EQ(world.bar->markOpacity(), 0.4);
    EXPECT_EQ(world.bar->backgroundOpacity(), 0.06);
    world.bar->setHovering(true);
    EXPECT_EQ(world.bar->toggleButtonColor().toStdString(), "green");
    world.blocklist.set(true);
    EXPECT_EQ(world.bar->toggleButtonColor().toStdString(), "slateDark");
    EXPECT_EQ(world.bar->backgroundOpacity(), 0.08);
    EXPECT_EQ(world.bar->toggleAccessibilityLabel().toStdString(), "Pause protection");
    EXPECT_EQ(world.bar->toggleAccessibilityHint().toStdString(), "Click to toggle protection");
    world.lock.setLocked(true);  // disabled: the hover colour goes
    EXPECT_EQ(world.bar->toggleButtonColor().toStdString(), "slate");
    EXPECT_TRUE(world.bar->toggleAccessibilityHint().isEmpty());
}

// A press switches through the protection switch: the button says what is
// under way while the title keeps the state from before it, and both change
// when the action ends (a pause once the network configurations have
// followed it, an enable once DNS protection is on), together.
TEST(ProtectionStatusBarTest, PressSequenceOnTheManualClock) {
    BarWorld world;
    world.blocklist.set(true);
    int changes = 0;
    QObject::connect(world.bar.get(), &ProtectionStatusBarModel::changed, [&] { ++changes; });
    // Pause: the switch goes off at once; what is shown waits for the configurations.
    world.bar->press();
    EXPECT_EQ(world.blocklist.calls, std::vector<std::string>{"disable"});
    EXPECT_FALSE(world.blocklist.filteringEnabled());
    EXPECT_EQ(world.describe(), "Protection Active | sage | Pausing... slate disabled");
    EXPECT_EQ(world.bar->toggleIcon().toStdString(), "progress");
    EXPECT_EQ(world.bar->toggleAccessibilityLabel().toStdString(), "Pausing protection");
    world.bar->press();  // ignored while toggling
    EXPECT_EQ(world.blocklist.calls.size(), 1u);
    world.clock.advance(app::ProtectionSwitch::pauseFollowUpLimit - 1ms);
    EXPECT_TRUE(world.bar->isToggling());
    EXPECT_EQ(world.describe(), "Protection Active | sage | Pausing... slate disabled");
    ASSERT_TRUE(world.pauseDone);
    world.pauseDone();
    EXPECT_FALSE(world.bar->isToggling());
    EXPECT_EQ(world.describe(), "Protection Paused | secondary | Enable sage");
    EXPECT_GT(changes, 0);
    // Enable: the button waits for DNS protection, however long that takes,
    // and the title says protection is active only once it is.
    world.bar->press();
    EXPECT_EQ(world.blocklist.calls.back(), "enable");
    EXPECT_EQ(world.describe(), "Protection Paused | secondary | Enabling... sage disabled");
    world.clock.advance(1h);
    EXPECT_TRUE(world.bar->isToggling());
    EXPECT_EQ(world.describe(), "Protection Paused | secondary | Enabling... sage disabled");
    ASSERT_TRUE(world.enableDone);
    world.enableDone();
    EXPECT_EQ(world.describe(), "Protection Active | sage | Pause slate");
    // Locked: nothing, and no unlock is asked for.
    world.lock.setLocked(true);
    world.bar->press();
    EXPECT_EQ(world.blocklist.calls.size(), 2u);
    EXPECT_EQ(world.lock.unlockRequests, 0);
}

// The daemon's answer ends the action too: a switch the daemon takes long
// to answer says "Pausing..." or "Enabling..." until it does (a pause then
// until the configurations follow), and one it refuses shows nothing of
// itself on the title.
TEST(ProtectionStatusBarTest, TheActionEndsWithTheDaemonsAnswer) {
    struct Case {
        const char* name;
        bool filtering;
        bool accepted;
        std::string during;
        std::string after;
    } cases[] = {
        {"pause accepted", true, true, "Protection Active | sage | Pausing... slate disabled",
         "Protection Paused | secondary | Enable sage"},
        {"pause refused", true, false, "Protection Active | sage | Pausing... slate disabled",
         "Protection Active | sage | Pause slate"},
        {"enable accepted", false, true, "Protection Paused | secondary | Enabling... sage disabled",
         "Protection Active | sage | Pause slate"},
        {"enable refused", false, false, "Protection Paused | secondary | Enabling... sage disabled",
         "Protection Paused | secondary | Enable sage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BarWorld world;
        world.blocklist.set(c.filtering);
        world.blocklist.holdAnswers = true;
        std::vector<std::string> titles;
        QObject::connect(world.bar.get(), &ProtectionStatusBarModel::changed,
                         [&] { titles.push_back(world.bar->statusTitle().toStdString()); });
        world.bar->press();
        world.clock.advance(1h);
        if (world.enableDone) world.enableDone();
        EXPECT_EQ(world.describe(), c.during);
        EXPECT_FALSE(world.pauseDone) << "asked for only once the daemon has taken the pause";
        world.blocklist.answer(c.accepted);
        EXPECT_EQ(static_cast<bool>(world.pauseDone), c.accepted && c.filtering);
        if (world.pauseDone) {
            EXPECT_EQ(world.describe(), c.during);
            world.pauseDone();
        }
        EXPECT_EQ(world.describe(), c.after);
        // The title went straight from what it was to what it is.
        for (const std::string& title : titles) {
            EXPECT_TRUE(c.during.rfind(title, 0) == 0 || c.after.rfind(title, 0) == 0) << title;
        }
    }
}

// An extension that has failed (not running, not answering, not installed):
// "Protection Unavailable" in red with its reason beside it, and the button
// repairs rather than offering a disabled Enable; waiting for approval,
// there is nothing to repair.
TEST(ProtectionStatusBarTest, AFailedExtensionOffersRepair) {
    using app::ExtensionStatus;
    struct Case {
        const char* name;
        ExtensionStatus status;
        bool filtering;
        std::string expected;
        const char* reason;
    } cases[] = {
        {"not running", ExtensionStatus::notRunning(), true, "Protection Unavailable | red | Repair red",
         "The DNS proxy is not running"},
        {"not answering", ExtensionStatus::notAnswering(), true, "Protection Unavailable | red | Repair red",
         "The DNS proxy is not answering"},
        {"not installed", ExtensionStatus::Kind::notInstalled, true, "Protection Unavailable | red | Repair red",
         "The DNS proxy is not installed"},
        {"its activation refused", ExtensionStatus::error("refused"), true, "Protection Unavailable | red | Repair red",
         "The DNS proxy is not running"},
        {"not installed, paused", ExtensionStatus::Kind::notInstalled, false, "Protection Paused | secondary | Repair red",
         ""},
        {"waiting for approval", ExtensionStatus::Kind::pendingApproval, true,
         "Protection Unavailable | secondary | Enable sage disabled", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BarWorld world;
        int repairs = 0;
        ProtectionStatusBarModel::Sources sources;
        sources.blocklist = &world.blocklist;
        sources.lock = &world.lock;
        sources.protectionSwitch = &world.protectionSwitch;
        sources.repair = [&repairs] { ++repairs; };
        world.bar = std::make_unique<ProtectionStatusBarModel>(sources);
        world.blocklist.set(c.filtering);
        world.bar->setExtensionReady(false);
        world.bar->setExtensionStatus(c.status);
        EXPECT_EQ(world.describe(), c.expected);
        EXPECT_EQ(world.bar->titleToolTip().toStdString(), c.reason);
        const bool repairing = world.bar->offersRepair();
        EXPECT_EQ(repairing, world.bar->toggleButtonTitle() == "Repair");
        if (!repairing) continue;
        EXPECT_EQ(world.bar->toggleIcon().toStdString(), "wrench.and.screwdriver");
        EXPECT_EQ(world.bar->toggleAccessibilityLabel().toStdString(), "Repair protection");
        world.bar->press();
        EXPECT_EQ(repairs, 1);
        EXPECT_TRUE(world.blocklist.calls.empty()) << "Repair switches nothing";
        // Locked, as every other press.
        world.lock.setLocked(true);
        EXPECT_TRUE(world.bar->isToggleDisabled());
        world.bar->press();
        EXPECT_EQ(repairs, 1);
    }
}

// Until the set-up has completed, a proxy neither installed nor running is
// what the set-up is for (not installed, waiting for the administrator
// during its activation, in error after its prompt was dismissed, not
// running): paused, with Set Up as the way on; after it, what it is.
TEST(ProtectionStatusBarTest, BeforeTheSetUpEveryStatusButReadyIsPausedWithTheSetUp) {
    using app::ExtensionStatus;
    struct Case {
        const char* name;
        ExtensionStatus status;
        bool filtering;
        bool setupCompleted;
        std::string expected;
    } cases[] = {
        {"not installed, set-up pending", ExtensionStatus::Kind::notInstalled, true, false,
         "Protection Paused | secondary | Set Up sage"},
        {"not installed, set-up pending, switched off", ExtensionStatus::Kind::notInstalled, false, false,
         "Protection Paused | secondary | Set Up sage"},
        {"not installed after the set-up", ExtensionStatus::Kind::notInstalled, true, true,
         "Protection Unavailable | red | Repair red"},
        {"waiting for approval, set-up pending", ExtensionStatus::Kind::pendingApproval, true, false,
         "Protection Paused | secondary | Set Up sage"},
        {"prompt dismissed, set-up pending", ExtensionStatus::error("The administrator's approval was not given."),
         true, false, "Protection Paused | secondary | Set Up sage"},
        {"not running, set-up pending", ExtensionStatus::notRunning(), true, false,
         "Protection Paused | secondary | Set Up sage"},
        {"prompt dismissed after the set-up", ExtensionStatus::error("The administrator's approval was not given."),
         true, true, "Protection Unavailable | red | Repair red"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BarWorld world;
        int setUps = 0, repairs = 0;
        ProtectionStatusBarModel::Sources sources;
        sources.blocklist = &world.blocklist;
        sources.lock = &world.lock;
        sources.protectionSwitch = &world.protectionSwitch;
        sources.repair = [&repairs] { ++repairs; };
        sources.setUp = [&setUps] { ++setUps; };
        world.bar = std::make_unique<ProtectionStatusBarModel>(sources);
        world.blocklist.set(c.filtering);
        world.bar->setExtensionReady(false);
        world.bar->setExtensionStatus(c.status);
        world.bar->setSetupCompleted(c.setupCompleted);
        EXPECT_EQ(world.describe(), c.expected);
        world.bar->press();
        EXPECT_TRUE(world.blocklist.calls.empty()) << "nothing is switched";
        if (world.bar->offersSetup()) {
            EXPECT_EQ(setUps, 1);
            EXPECT_EQ(repairs, 0);
            EXPECT_FALSE(world.bar->isFailed());
            EXPECT_EQ(world.bar->titleToolTip().toStdString(), "Protection starts once Ferrow's set-up is complete.");
            EXPECT_EQ(world.bar->toggleAccessibilityLabel().toStdString(), "Set up protection");
        } else {
            EXPECT_EQ(setUps, 0);
            EXPECT_EQ(repairs, 1);
        }
    }
}

TEST(ProtectionStatusBarTest, GoingAwayDuringAPauseIsSafe) {
    BarWorld world;
    world.blocklist.set(true);
    world.bar->press();
    world.bar.reset();
    world.clock.advance(1s);
    SUCCEED();
}

// "Offline" says that the backend cannot be reached, nothing else: a pending
// session or a failing server show only the dot with their reason, and a
// locked keyring (no state of the connection or of protection) no dot.
TEST(ProtectionStatusBarTest, OfflineOnlyWhileTheBackendIsUnreachable) {
    using app::BackendConnectionState;
    using Reason = BackendConnectionState::DegradedReason;
    const QDateTime since = QDateTime::fromSecsSinceEpoch(1);
    const std::vector<std::pair<BackendConnectionState, std::string>> cases = {
        {BackendConnectionState::online(), "Protection Active | sage | Pause slate"},
        {BackendConnectionState::offline(since), "Protection Active \u2022 Offline | sage | Pause slate | dot"},
        {BackendConnectionState::degraded(Reason::networkError, since),
         "Protection Active \u2022 Offline | sage | Pause slate | dot"},
        {BackendConnectionState::degraded(Reason::keychainUnavailable, since), "Protection Active | sage | Pause slate"},
        {BackendConnectionState::degraded(Reason::sessionRestoreFailed, since),
         "Protection Active | sage | Pause slate | dot"},
        {BackendConnectionState::degraded(Reason::tokenRefreshFailed, since), "Protection Active | sage | Pause slate | dot"},
        {BackendConnectionState::degraded(Reason::serverError, since), "Protection Active | sage | Pause slate | dot"},
    };
    for (const auto& [connection, expected] : cases) {
        SCOPED_TRACE(expected + " / " + BackendConnectionState::rawValue(connection.reason).toStdString());
        BarWorld world;
        world.blocklist.set(true);
        world.bar->setBackendConnection(connection);
        EXPECT_EQ(world.describe(), expected);
        // Paused, the title never says it.
        world.blocklist.set(false);
        EXPECT_EQ(world.bar->statusTitle().toStdString(), "Protection Paused");
    }
}

// Bound to the account service: a keyring that stays locked at launch is
// no lost network and puts no dot on the bar; a sign-in keeps it clear.
TEST(ProtectionStatusBarTest, ALockedKeyringIsNotOfflineAndPutsNoDotOnTheBar) {
    test::TestBackend backend;
    backend.server->ensureUser(test::readerEmail.toStdString(), test::readerPassword.toStdString());
    test::AccountHarness h(backend);
    h.store.failReads = true;
    app::AccountService& account = h.start();
    ASSERT_TRUE(h.waitForRestore());
    ASSERT_EQ(account.authState(), app::AuthState::unknown());
    BarWorld world;
    world.blocklist.set(true);
    world.bar->bindAccount(account);
    ASSERT_EQ(account.backendConnectionState().reason,
              app::BackendConnectionState::DegradedReason::keychainUnavailable);
    EXPECT_EQ(world.describe(), "Protection Active | sage | Pause slate");
    EXPECT_EQ(world.bar->connectionToolTip(), QString());

    h.store.failReads = false;
    test::runTask(account.login(test::readerEmail, test::readerPassword));
    ASSERT_TRUE(account.authState().isSignedIn());
    EXPECT_EQ(account.backendConnectionState(), app::BackendConnectionState::online());
    EXPECT_EQ(world.describe(), "Protection Active | sage | Pause slate");
}
