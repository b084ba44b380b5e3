/*
 * Runs the settings page's model against fakes and checks what its rows show and what it sends
 * out. `SettingsWorld` gives the model services that record calls or answer from the test, so a
 * test sets a state, calls the model as a view would and reads the result back. Sub-page requests
 * pass through a navigation holder that outlives the model, and stored choices through preferences
 * that a relaunch reads again. Status rules are tried first as plain functions in tables, then
 * through the model's lines. Held answers and a manual clock let a test look at the states in
 * between.
 */
#include "app/core/settings/SettingsScreenModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/core/foundation/LanguageManager.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/settings/SettingsComponentRules.h"
#include "app/core/settings/SettingsNavigation.h"
#include "app/core/shell/AppState.h"
#include "app/core/shell/SubNavigationManager.h"
#include "core/account/AccountHarness.h"
#include "support/AppFakes.h"
#include "support/AppStateHarness.h"
#include "support/TempPreferences.h"

using ferrow::app::AppLanguage;
using ferrow::app::ComponentStatus;
using ferrow::app::ExtensionStatus;
using ferrow::app::ProxyStatus;
using ferrow::app::SettingsComponentRules;
using ferrow::app::SettingsNavigation;
using ferrow::app::SettingsScreenModel;
using ferrow::app::SettingsSubDestination;
using ferrow::devbackend::ScriptedAnswer;
using StatusKind = ExtensionStatus::Kind;

namespace {

// A settings page over preferences in a temporary folder, a manual clock,
// its own request holder and, where a test adds them, a language manager
// and the account service on the in-process backend.
struct SettingsWorld {
    // Both services are optional and not owned: a test that passes one has to declare it before
    // the world, so that it outlives the model.
    explicit SettingsWorld(ferrow::app::AccountService* account = nullptr,
                           ferrow::app::BlocklistUpdateService* updates = nullptr) {
        languages = std::make_unique<ferrow::app::LanguageManager>(*prefs.preferences, QStringList{"en-US"});
        SettingsScreenModel::Services services{*prefs.preferences, clock};
        services.lock = &lock;
        services.languages = languages.get();
        services.account = account;
        services.blocklistUpdates = updates;
        services.navigation = &navigation;
        // Records the call and reports success, so `agentCalls` shows both how often and with what
        // value the model asked.
        services.setAlwaysOnMode = [this](bool enabled, ferrow::app::FailureReason&) {
            agentCalls.push_back(enabled);
            return true;
        };
        services.setLaunchAtLogin = [this](bool enabled, ferrow::app::FailureReason&) {
            loginCalls.push_back(enabled);
            return true;
        };
        // Says yes at the seventh call alone; the model itself is not told how many taps are
        // needed.
        services.registerDeveloperTap = [this] { return ++taps == 7; };
        // The hook is looked up at each call, so a test may set it after the model has been built.
        // Where none is set, `done` is dropped and the count stays unanswered.
        services.countTrustedNetworks = [this](CountDone done) {
            if (countTrustedNetworks) countTrustedNetworks(std::move(done));
        };
        model = std::make_unique<SettingsScreenModel>(services, log.logger);
        // Kept so that `relaunch` can build the next model from the very same services.
        given.emplace(services);
    }
    // The next launch: a new page model over the same preferences.
    void relaunch() {
        // The old model goes first, so two never act on the same preferences. What the new one
        // knows of earlier choices has to come from there; the lock, the navigation holder and the
        // recorded calls stay as they were.
        model.reset();
        model = std::make_unique<SettingsScreenModel>(*given, log.logger);
    }

    // The open sub-pages by name, the lowest first and the one on screen last; empty at the root.
    QStringList stack() const {
        QStringList names;
        for (const QVariant& entry : model->navigation().navigationPath()) names.append(entry.toString());
        return names;
    }

    ferrow::test::TestLogger log;
    ferrow::test::TempPreferences prefs;
    ferrow::app::ManualClock clock;
    ferrow::test::FakeParentalLockManager lock;
    SettingsNavigation navigation;
    std::unique_ptr<ferrow::app::LanguageManager> languages;
    std::vector<bool> agentCalls;
    std::vector<bool> loginCalls;
    int taps = 0;
    // Where a test sets it, what the page's trusted-networks count asks.
    using CountDone = std::function<void(std::optional<ferrow::app::TrustedNetworkSummary>)>;
    std::function<void(CountDone)> countTrustedNetworks;
    std::optional<SettingsScreenModel::Services> given;
    // Declared last and so destroyed first, while the logger, preferences, clock, lock and
    // navigation it was given still exist.
    std::unique_ptr<SettingsScreenModel> model;
};

// Update checks held open until the test answers them.
class HeldUpdateChecks : public ferrow::app::BlocklistUpdateService {
public:
    // Stays ready even while a check is held open, so a busy control cannot get its state from
    // here.
    ferrow::app::BlocklistDownloadStatus downloadStatus() const override {
        return ferrow::app::BlocklistDownloadStatus::ready();
    }
    void start() override {}
    // The completion is dropped uncalled, so the page has to learn of the check's end from
    // `activityChanged`.
    void triggerUpdate(bool, std::function<void()>) override {
        ++triggers;
        // Set before the signal, so that a listener asking `isChecking` from its handler reads the
        // new state.
        checking = true;
        emit activityChanged();
    }
    bool isChecking() const override { return checking; }
    std::optional<QDateTime> lastUpdateTime() const override { return updated; }
    std::optional<ferrow::shared::InstalledBlocklistInfo> installedInfo() const override { return installed; }
    // Ends the check without touching `updated` or `installed`. Called with no check open, it
    // still signals, which makes the page read the service again.
    void answer() {
        checking = false;
        emit activityChanged();
    }
    int triggers = 0;
    bool checking = false;
    std::optional<QDateTime> updated;
    std::optional<ferrow::shared::InstalledBlocklistInfo> installed;
};

}  // namespace

// Checks how a request made while the page is away acts on the sub-pages already open.
TEST(SettingsScreenTest, PendingDestinationTable) {
    struct Case {
        const char* name;
        QStringList open;  // sub-pages open before the request
        std::optional<SettingsSubDestination> request;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"absentDoesNothing", {"trustedNetworks"}, std::nullopt, {"trustedNetworks"}},
        {"sameAsTopIsClearedWithoutPush", {"exceptions"}, SettingsSubDestination::exceptions, {"exceptions"}},
        {"otherIsPushedOnTop",
         {"trustedNetworks"},
         SettingsSubDestination::exceptions,
         {"trustedNetworks", "exceptions"}},
        {"fromTheColumn", {}, SettingsSubDestination::trustedNetworks, {"trustedNetworks"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsWorld w;
        for (const QString& page : c.open) w.model->openSubPage(page);
        // Made while the page is away: consumed when it comes on screen.
        w.navigation.setPendingSettingsDestination(c.request);
        // The request alone moves nothing: the stack is as the test left it until the page
        // appears.
        EXPECT_EQ(w.stack(), c.open);
        w.model->appear();
        EXPECT_EQ(w.stack(), c.expected);
        // The request is cleared in every row, also where the page was already on top and nothing
        // was pushed. Left standing, it would open the sub-page again at the next appearance.
        EXPECT_EQ(w.navigation.pendingSettingsDestination(), std::nullopt);
    }
}

TEST(SettingsScreenTest, RequestsWhileShownAreConsumedOnceAndBackReturnsToThePageBelow) {
    SettingsWorld w;
    w.model->appear();
    QSignalSpy notified(&w.navigation, &SettingsNavigation::pendingSettingsDestinationChanged);
    w.model->openSubPage("trustedNetworks");
    w.navigation.setPendingSettingsDestination(SettingsSubDestination::exceptions);
    // The first request was consumed at once, so this one is new to the holder. Its page is
    // already on top, so it is cleared without a second push and the stack stays at two.
    w.navigation.setPendingSettingsDestination(SettingsSubDestination::exceptions);
    EXPECT_EQ(w.stack(), (QStringList{"trustedNetworks", "exceptions"}));
    EXPECT_EQ(w.navigation.pendingSettingsDestination(), std::nullopt);
    w.model->closeExceptions();
    EXPECT_EQ(w.model->currentSubPage(), "trustedNetworks");
    w.model->closeTrustedNetworks();
    EXPECT_EQ(w.model->currentSubPage(), "");
    // Away again: the request waits.
    w.model->disappear();
    // Nobody is on screen to consume it, so the stack stays empty until the next `appear`.
    w.navigation.setPendingSettingsDestination(SettingsSubDestination::exceptions);
    EXPECT_EQ(w.stack(), QStringList{});
    w.model->appear();
    EXPECT_EQ(w.stack(), QStringList{"exceptions"});
}

// A page taken down leaves the stack at the root, so the next page built
// starts there; the popover's page and the window's come and go apart.
TEST(SettingsScreenTest, APageTakenDownLeavesTheStackAtTheRoot) {
    SettingsWorld w;
    w.model->appear();  // the window's page
    w.model->openSubPage("trustedNetworks");
    w.model->openSubPage("exceptions");
    QSignalSpy moved(w.model.get(), &SettingsScreenModel::currentSubPageChanged);
    w.model->disappear();
    EXPECT_EQ(w.stack(), QStringList{});
    EXPECT_EQ(w.model->currentSubPage(), "");
    // Two sub-pages were open, but going to the root is one move with one signal, not one for each
    // page closed.
    EXPECT_EQ(moved.count(), 1);
    w.model->disappear();  // nothing open: nothing moves
    EXPECT_EQ(moved.count(), 1);

    // Two pages shown, one taken down: the other still takes requests at once.
    w.model->appear();
    // Two appearances stand for two pages over one model. They are counted, so a single
    // `disappear` leaves the model shown.
    w.model->appear();
    w.model->disappear();
    w.navigation.setPendingSettingsDestination(SettingsSubDestination::exceptions);
    // A plain shown flag would have been cleared by the one `disappear`, and the request would
    // still be waiting.
    EXPECT_EQ(w.stack(), QStringList{"exceptions"});
    EXPECT_EQ(w.navigation.pendingSettingsDestination(), std::nullopt);
}

TEST(SettingsScreenTest, AppearanceSendsNothingAndAFailedMarketingSaveRevertsAfterOnePatch) {
    ferrow::test::TestBackend backend;
    ferrow::test::AccountHarness harness(backend);
    auto options = harness.options();
    // No earlier session is restored at the start; the account used here comes from the
    // registration below.
    options.restoreAtStart = false;
    ferrow::app::AccountService& account = harness.start(options);
    ferrow::test::runTask(account.registerAccount("user@example.com", "correct horse 1", ferrow::app::AuthRegion::eu, true));
    ASSERT_TRUE(account.authState().isSignedIn());
    const char* path = "/api/auth/preferences";

    SettingsWorld w(&account);
    EXPECT_FALSE(w.model->hasLoadedMarketingPref());
    w.model->appear();
    w.model->appear();
    EXPECT_TRUE(w.model->hasLoadedMarketingPref());
    EXPECT_TRUE(w.model->marketingOptIn());
    EXPECT_TRUE(w.model->showMarketingRow());
    // Neither loading the value nor appearing twice may look like a user's change, so nothing has
    // been sent so far.
    EXPECT_EQ(backend.count("PATCH", path), 0u);

    // Scripts one failing answer. The save after it meets the backend's normal behaviour and
    // succeeds.
    backend.server->script("PATCH", path, ScriptedAnswer::reply(500, R"({"error":"down"})"));
    w.model->setMarketingOptIn(false);
    // The flag is up as soon as the setter returns, before the backend has answered.
    EXPECT_TRUE(w.model->isUpdatingMarketingPref());
    w.model->toggleMarketingOptIn();  // inert while saving
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return !w.model->isUpdatingMarketingPref(); }));
    EXPECT_TRUE(w.model->marketingOptIn());
    // Still one request: the toggle made during the save was ignored, not queued for later.
    EXPECT_EQ(backend.count("PATCH", path), 1u);

    // A save that works keeps the new value, and the account carries it.
    w.model->toggleMarketingOptIn();
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return !w.model->isUpdatingMarketingPref(); }));
    EXPECT_FALSE(w.model->marketingOptIn());
    EXPECT_EQ(backend.count("PATCH", path), 2u);
    // The account's own copy has to change too, as a page built later reads its value from there.
    EXPECT_FALSE(account.authState().user->marketingOptIn);
}

TEST(SettingsScreenTest, WithoutAnAccountTheMarketingRowIsAbsentAndFalse) {
    SettingsWorld w;
    w.model->appear();
    EXPECT_FALSE(w.model->showMarketingRow());
    EXPECT_FALSE(w.model->marketingOptIn());
    // Without an account there is nothing to fetch, so the value counts as loaded and the page
    // does not wait for it.
    EXPECT_TRUE(w.model->hasLoadedMarketingPref());
}

// A choice in the picker reaches the language manager at once (it applies
// without a restart), and the row names the new language.
TEST(SettingsScreenTest, PickerChoiceAppliesAtOnce) {
    SettingsWorld w;
    w.model->appear();
    QSignalSpy changed(w.model.get(), &ferrow::app::SettingsScreenModel::languageChanged);
    QSignalSpy applied(w.languages.get(), &ferrow::app::LanguageManager::languageDidChange);
    // Each choice differs from the one before, so each has to reach the manager as a change of its
    // own: three choices, three `languageDidChange` signals.
    for (AppLanguage::Value choice : {AppLanguage::de, AppLanguage::zhHans, AppLanguage::system}) {
        // The picker speaks in positions within `AppLanguage::all()`. Looking the position up
        // keeps the test right when the list's order changes.
        w.model->setSelectedLanguageIndex(static_cast<int>(AppLanguage::all().indexOf(choice)));
        EXPECT_EQ(w.languages->selectedLanguage(), choice);
        EXPECT_EQ(w.model->selectedLanguageIndex(), AppLanguage::all().indexOf(choice));
    }
    EXPECT_EQ(applied.count(), 3);
    // A lower bound, where the manager's count above is exact: the page may signal more than once
    // for one choice.
    EXPECT_GE(changed.count(), 3);
    w.model->setSelectedLanguageIndex(static_cast<int>(AppLanguage::all().indexOf(AppLanguage::de)));
    // The row shows the language's name in that language, not in the language the app runs in.
    EXPECT_EQ(w.model->selectedLanguageName(), QString::fromUtf8("Deutsch"));
}

TEST(SettingsScreenTest, LockMakesQuitProtectionAndAlwaysOnInertButNotLaunchAtLogin) {
    struct Case {
        const char* name;
        bool enabled, locked;
        bool inert;
    };
    // Enabled and locked are separate: parental control that is on but unlocked leaves the
    // switches working. The lock is engaged when both hold.
    for (const Case& c : {Case{"off", false, false, false}, Case{"unlocked", true, false, false},
                          Case{"locked", true, true, true}}) {
        SCOPED_TRACE(c.name);
        SettingsWorld w;
        w.lock.set(c.enabled, c.locked);
        EXPECT_EQ(w.model->lockEngaged(), c.inert);
        EXPECT_TRUE(w.model->quitProtectionEnabled());  // absent reads as on

        w.model->toggleQuitProtection();
        // The switch starts on, so after the toggle it is still on exactly where the lock made it
        // inert. That is why `inert` serves as the expected value.
        EXPECT_EQ(w.model->quitProtectionEnabled(), c.inert);
        w.model->setQuitProtection(false);
        // The setter needs the same guard as the toggle: under the lock it must not switch the
        // protection off either.
        EXPECT_EQ(w.model->quitProtectionEnabled(), c.inert);

        w.model->setLaunchAtLogin(true);
        EXPECT_TRUE(w.model->launchAtLogin());
        w.model->toggleLaunchAtLogin();
        EXPECT_FALSE(w.model->launchAtLogin());
        // Both changes reached the system in every row, the locked one included.
        EXPECT_EQ(w.loginCalls, (std::vector<bool>{true, false}));

        w.model->toggleAlwaysOn();
        EXPECT_EQ(w.model->alwaysOnEnabled(), !c.inert);
        w.model->setAlwaysOn(true);
        EXPECT_EQ(w.model->alwaysOnEnabled(), !c.inert);
        // `toggleAlwaysOn` had already switched it on, so setting it to on again makes no second
        // call. Under the lock neither call gets through.
        EXPECT_EQ(w.agentCalls, c.inert ? std::vector<bool>{} : std::vector<bool>{true});
        // An ignored change leaves no trace in the preferences: the key is absent, not stored as
        // off.
        EXPECT_EQ(w.prefs.preferences->contains("alwaysOnEnabled"), !c.inert);
    }
}

// Always-On switches Launch at Login on when it was off; switching Always-On
// off, on this launch or a later one, gives back the user's own choice.
TEST(SettingsScreenTest, AlwaysOnOffGivesBackTheLaunchAtLoginChoice) {
    struct Case {
        const char* name;
        bool launchBefore;
        bool relaunch;
        // The calls expected for the whole round. With the choice off, Always-On adds `true` and
        // its end adds `false`; with the choice on, the single `true` is the test's own setting
        // and Always-On adds nothing.
        std::vector<bool> loginCalls;
    } cases[] = {
        {"off before", false, false, {true, false}},
        {"off before, a launch between", false, true, {true, false}},
        {"on before", true, false, {true}},
        {"on before, a launch between", true, true, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsWorld w;
        // Setting the switch to off when it is off already makes no call, which is why the "off
        // before" rows do not begin with `false`.
        w.model->setLaunchAtLogin(c.launchBefore);
        w.model->setAlwaysOn(true);
        EXPECT_TRUE(w.model->launchAtLogin());
        // The new model has seen none of the steps above, so the choice to give back must have
        // been stored in the preferences.
        if (c.relaunch) w.relaunch();
        w.model->setAlwaysOn(false);
        EXPECT_FALSE(w.model->alwaysOnEnabled());
        EXPECT_EQ(w.model->launchAtLogin(), c.launchBefore);
        EXPECT_EQ(w.loginCalls, c.loginCalls);
        // Nothing of it stays for later: a later Always-On round starts again from the choice.
        w.model->setAlwaysOn(true);
        w.model->setAlwaysOn(false);
        // Starting with the choice off, this holds only if the second round noted the choice anew
        // after the first had given it back.
        EXPECT_EQ(w.model->launchAtLogin(), c.launchBefore);
    }
}

// Checks when the page offers a repair, first on the rule itself, then through the model.
TEST(SettingsScreenTest, NeedsRepairTruthTable) {
    const ComponentStatus running = ComponentStatus::running;
    struct Case {
        StatusKind extension;
        ProxyStatus::Kind proxy;
        ComponentStatus filter;
        ComponentStatus daemon;
        bool repair;
    };
    // What counts as broken depends on the proxy. An extension or filter that is installed but not
    // running is fine while the proxy is paused or disabled, and a fault while it is active. The
    // daemon has no such excuse. In the last row extension and filter are both idle with the proxy
    // disabled, so the daemon's error alone asks for the repair.
    const std::vector<Case> cases = {
        {StatusKind::running, ProxyStatus::Kind::active, running, running, false},
        {StatusKind::unknown, ProxyStatus::Kind::disabled, running, running, true},
        {StatusKind::notInstalled, ProxyStatus::Kind::active, running, running, true},
        {StatusKind::pendingApproval, ProxyStatus::Kind::paused, running, running, true},
        {StatusKind::error, ProxyStatus::Kind::disabled, running, running, true},
        {StatusKind::installed, ProxyStatus::Kind::active, running, running, true},
        {StatusKind::installed, ProxyStatus::Kind::error, running, running, true},
        {StatusKind::installed, ProxyStatus::Kind::paused, running, running, false},
        {StatusKind::installed, ProxyStatus::Kind::disabled, running, running, false},
        {StatusKind::running, ProxyStatus::Kind::active, ComponentStatus::pending, running, true},
        {StatusKind::running, ProxyStatus::Kind::disabled, ComponentStatus::notInstalled, running, true},
        {StatusKind::running, ProxyStatus::Kind::disabled, ComponentStatus::error, running, true},
        {StatusKind::running, ProxyStatus::Kind::active, ComponentStatus::installed, running, true},
        {StatusKind::running, ProxyStatus::Kind::paused, ComponentStatus::installed, running, false},
        {StatusKind::running, ProxyStatus::Kind::active, running, ComponentStatus::installed, true},
        {StatusKind::running, ProxyStatus::Kind::paused, running, ComponentStatus::notInstalled, true},
        {StatusKind::installed, ProxyStatus::Kind::disabled, ComponentStatus::installed, ComponentStatus::error, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The rows have no names, so the index tells which one failed.
        SCOPED_TRACE(i);
        EXPECT_EQ(SettingsComponentRules::needsRepair(ExtensionStatus(c.extension), ProxyStatus(c.proxy), c.filter,
                                                      c.daemon),
                  c.repair);
    }
    // The page reads the same through its lines.
    SettingsWorld w;
    SettingsScreenModel::Components components;
    components.extension = StatusKind::installed;
    components.proxy = ProxyStatus::Kind::paused;
    components.contentFilterActivatedAndEnabled = true;
    // Activated but not connected reads as installed, which is no fault with the proxy paused.
    // Making the proxy active below, with nothing else changed, turns the same components into a
    // case for repair.
    components.contentFilterConnected = false;
    components.daemon = ComponentStatus::running;
    w.model->setComponents(components);
    EXPECT_FALSE(w.model->needsRepair());
    components.proxy = ProxyStatus::Kind::active;
    w.model->setComponents(components);
    EXPECT_TRUE(w.model->needsRepair());
}

TEST(SettingsScreenTest, StatusMappings) {
    using ferrow::app::displayName;
    // Once the filter is activated and enabled, the connection alone decides between "Standby" and
    // "Running". The extension status given last says not installed and is overruled.
    EXPECT_EQ(displayName(SettingsComponentRules::contentFilterStatus(true, false, StatusKind::notInstalled)), "Standby");
    EXPECT_EQ(displayName(SettingsComponentRules::contentFilterStatus(true, true, StatusKind::notInstalled)), "Running");
    struct Map {
        ExtensionStatus status;
        ComponentStatus expected;
    };
    for (const Map& m : {Map{StatusKind::unknown, ComponentStatus::notInstalled}, Map{StatusKind::notInstalled, ComponentStatus::notInstalled},
                         Map{StatusKind::pendingApproval, ComponentStatus::pending}, Map{StatusKind::installed, ComponentStatus::installed},
                         Map{StatusKind::running, ComponentStatus::running},
                         Map{ExtensionStatus::error("boom"), ComponentStatus::error}}) {
        EXPECT_EQ(SettingsComponentRules::componentStatus(m.status), m.expected) << m.status.logText().toStdString();
        // Not activated, so the extension's own status decides and the connected flag is ignored,
        // even though it is set here.
        EXPECT_EQ(SettingsComponentRules::contentFilterStatus(false, true, m.status), m.expected);
    }
    struct Version {
        std::optional<QString> version, build;
        const char* text;
    };
    // Without a version the line's status says the rest: never a second "Not Installed" on a row.
    for (const Version& v : {Version{"1.2", "45", "1.2 (45)"}, Version{"1.2", std::nullopt, ""},
                             Version{std::nullopt, "45", ""}, Version{std::nullopt, std::nullopt, ""}}) {
        EXPECT_EQ(SettingsComponentRules::extensionVersionText(v.version, v.build), v.text);
    }

    SettingsWorld w;
    // Read before any components were set, so these are the texts a new page begins with.
    EXPECT_EQ(w.model->daemonDetail(), "Unknown");
    EXPECT_EQ(w.model->blocklistDetail(), "Not downloaded yet");
    SettingsScreenModel::Components components;
    components.extension = StatusKind::running;
    components.extensionVersion = "1.2";
    components.extensionBuild = "45";
    components.contentFilterActivatedAndEnabled = true;
    components.contentFilterVersion = "1.2";
    components.daemonVersion = "2.0";
    w.model->setComponents(components);
    EXPECT_EQ(w.model->dnsProxyStatus(), "running");
    EXPECT_EQ(w.model->dnsProxyDetail(), "1.2 (45)");
    // The raw status was left unset; activated without a connection is what makes this read
    // "installed".
    EXPECT_EQ(w.model->contentFilterStatusKey(), "installed");
    // The filter has a version but no build, so its detail stays empty. The daemon's version has
    // no build to go with it and is shown as it is.
    EXPECT_EQ(w.model->contentFilterDetail(), "");
    EXPECT_EQ(w.model->daemonDetail(), "2.0");

    // Before the extensions' first check their `unknown` is "checking" and
    // nothing asks for a repair; after it, `unknown` reads not installed.
    SettingsScreenModel::Components early;
    // Both extension statuses are left at their default, `unknown`; this flag alone decides how
    // that reads.
    early.extensionChecked = false;
    w.model->setComponents(early);
    EXPECT_EQ(w.model->dnsProxyStatus(), "checking");
    EXPECT_EQ(w.model->contentFilterStatusKey(), "checking");
    EXPECT_EQ(w.model->dnsProxyDetail(), "");
    EXPECT_EQ(w.model->contentFilterDetail(), "");
    EXPECT_FALSE(w.model->needsRepair());
    early.contentFilter = StatusKind::notInstalled;
    w.model->setComponents(early);
    // Only `unknown` is shown as "checking". A definite status is shown as it is, even before the
    // first check has finished.
    EXPECT_EQ(w.model->contentFilterStatusKey(), "notInstalled");
    EXPECT_EQ(w.model->contentFilterDetail(), "");
    early.extensionChecked = true;
    w.model->setComponents(early);
    EXPECT_EQ(w.model->dnsProxyStatus(), "notInstalled");
    // The same components asked for no repair while the check was open. Otherwise the page would
    // offer one at each start, before anything is known.
    EXPECT_TRUE(w.model->needsRepair());
}

// Not installed is a failure once set-up has completed, as a stopped
// component is (red, "Not Installed"); before, the set-up installs it. The
// lines follow the set-up's end at once.
TEST(SettingsScreenTest, NotInstalledAfterSetUpIsAFailure) {
    struct Case {
        ComponentStatus status;
        const char* before;
        const char* after;
    } cases[] = {
        {ComponentStatus::running, "running", "running"},
        {ComponentStatus::installed, "installed", "installed"},
        {ComponentStatus::pending, "pending", "pending"},
        {ComponentStatus::error, "error", "error"},
        {ComponentStatus::notInstalled, "notInstalled", "missing"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettingsComponentRules::lineKey(c.status, false), c.before);
        // Of the five statuses, not installed alone changes its key when set-up ends.
        EXPECT_EQ(SettingsComponentRules::lineKey(c.status, true), c.after);
    }
    SettingsWorld w;
    SettingsScreenModel::Components missing;
    missing.extension = StatusKind::notInstalled;
    missing.contentFilter = StatusKind::notInstalled;
    missing.daemon = ComponentStatus::running;
    w.model->setComponents(missing);
    // Joins the three keys in the order proxy, filter, daemon, so one comparison covers all lines.
    const auto lines = [&] {
        return (w.model->dnsProxyStatus() + "/" + w.model->contentFilterStatusKey() + "/" + w.model->daemonStatusKey())
            .toStdString();
    };
    EXPECT_EQ(lines(), "notInstalled/notInstalled/running");
    // Made after the components were set, so it counts what the preference change alone sets off.
    QSignalSpy redraws(w.model.get(), &SettingsScreenModel::componentsChanged);
    w.prefs.preferences->setBool(QString::fromUtf16(ferrow::app::PreferenceKeys::hasCompletedSetup), true);
    // The model listens to the preference itself: the lines change without another
    // `setComponents`, and with one redraw for all of them.
    EXPECT_EQ(redraws.count(), 1);
    EXPECT_EQ(lines(), "missing/missing/running");
    // Stopped or gone: both need the repair.
    EXPECT_TRUE(w.model->needsRepair());
    missing.extension = ExtensionStatus::error("not running");
    w.model->setComponents(missing);
    // An extension that reports an error keeps that key, so stopped and missing stay apart on the
    // page even after set-up.
    EXPECT_EQ(lines(), "error/missing/running");
}

TEST(SettingsScreenTest, SeventhTapShowsTheConfirmationForTwoSeconds) {
    SettingsWorld w;
    // Six taps, one short of the number at which the world's tap service says yes.
    for (int i = 0; i < 6; ++i) w.model->handleAppVersionTap();
    EXPECT_FALSE(w.model->showDeveloperModeToast());
    w.model->handleAppVersionTap();
    EXPECT_TRUE(w.model->showDeveloperModeToast());
    // The manual clock stops one millisecond before the end: at 1999 ms the message is still up,
    // and the next step reaches 2000 ms and takes it down.
    w.clock.advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(w.model->showDeveloperModeToast());
    w.clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(w.model->showDeveloperModeToast());
}

// Uses the app-state harness in place of `SettingsWorld`, so the statuses travel the whole way
// from the managers through the app state to the lines.
TEST(SettingsScreenTest, StatusRefreshCopiesTheManagersIntoAppStateAndTheLines) {
    ferrow::test::AppStateHarness h;
    h.setHealthy();
    h.config.filteringEnabled = true;
    ferrow::app::AppState& state = h.make();
    h.finishInitialisation();
    ASSERT_TRUE(state.isInitialized());

    SettingsScreenModel::Services services{*h.prefs.preferences, h.clock};
    SettingsNavigation navigation;
    services.navigation = &navigation;
    services.appState = &state;
    services.extensions = h.extensions.get();
    services.dnsProxy = h.dns.get();
    services.appProxy = h.appProxy.get();
    SettingsScreenModel model(services, h.log.logger);
    // Nothing has been refreshed yet: a new model takes its lines from the state it is given.
    EXPECT_EQ(model.dnsProxyStatus(), "running");
    EXPECT_EQ(model.dnsProxyDetail(), "1.0.0 (5)");

    // The content filter goes away and the DNS proxy's configuration is switched off.
    h.backend.listing = QByteArray(ferrow::test::ControlWorld::dnsActive);
    h.setRecord(ferrow::shared::NetworkConfigurationRecord::Kind::dnsProxy, false);
    model.refreshComponentStatus();
    // The refresh does not finish within the call, so the harness has to run its work to the end
    // before the state is read.
    h.finishInitialisation();
    EXPECT_EQ(state.proxyStatus(), ProxyStatus(ProxyStatus::Kind::disabled));
    EXPECT_EQ(model.contentFilterStatusKey(), "notInstalled");
    EXPECT_EQ(model.contentFilterDetail(), "");
    EXPECT_EQ(model.daemonStatusKey(), "notInstalled");
    EXPECT_EQ(model.daemonDetail(), "Unknown");
    // A disabled proxy is no fault by itself; the repair is due to the filter and the daemon,
    // which are not installed.
    EXPECT_TRUE(model.needsRepair());
}

// The refresh control is busy from the click until the check is answered,
// even once the list reads installed, so no click falls between.
TEST(SettingsScreenTest, RefreshStaysBusyUntilTheCheckIsAnswered) {
    // Declared before the world, so it outlives the model that listens to it.
    HeldUpdateChecks updates;
    SettingsWorld w(nullptr, &updates);
    QSignalSpy changes(w.model.get(), &SettingsScreenModel::componentsChanged);
    EXPECT_FALSE(w.model->blocklistBusy());
    w.model->refreshBlocklist();
    EXPECT_EQ(updates.triggers, 1);
    EXPECT_TRUE(w.model->blocklistBusy());
    EXPECT_GE(changes.size(), 1);
    w.model->refreshBlocklist();
    // The second click falls into the open check and starts no other.
    EXPECT_EQ(updates.triggers, 1);
    updates.answer();
    EXPECT_FALSE(w.model->blocklistBusy());
    w.model->refreshBlocklist();
    // The answer frees the control completely: the next click starts a new check.
    EXPECT_EQ(updates.triggers, 2);
}

// The blocklist line shows the installed list's summary (format, version,
// size, date), written in the locale of the moment: a language chosen during
// the run (which sets the default locale) shows at once.
TEST(SettingsScreenTest, BlocklistSummaryFollowsTheLocaleAtOnce) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // The default locale belongs to the whole process. It is set here so that the machine's own
    // does not decide the texts, and it is put back to English before the end, so that later tests
    // do not run in German.
    QLocale::setDefault(english);
    HeldUpdateChecks updates;
    ferrow::shared::InstalledBlocklistInfo info;
    info.formatVersion = 4;
    info.version = "2026.03.13";
    // 14,250,000 bytes are 14.25 MB in decimal units, shown with one rounded decimal: "14.3 MB" in
    // English, "14,3 MB" in German.
    info.fileSize = 14'250'000;
    info.fileDate = std::chrono::sys_days(std::chrono::year(2026) / 3 / 13) + std::chrono::hours(9);
    info.published = info.fileDate;
    updates.installed = info;
    updates.updated = QDateTime(QDate(2026, 3, 13), QTime(9, 0), Qt::UTC);
    SettingsWorld w(nullptr, &updates);
    // No check is open; the call serves to signal, so that the page reads the installed list.
    updates.answer();
    const QString inEnglish = w.model->blocklistDetail();
    EXPECT_TRUE(inEnglish.startsWith("V4 \u00B7 2026.03.13 \u00B7 14.3 MB \u00B7 ")) << inEnglish.toStdString();
    // A list is installed, not "Running".
    EXPECT_EQ(w.model->blocklistActivity(), "idle");
    EXPECT_EQ(w.model->blocklistActivityText(), "Installed");
    EXPECT_TRUE(inEnglish.contains("2026")) << inEnglish.toStdString();
    QLocale::setDefault(german);
    // No signal is sent between the two reads, so the text has to be composed when it is asked
    // for. A text kept from the first read would still show the English form.
    const QString inGerman = w.model->blocklistDetail();
    EXPECT_TRUE(inGerman.startsWith("V4 \u00B7 2026.03.13 \u00B7 14,3 MB \u00B7 ")) << inGerman.toStdString();
    QLocale::setDefault(english);
    // No installed list: it says so in words, not with a date.
    updates.installed.reset();
    emit updates.lastUpdateTimeChanged();
    EXPECT_EQ(w.model->blocklistDetail(), "Not downloaded yet");
    EXPECT_EQ(w.model->blocklistActivity(), "missing");
    EXPECT_EQ(w.model->blocklistActivityText(), "") << "said once, by the summary";
}

// The settings page's trusted-networks line: a network counts (green) only
// while it pauses protection, as the daemon decides: by its name unless the
// parental lock is engaged; while engaged one with no stored access point
// waits to be confirmed, and the line says so rather than counting it as in
// effect. Switching parental control on or off, locking and unlocking count again.
TEST(SettingsScreenTest, TheTrustedNetworksLineCountsOnlyNetworksInEffect) {
    using ferrow::app::TrustedNetworkInfo;
    using ferrow::app::TrustedNetworkSummary;
    // The last two fields matter here: whether the network is switched on, and its stored access
    // points. "Home" has none, "Office" has one, and "Cafe" is switched off.
    const TrustedNetworkInfo byName{"Home", std::nullopt, true, {}};
    const TrustedNetworkInfo confirmed{"Office", std::nullopt, true, {"aa:bb:cc:dd:ee:ff"}};
    const TrustedNetworkInfo off{"Cafe", std::nullopt, false, {}};
    struct Case {
        const char* name;
        std::vector<TrustedNetworkInfo> networks;
        bool lockEngaged;
        // Three numbers: networks in the list, those in effect, those waiting to be confirmed.
        // With all three networks and the lock engaged it is {3, 1, 1}: "Office" is in effect,
        // "Home" waits, and "Cafe" counts in the total alone.
        TrustedNetworkSummary expected;
    } cases[] = {
        {"none", {}, false, {0, 0, 0}},
        {"by name", {byName}, false, {1, 1, 0}},
        {"by name, locked", {byName}, true, {1, 0, 1}},
        {"confirmed", {confirmed}, false, {1, 1, 0}},
        {"confirmed, locked", {confirmed}, true, {1, 1, 0}},
        {"switched off", {off}, false, {1, 0, 0}},
        {"switched off, locked", {off}, true, {1, 0, 0}},
        {"all three", {byName, confirmed, off}, false, {3, 2, 0}},
        {"all three, locked", {byName, confirmed, off}, true, {3, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrustedNetworkSummary::of(c.networks, c.lockEngaged), c.expected);
    }

    ferrow::test::TempPreferences prefs;
    ferrow::app::ManualClock clock;
    ferrow::test::TestLogger log;
    ferrow::test::FakeParentalLockManager lock;
    SettingsNavigation navigation;
    SettingsScreenModel::Services services{*prefs.preferences, clock};
    services.lock = &lock;
    services.navigation = &navigation;
    int asked = 0;
    services.countTrustedNetworks = [&](std::function<void(std::optional<TrustedNetworkSummary>)> done) {
        // Counts the calls, so each step can show that the model asked again by itself.
        ++asked;
        // Answers within the call and with the lock's state at that moment, so the model's numbers
        // can be read straight after the lock changes.
        done(TrustedNetworkSummary::of({byName}, lock.isLockActive()));
    };
    SettingsScreenModel model(services, log.logger);
    model.refreshOnAppear();
    const struct Step {
        const char* what;
        bool enabled;
        bool locked;
        int inEffect;
        int awaiting;
    } steps[] = {
        {"parental control on, unlocked", true, false, 1, 0},
        {"locked", true, true, 0, 1},
        {"unlocked", true, false, 1, 0},
        {"locked again", true, true, 0, 1},
        {"parental control off", false, false, 1, 0},
    };
    EXPECT_EQ(model.trustedNetworksInEffect(), 1);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = asked;
        lock.set(step.enabled, step.locked);
        // At least one new count for each change; one change of the lock may set off more than
        // one.
        EXPECT_GT(asked, before);
        EXPECT_EQ(model.trustedNetworkCount(), 1);
        EXPECT_EQ(model.trustedNetworksInEffect(), step.inEffect);
        EXPECT_EQ(model.trustedNetworksAwaitingConfirmation(), step.awaiting);
    }
}

// Until its first count arrives the line is loading, never "No networks
// configured" (the popover's first opening): an answer counts, a failure
// before any answer is unknown, and a failure after one keeps the count.
TEST(SettingsScreenTest, TheTrustedNetworksLineLoadsBeforeItCounts) {
    using ferrow::app::TrustedNetworkSummary;
    SettingsWorld w;
    std::vector<SettingsWorld::CountDone> pending;
    // Keeps each request until the test answers it, so the line can be read while its count is
    // still open.
    w.countTrustedNetworks = [&](SettingsWorld::CountDone done) { pending.push_back(std::move(done)); };
    auto answer = [&](std::optional<TrustedNetworkSummary> summary) {
        ASSERT_FALSE(pending.empty());
        // Taken out of the queue before it runs, so that a request made from inside `done` would
        // be added to a queue already in order.
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(summary);
    };
    SettingsScreenModel& model = *w.model;
    QSignalSpy changes(&model, &SettingsScreenModel::trustedNetworkCountChanged);
    model.appear();
    EXPECT_EQ(model.trustedNetworksCountState(), "loading");
    // An empty optional stands for a count that failed, which is not the same as a count of zero.
    answer(std::nullopt);
    EXPECT_EQ(model.trustedNetworksCountState(), "failed");
    model.refreshOnAppear();
    // Asking again after a failure does not bring back "loading"; the line changes when the new
    // answer arrives.
    EXPECT_EQ(model.trustedNetworksCountState(), "failed");
    // An empty list is a count too: "No networks configured" is true then.
    answer(TrustedNetworkSummary{0, 0, 0});
    EXPECT_EQ(model.trustedNetworksCountState(), "counted");
    EXPECT_EQ(model.trustedNetworkCount(), 0);
    model.refreshOnAppear();
    answer(TrustedNetworkSummary{1, 1, 0});
    model.refreshOnAppear();
    answer(std::nullopt);
    // The failed count after a good one is passed over: the state stays "counted" and the number
    // stays 1, from the answer before it.
    EXPECT_EQ(model.trustedNetworksCountState(), "counted");
    EXPECT_EQ(model.trustedNetworkCount(), 1);
    // One signal each for the first failure, the count of zero and the count of one. The last
    // failure changed nothing and so sends none.
    EXPECT_EQ(changes.count(), 3);
    model.disappear();
}
