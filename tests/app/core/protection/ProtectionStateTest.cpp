// The one protection state: its derivation from the filtering switch and the
// DNS proxy extension (not checked yet included), and every surface that
// shows it (status bar, home card, tray menu and icon, the Developer page's
// "Auto" label, window and popover header, settings' components: "missing"
// is the red "Not Installed", "notInstalled" the grey one) over one real
// AppState, so that none contradicts another, before the extension's first
// check as after it, before the set-up has completed as after it.

#include <gtest/gtest.h>

#include <fstream>

#include "app/core/developer/DeveloperScreenModel.h"
#include "app/core/protection/CategoryApplyController.h"
#include "app/core/protection/HomeTilesModel.h"
#include "app/core/protection/ProtectionState.h"
#include "app/core/protection/ProtectionStatusBarModel.h"
#include "app/core/settings/ExpertModeManager.h"
#include "app/core/settings/SettingsNavigation.h"
#include "app/core/settings/SettingsScreenModel.h"
#include "app/core/settings/SwitchingComponents.h"
#include "app/core/shell/MenuBarIconState.h"
#include "app/core/shell/QuitQuestion.h"
#include "app/core/shell/ShellModel.h"
#include "app/core/shell/StatusMenuModel.h"
#include "app/core/system/ExtensionBackend.h"
#include "shared/SharedConfig.h"
#include "support/DelegateHarness.h"

using ferrow::app::ExtensionStatus;
using ferrow::app::ProtectionState;

namespace {

struct DeriveCase {
    ExtensionStatus::Kind extension;
    bool checked;
    bool filtering;
    ProtectionState::Kind expected;
    bool setupCompleted = true;
};

}  // namespace

TEST(ProtectionStateTest, DerivesTheStateFromTheSwitchAndTheExtension) {
    using EK = ExtensionStatus::Kind;
    using K = ProtectionState::Kind;
    const DeriveCase cases[] = {
        // Not checked yet: only `unknown` is not known.
        {EK::unknown, false, true, K::checking},
        {EK::unknown, false, false, K::paused},
        {EK::running, false, true, K::active},
        {EK::installed, false, true, K::active},
        // Not installed (its unit file gone, even with its process running): a failure.
        {EK::notInstalled, false, true, K::failed},
        {EK::pendingApproval, false, true, K::unavailable},
        // In error (its process stopped, its activation failed): a failure, not a pause.
        {EK::error, false, true, K::failed},
        // Checked: `unknown` is a reading, not ready.
        {EK::unknown, true, true, K::unavailable},
        {EK::unknown, true, false, K::paused},
        {EK::running, true, true, K::active},
        {EK::installed, true, true, K::active},
        {EK::notInstalled, true, true, K::failed},
        {EK::pendingApproval, true, true, K::unavailable},
        {EK::error, true, true, K::failed},
        // Filtering off is paused whatever the extension.
        {EK::running, true, false, K::paused},
        {EK::installed, true, false, K::paused},
        {EK::notInstalled, true, false, K::paused},
        {EK::error, false, false, K::paused},
        // Until the set-up has completed once, every known status but
        // installed or running is what the set-up is for: a pause, not a
        // failure (waiting for approval during its activation, in error
        // after its prompt was dismissed, not installed, unreadable).
        {EK::notInstalled, true, true, K::paused, false},
        {EK::notInstalled, true, false, K::paused, false},
        {EK::error, true, true, K::paused, false},
        {EK::error, false, true, K::paused, false},
        {EK::error, true, false, K::paused, false},
        {EK::pendingApproval, true, true, K::paused, false},
        {EK::pendingApproval, false, true, K::paused, false},
        {EK::unknown, true, true, K::paused, false},
        {EK::running, true, true, K::active, false},
        {EK::installed, false, true, K::active, false},
        // Before its first check `unknown` is not a status yet.
        {EK::unknown, false, true, K::checking, false},
    };
    for (const DeriveCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << ExtensionStatus(c.extension).logText().toStdString() << " checked "
                                          << c.checked << " filtering " << c.filtering << " set-up completed "
                                          << c.setupCompleted);
        EXPECT_STREQ(
            ProtectionState::name(ProtectionState::derive(c.extension, c.checked, c.filtering, c.setupCompleted)),
            ProtectionState::name(c.expected));
        EXPECT_EQ(ProtectionState::isExtensionReady(c.extension),
                  c.extension == EK::running || c.extension == EK::installed);
        const bool known = ProtectionState::isExtensionKnown(c.extension, c.checked);
        EXPECT_EQ(ProtectionState::isAwaitingSetup(c.extension, known, c.setupCompleted),
                  !c.setupCompleted && known && c.extension != EK::running && c.extension != EK::installed);
    }
}

namespace {

// A presenter whose windows never draw a first frame: the launched
// delegate runs no start-up checks of its own here.
class NoFramesPresenter : public ferrow::test::FakePresenter {
public:
    using FakePresenter::FakePresenter;
    void afterFirstFrames(std::function<void()>) override {}
};

// Every surface of the protection state over one AppState, with the
// gambling tile on; the set-up completed unless said otherwise. The tray
// icon is the launched delegate's status item's, "auto" the Developer
// page's text for the tray's automatic state.
struct Surfaces : ferrow::test::DelegateHarness {
    explicit Surfaces(bool filtering, bool setupCompleted = true) {
        blocklist.set(filtering);
        if (setupCompleted) prefs.preferences->setBool(QStringLiteral("hasCompletedSetup"), true);
        presenterOverride = &noFrames;
        makeDelegate().applicationDidFinishLaunching();
        developer = std::make_unique<ferrow::app::DeveloperScreenModel>(ferrow::app::DeveloperScreenModel::Services{
            *daemon, *sharedConfig, clock, supportDir(), nullptr, nullptr, nullptr, nullptr,
            [this]() -> ferrow::app::AppDelegate* { return delegate.get(); }});
        developer->iconSectionShown();
        homeConfig = std::make_unique<ferrow::shared::SharedConfig>(dir.path() / "home-support", log.logger);
        ferrow::shared::SharedConfig::Config record;
        record.enabledCategoryKeys = {"gambling"};
        record.filteringEnabled = filtering;
        homeConfig->writeConfig(record);
        apply = std::make_unique<ferrow::app::CategoryApplyController>(ferrow::app::CategoryApplyController::Services{},
                                                                        nullptr, log.logger);
        ferrow::app::HomeTilesModel::Services tiles{*homeConfig, *prefs.preferences, *apply};
        tiles.blocklist = &blocklist;
        tiles.updates = &updates;
        home = std::make_unique<ferrow::app::HomeTilesModel>(tiles, log.logger);
        home->bindAppState(*state);
        ferrow::app::ProtectionStatusBarModel::Sources sources;
        sources.blocklist = &blocklist;
        sources.updates = &updates;
        sources.setUp = [this] { ++setUps; };
        sources.repair = [this] { ++repairs; };
        bar = std::make_unique<ferrow::app::ProtectionStatusBarModel>(sources);
        bar->bindAppState(*state);
        expert = std::make_unique<ferrow::app::ExpertModeManager>(*prefs.preferences);
        menu = std::make_unique<ferrow::app::StatusMenuModel>(
            ferrow::app::StatusMenuModel::Inputs{blocklist, *state, *expert, lock, updates, clock, nullptr});
        ferrow::app::AppEnvironment environment;
        environment.appState = state.get();
        environment.blocklistManager = &blocklist;
        shell = std::make_unique<ferrow::app::ShellModel>(
            ferrow::app::ShellModel::Inputs{environment, prefs.preferences.get(), clock, nullptr, {}, {}, {}});
        ferrow::app::SettingsScreenModel::Services services{*prefs.preferences, clock};
        services.navigation = &navigation;
        services.appState = state.get();
        services.extensions = extensions.get();
        services.dnsProxy = dns.get();
        services.appProxy = appProxy.get();
        settings = std::make_unique<ferrow::app::SettingsScreenModel>(services, log.logger);
    }

    // What every surface shows of a product set up, both extensions active,
    // the proxy running and protection on.
    static constexpr const char* running =
        "bar Protection Active [Pause] | home You are protected | menu menu.protectionEnabled | icon normal "
        "(auto Normal) | header active | settings running/installed (repair)";
    // Starts that product.
    void startRunning() {
        setHealthy();
        config.filteringEnabled = true;
        finishInitialisation();
        blocklist.set(true);
    }

    // The network configurations follow the filtering switch, as the
    // application wires them.
    void followFilteringWithTheManagers() {
        QObject::connect(&blocklist, &ferrow::app::BlocklistManager::filteringEnabledChanged, [this] {
            if (blocklist.filteringEnabled()) {
                orchestrator->enableManagersInBackground();
            } else {
                orchestrator->disableManagersInBackground();
            }
        });
    }

    // The network configurations follow the daemon's answer, as the
    // blocklist manager has them follow (after the switch has read it).
    void followAnswersWithTheManagers() {
        QObject::connect(&blocklist, &ferrow::app::BlocklistManager::isFilteringOperationInFlightChanged, [this] {
            if (blocklist.isFilteringOperationInFlight()) return;
            if (blocklist.filteringEnabled()) {
                orchestrator->enableManagersInBackground();
            } else {
                orchestrator->disableManagersInBackground();
            }
        });
    }

    ~Surfaces() {
        // The page and the delegate before the presenter they use.
        developer.reset();
        delegate.reset();
    }

    // What each surface says, in one line.
    std::string shown() {
        menu->refresh();
        const std::string icon = statusItem.state ? name(*statusItem.state) : std::string("none");
        // The Developer page's "Auto" label, as the open page shows it.
        const QString autoLabel = developer->autoResolvedLabel();
        return "bar " + bar->statusTitle().toStdString() + " [" + bar->toggleButtonTitle().toStdString() + "]" +
               (bar->isToggleDisabled() ? " (toggle off)" : "") +
               " | home " + home->statusTitle().toStdString() + " | menu " +
               menu->item(ferrow::app::StatusMenuItem::Id::protection).titleKey.toStdString() + " | icon " +
               icon + " (auto " + autoLabel.toStdString() + ") | header " +
               shell->protectionStateName().toStdString() + " | settings " + settings->dnsProxyStatus().toStdString() +
               "/" + settings->contentFilterStatusKey().toStdString() + (settings->needsRepair() ? " (repair)" : "");
    }

    int setUps = 0;
    int repairs = 0;
    NoFramesPresenter noFrames{journal, registry};
    std::unique_ptr<ferrow::app::DeveloperScreenModel> developer;
    ferrow::app::SettingsNavigation navigation;
    std::unique_ptr<ferrow::shared::SharedConfig> homeConfig;
    std::unique_ptr<ferrow::app::CategoryApplyController> apply;
    std::unique_ptr<ferrow::app::HomeTilesModel> home;
    std::unique_ptr<ferrow::app::ProtectionStatusBarModel> bar;
    std::unique_ptr<ferrow::app::ExpertModeManager> expert;
    std::unique_ptr<ferrow::app::StatusMenuModel> menu;
    std::unique_ptr<ferrow::app::ShellModel> shell;
    std::unique_ptr<ferrow::app::SettingsScreenModel> settings;
};

struct SurfacesCase {
    const char* name;
    bool filtering;
    // Both extensions listed active with their configurations on.
    bool healthy;
    // The first check returns (the whole initialisation runs).
    bool checked;
    // A status set afterwards, as the settings' refresh may.
    std::optional<ExtensionStatus::Kind> later;
    std::string expected;
    bool setupCompleted = true;
};

}  // namespace

class ProtectionStateSurfacesTest : public testing::TestWithParam<SurfacesCase> {};

TEST_P(ProtectionStateSurfacesTest, EverySurfaceShowsTheOneState) {
    const SurfacesCase& c = GetParam();
    // The listing is read when the check runs, after the state is made.
    auto s = std::make_unique<Surfaces>(c.filtering, c.setupCompleted);
    if (c.healthy) s->setHealthy();
    if (c.checked) {
        s->finishInitialisation();
        s->blocklist.set(c.filtering);
    }
    if (c.later) s->state->setExtensionStatus(*c.later);
    EXPECT_EQ(s->state->isExtensionStatusKnown(), c.checked || c.later.has_value());
    EXPECT_EQ(s->shown(), c.expected);
}

using EK = ExtensionStatus::Kind;
INSTANTIATE_TEST_SUITE_P(
    Table, ProtectionStateSurfacesTest,
    testing::Values(
        // The content filter's line shows the listing read when the
        // extension manager was made (empty then); only `unknown` waits.
        SurfacesCase{"notCheckedFilteringOn", true, true, false, std::nullopt,
                     "bar Checking... [Pause] (toggle off) | home Checking... | menu menu.protectionChecking | icon "
                     "checking (auto Checking) | header checking | settings checking/missing"},
        SurfacesCase{"notCheckedFilteringOff", false, true, false, std::nullopt,
                     "bar Protection Paused [Enable] (toggle off) | home Protection Paused | menu "
                     "menu.protectionChecking | icon paused (auto Paused) | header paused | settings checking/missing"},
        // No daemon in this world: every settled state needs a repair.
        SurfacesCase{"installed", true, true, true, std::nullopt,
                     "bar Protection Active [Pause] | home You are protected | menu menu.protectionEnabled | icon "
                     "normal (auto Normal) | header active | settings installed/installed (repair)"},
        SurfacesCase{"installedFilteringOff", false, true, true, std::nullopt,
                     "bar Protection Paused [Enable] | home Protection Paused | menu menu.protectionPaused | icon "
                     "paused (auto Paused) | header paused | settings installed/installed (repair)"},
        SurfacesCase{"running", true, true, true, EK::running,
                     "bar Protection Active [Pause] | home You are protected | menu menu.protectionEnabled | icon "
                     "normal (auto Normal) | header active | settings running/installed (repair)"},
        // Not installed is a failure, drawn as a stopped proxy is: the bar repairs.
        SurfacesCase{"notInstalled", true, false, true, std::nullopt,
                     "bar Protection Unavailable [Repair] | home Protection Unavailable | menu "
                     "menu.protectionUnavailable | icon failed (auto Failed) | header failed | settings "
                     "missing/missing (repair)"},
        // Paused by the user and not installed: still paused, and only Repair can bring it back.
        SurfacesCase{"notInstalledFilteringOff", false, false, true, std::nullopt,
                     "bar Protection Paused [Repair] | home Protection Paused | menu menu.protectionUnavailable | "
                     "icon paused (auto Paused) | header paused | settings missing/missing (repair)"},
        SurfacesCase{"unknownAfterTheCheck", true, true, true, EK::unknown,
                     "bar Protection Unavailable [Repair] | home Protection Unavailable | menu "
                     "menu.protectionUnavailable | icon failed (auto Failed) | header unavailable | settings "
                     "missing/installed (repair)"},
        // Waiting for the administrator: nothing to repair meanwhile.
        SurfacesCase{"pendingApproval", true, false, true, EK::pendingApproval,
                     "bar Protection Unavailable [Enable] (toggle off) | home Protection Unavailable | menu "
                     "menu.protectionUnavailable | icon failed (auto Failed) | header unavailable | settings "
                     "pending/missing (repair)"},
        // Before the set-up has completed (never run, under way or
        // abandoned), not installed is a pause with the set-up as the way on.
        SurfacesCase{"notInstalledBeforeTheSetUp", true, false, true, std::nullopt,
                     "bar Protection Paused [Set Up] | home Protection Paused | menu menu.setUpProtection | icon "
                     "paused (auto Paused) | header paused | settings notInstalled/notInstalled (repair)",
                     false},
        SurfacesCase{"notInstalledBeforeTheSetUpFilteringOff", false, false, true, std::nullopt,
                     "bar Protection Paused [Set Up] | home Protection Paused | menu menu.setUpProtection | icon "
                     "paused (auto Paused) | header paused | settings notInstalled/notInstalled (repair)",
                     false},
        // During the set-up's activation, and after its administrator's
        // prompt was dismissed: paused too, the set-up still the way on.
        // Components still say what each is (its activation pending, or in error).
        SurfacesCase{"pendingApprovalBeforeTheSetUp", true, false, true, EK::pendingApproval,
                     "bar Protection Paused [Set Up] | home Protection Paused | menu menu.setUpProtection | icon "
                     "paused (auto Paused) | header paused | settings pending/notInstalled (repair)",
                     false},
        SurfacesCase{"errorBeforeTheSetUp", true, false, true, EK::error,
                     "bar Protection Paused [Set Up] | home Protection Paused | menu menu.setUpProtection | icon "
                     "paused (auto Paused) | header paused | settings error/notInstalled (repair)",
                     false},
        SurfacesCase{"notCheckedBeforeTheSetUp", true, false, false, std::nullopt,
                     "bar Checking... [Pause] (toggle off) | home Checking... | menu menu.protectionChecking | icon "
                     "checking (auto Checking) | header checking | settings checking/notInstalled",
                     false}),
    [](const testing::TestParamInfo<SurfacesCase>& info) { return std::string(info.param.name); });

// The first check's return moves every surface at once, from checking to
// what the extension is.
TEST(ProtectionStateSurfacesTest, TheFirstCheckMovesEverySurfaceTogether) {
    Surfaces s(true);
    s.setHealthy();
    EXPECT_EQ(s.shown(),
              "bar Checking... [Pause] (toggle off) | home Checking... | menu menu.protectionChecking | icon "
              "checking (auto Checking) | header checking | settings checking/missing");
    int barChanges = 0, homeChanges = 0, shellChanges = 0;
    QObject::connect(s.bar.get(), &ferrow::app::ProtectionStatusBarModel::changed, [&] { ++barChanges; });
    QObject::connect(s.home.get(), &ferrow::app::HomeTilesModel::statusChanged, [&] { ++homeChanges; });
    QObject::connect(s.shell.get(), &ferrow::app::ShellModel::protectionChanged, [&] { ++shellChanges; });
    s.finishInitialisation();
    s.blocklist.set(true);
    EXPECT_TRUE(s.state->hasCheckedExtension());
    EXPECT_GE(barChanges, 1);
    EXPECT_GE(homeChanges, 1);
    EXPECT_GE(shellChanges, 1);
    EXPECT_EQ(s.shown(), "bar Protection Active [Pause] | home You are protected | menu menu.protectionEnabled | icon "
                         "normal (auto Normal) | header active | settings installed/installed (repair)");
}

// The DNS proxy's process stopping and starting again moves every surface
// to "not running" and back, with protection on throughout and no check.
TEST(ProtectionStateSurfacesTest, AStoppedProxyIsShownAsNotRunningEverywhereUntilItRunsAgain) {
    Surfaces s(true);
    s.startRunning();
    const std::string running = Surfaces::running;
    ASSERT_EQ(s.shown(), running);

    s.dnsUnit.set(ferrow::app::VpnConnectionStatus::disconnected);
    // A failure, with what to do: not a pause, not a paused icon.
    EXPECT_EQ(s.shown(), "bar Protection Unavailable [Repair] | home Protection Unavailable | menu "
                         "menu.protectionUnavailable | icon failed (auto Failed) | header failed | settings "
                         "error/installed (repair)");
    EXPECT_EQ(s.home->statusSubtitle().toStdString(), "The DNS proxy is not running. Repair it in Settings.");
    EXPECT_EQ(s.home->statusSymbol().toStdString(), "exclamationmark.triangle.fill");
    EXPECT_EQ(s.home->statusColor().toStdString(), "red");
    EXPECT_TRUE(s.home->isProtectionFailed());
    EXPECT_FALSE(s.home->isBlocking()) << "the tiles' ticks are not green";
    EXPECT_TRUE(s.bar->isFailed());
    EXPECT_EQ(s.bar->statusColor().toStdString(), "red");
    // Why, beside the Repair the button offers: said once.
    EXPECT_EQ(s.bar->titleToolTip().toStdString(), "The DNS proxy is not running");
    EXPECT_TRUE(s.bar->offersRepair());
    EXPECT_FALSE(s.bar->isToggleDisabled());
    // Settings names the reason beside the version.
    EXPECT_EQ(s.settings->dnsProxyDetail().toStdString().rfind("The DNS proxy is not running \u2022 ", 0), 0u)
        << s.settings->dnsProxyDetail().toStdString();
    EXPECT_EQ(ferrow::app::accessibilityLabel(ferrow::app::MenuBarIconState::failed).toStdString(),
              "Ferrow: Protection not working");

    s.dnsUnit.set(ferrow::app::VpnConnectionStatus::connected);
    EXPECT_EQ(s.shown(), running);
}

// The DNS proxy started again (its unit active after it was not) with its
// status file stale from before: not a frozen proxy but a starting one, on
// Home, the status bar and Settings, until it renews its file (protected)
// or its grace has passed without (not answering). On the injected clock.
TEST(ProtectionStateSurfacesTest, AStartedProxyIsStartingUntilItAnswersOrItsGracePasses) {
    for (bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answers" : "never answers");
        Surfaces s(true);
        const std::filesystem::path status = s.supportDir() / "proxy-status.json";
        s.startRunning();
        std::ofstream(status) << "{}\n";
        s.clock.advance(std::chrono::seconds(1));
        s.settle();
        ASSERT_EQ(s.shown(), Surfaces::running);
        s.dnsUnit.set(ferrow::app::VpnConnectionStatus::disconnected);
        s.clock.advance(std::chrono::seconds(10));
        s.settle();
        ASSERT_EQ(s.home->statusSubtitle().toStdString(), "The DNS proxy is not running. Repair it in Settings.");

        s.dnsUnit.set(ferrow::app::VpnConnectionStatus::connected);
        s.settle();
        EXPECT_TRUE(s.state->extensionStatus().isStarting()) << s.state->extensionStatus().logText().toStdString();
        EXPECT_EQ(s.home->statusTitle().toStdString(), "Protection starting");
        EXPECT_EQ(s.home->statusSubtitle().toStdString(), "The DNS proxy is starting.");
        EXPECT_EQ(s.home->statusColor().toStdString(), "amber");
        EXPECT_FALSE(s.home->isBlocking());
        EXPECT_EQ(s.bar->statusTitle().toStdString(), "Protection Starting") << "a state title, as the others";
        EXPECT_FALSE(s.bar->isFailed());
        EXPECT_EQ(s.bar->toggleButtonTitle().toStdString(), "Pause");
        EXPECT_EQ(s.settings->dnsProxyStatus().toStdString(), "starting");
        s.clock.advance(std::chrono::seconds(1));
        s.settle();
        EXPECT_EQ(s.home->statusSubtitle().toStdString(), "The DNS proxy is starting.") << "not a frozen proxy";
        if (answers) {
            std::ofstream(status) << "{\"renewed\": true}\n";
            s.clock.advance(std::chrono::seconds(1));
            s.settle();
            EXPECT_EQ(s.shown(), Surfaces::running);
            EXPECT_TRUE(s.home->isBlocking());
            continue;
        }
        s.clock.advance(std::chrono::seconds(5));
        s.settle();
        EXPECT_EQ(s.home->statusSubtitle().toStdString(), "The DNS proxy is not answering. Repair it in Settings.");
        EXPECT_EQ(s.bar->statusTitle().toStdString(), "Protection Unavailable");
    }
}

// The proxy's unit file removed while its process still runs and answers:
// a failure on every surface within a look, with its reason said once and
// Repair offered, no page asking for a check; put back, active again.
TEST(ProtectionStateSurfacesTest, AProxyWithoutItsUnitFileIsAFailureEverywhere) {
    Surfaces s(true);
    s.setHealthy();
    s.config.filteringEnabled = true;
    std::filesystem::create_directories(s.unitFile().parent_path());
    std::ofstream(s.unitFile()) << "[Service]\n";
    s.finishInitialisation();
    s.blocklist.set(true);
    const std::string running = Surfaces::running;
    ASSERT_EQ(s.shown(), running);
    ASSERT_TRUE(s.home->isBlocking());

    std::filesystem::remove(s.unitFile());
    s.backend.listing = QByteArray("quenmark.Tolvane2.contentfilter (1.0.0/5) [activated enabled]\n");
    s.clock.advance(std::chrono::seconds(1));
    s.settle();
    EXPECT_EQ(s.shown(), "bar Protection Unavailable [Repair] | home Protection Unavailable | menu "
                         "menu.protectionUnavailable | icon failed (auto Failed) | header failed | settings "
                         "missing/installed (repair)");
    EXPECT_EQ(s.bar->statusColor().toStdString(), "red");
    EXPECT_EQ(s.bar->titleToolTip().toStdString(), "The DNS proxy is not installed");
    EXPECT_EQ(s.home->statusSubtitle().toStdString(), "The DNS proxy is not installed. Repair it in Settings.");
    EXPECT_EQ(s.home->statusColor().toStdString(), "red");
    EXPECT_FALSE(s.home->isBlocking());
    EXPECT_EQ(s.menu->item(ferrow::app::StatusMenuItem::Id::protection).accessibilityLabel.toStdString(),
              "The DNS proxy is not installed. Repair it in Settings.");
    // "Not Installed" once on its row: the status says it, the detail adds nothing.
    EXPECT_EQ(s.settings->dnsProxyDetail().toStdString(), "");

    s.backend.listing = QByteArray(ferrow::test::ControlWorld::bothActive);
    std::ofstream(s.unitFile()) << "[Service]\n";
    s.clock.advance(std::chrono::seconds(1));
    s.settle();
    EXPECT_EQ(s.shown(), running);
}

// The first set-up: while it has not completed, not installed is a pause on
// every surface, each offering the set-up (the bar's Set Up opens it, not a
// repair); once it completes, the same proxy not installed is the failure
// it is, on every surface at once.
TEST(ProtectionStateSurfacesTest, TheSetUpsCompletionTurnsNotInstalledIntoAFailureEverywhere) {
    Surfaces s(true, false);
    s.finishInitialisation();
    s.blocklist.set(true);
    const std::string pending =
        "bar Protection Paused [Set Up] | home Protection Paused | menu menu.setUpProtection | icon paused "
        "(auto Paused) | header paused | settings notInstalled/notInstalled (repair)";
    ASSERT_EQ(s.shown(), pending);
    EXPECT_EQ(s.home->statusSubtitle().toStdString(), "Protection starts once Ferrow's set-up is complete.");
    EXPECT_NE(s.home->statusColor().toStdString(), "red");
    EXPECT_FALSE(s.bar->isFailed());
    EXPECT_TRUE(s.menu->item(ferrow::app::StatusMenuItem::Id::protection).enabled);
    s.bar->press();
    EXPECT_EQ(s.setUps, 1);
    EXPECT_EQ(s.repairs, 0);

    int barChanges = 0, homeChanges = 0, shellChanges = 0;
    QObject::connect(s.bar.get(), &ferrow::app::ProtectionStatusBarModel::changed, [&] { ++barChanges; });
    QObject::connect(s.home.get(), &ferrow::app::HomeTilesModel::statusChanged, [&] { ++homeChanges; });
    QObject::connect(s.shell.get(), &ferrow::app::ShellModel::protectionChanged, [&] { ++shellChanges; });
    s.prefs.preferences->setBool(QStringLiteral("hasCompletedSetup"), true);
    EXPECT_GE(barChanges, 1);
    EXPECT_GE(homeChanges, 1);
    EXPECT_GE(shellChanges, 1);
    EXPECT_EQ(s.shown(), "bar Protection Unavailable [Repair] | home Protection Unavailable | menu "
                         "menu.protectionUnavailable | icon failed (auto Failed) | header failed | settings "
                         "missing/missing (repair)");
    s.bar->press();
    EXPECT_EQ(s.repairs, 1);
}

// The set-up's activation: waiting for the administrator, then the prompt
// dismissed (the extension in error). Before the set-up has completed
// neither is a failure anywhere: paused, the set-up the way on, the icon's
// label says paused. Once it has completed, the same error is the failure.
TEST(ProtectionStateSurfacesTest, ADismissedPromptBeforeTheSetUpIsAPauseNotAFailure) {
    Surfaces s(true, false);
    s.finishInitialisation();
    s.blocklist.set(true);
    const std::string paused =
        "bar Protection Paused [Set Up] | home Protection Paused | menu menu.setUpProtection | icon paused "
        "(auto Paused) | header paused | settings ";
    for (const ExtensionStatus& status :
         {ExtensionStatus(ExtensionStatus::Kind::pendingApproval),
          ExtensionStatus::error(QString::fromLatin1(ferrow::app::ExtensionBackend::notApprovedText))}) {
        SCOPED_TRACE(status.logText().toStdString());
        s.state->setExtensionStatus(status);
        EXPECT_EQ(s.shown().substr(0, paused.size()), paused) << s.shown();
        EXPECT_FALSE(s.bar->isFailed());
        EXPECT_NE(s.bar->statusColor().toStdString(), "red");
        EXPECT_EQ(s.bar->titleToolTip().toStdString(), "Protection starts once Ferrow's set-up is complete.");
        EXPECT_EQ(s.home->statusSubtitle().toStdString(), "Protection starts once Ferrow's set-up is complete.");
        EXPECT_NE(s.home->statusColor().toStdString(), "red");
        EXPECT_TRUE(s.menu->item(ferrow::app::StatusMenuItem::Id::protection).enabled);
        const auto icon = ferrow::app::deriveMenuBarIconState(std::nullopt, s.state->protectionState(),
                                                               s.updates.downloadStatus().kind(), false);
        EXPECT_EQ(ferrow::app::accessibilityLabel(icon).toStdString(), "Ferrow: Protection paused");
        s.bar->press();
    }
    EXPECT_EQ(s.setUps, 2);
    EXPECT_EQ(s.repairs, 0);

    s.prefs.preferences->setBool(QStringLiteral("hasCompletedSetup"), true);
    EXPECT_TRUE(s.bar->isFailed());
    EXPECT_EQ(s.bar->toggleButtonTitle().toStdString(), "Repair");
    EXPECT_EQ(s.home->statusColor().toStdString(), "red");
}

// A switch of protection under way, from the status bar or the tray menu:
// every surface shows the state from before it while the bar's button says
// what is under way (and Components, for the parts it moves), and all
// change together when it ends (a pause once the network configurations
// have followed it, a switch-on once DNS protection is on).
TEST(ProtectionStateSurfacesTest, EverySurfaceChangesWhenASwitchEndsTogether) {
    Surfaces s(true);
    s.startRunning();
    s.followFilteringWithTheManagers();
    // Each request to the configurations' store takes 0.1 s: the DNS
    // proxy's switch off a load and a save, the content filter's a load, a
    // save and a load of its status.
    s.store.delay = std::chrono::milliseconds(100);
    const std::string active = Surfaces::running;
    const std::string paused =
        "bar Protection Paused [Enable] | home Protection Paused | menu menu.protectionPaused | icon paused "
        "(auto Paused) | header paused | settings installed/installed (repair)";
    ASSERT_EQ(s.shown(), active);

    // Paused from the bar.
    s.bar->press();
    EXPECT_FALSE(s.blocklist.filteringEnabled()) << "the switch itself goes at once";
    const std::string pausing =
        "bar Protection Active [Pausing...] (toggle off) | home You are protected | menu menu.protectionEnabled | "
        "icon normal (auto Normal) | header active | settings stopping/installed (repair)";
    EXPECT_EQ(s.shown(), pausing);
    EXPECT_FALSE(s.menu->item(ferrow::app::StatusMenuItem::Id::protection).enabled) << "one switch at a time";
    s.clock.advance(std::chrono::milliseconds(299));
    s.settle();
    EXPECT_TRUE(s.bar->isToggling()) << "the content filter's configuration has not followed yet";
    EXPECT_EQ(s.shown(), pausing);
    s.clock.advance(std::chrono::milliseconds(1));
    s.settle();
    EXPECT_EQ(s.shown(), paused);

    // Enabled from the tray menu (as the delegate switches): the bar shows it too.
    s.store.delay = std::chrono::milliseconds(0);
    ASSERT_TRUE(s.state->protectionSwitch().toggle());
    EXPECT_TRUE(s.blocklist.filteringEnabled());
    EXPECT_EQ(s.shown(),
              "bar Protection Paused [Enabling...] (toggle off) | home Protection Paused | menu menu.protectionPaused | "
              "icon paused (auto Paused) | header paused | settings starting/starting (repair)");
    EXPECT_EQ(s.home->statusSubtitle().toStdString(), "Enabling protection") << "not \"Click Enable\"";
    EXPECT_FALSE(s.state->protectionSwitch().toggle()) << "refused while one runs";
    s.finishInitialisation();
    EXPECT_FALSE(s.bar->isToggling());
    EXPECT_EQ(s.shown(), active);
}

// Settings' Components during a switch of protection, with the network
// configurations following the filtering switch as the application wires
// them (the store answering `answerAfter` after each request): a part the
// switch moves says "Stopping" or "Starting" from the press, whatever its
// reading does meanwhile, and shows its reading again in the turn the bar
// changes, or, if its configuration lags behind, as soon as it has
// followed; it never shows the side it leaves after the press. A part that
// stays (the content filter in standby through a pause) shows no change. A
// part whose configuration has followed shows its reading, at the end or
// as soon as it has followed, even one that never connects (the content
// filter here).
TEST(ProtectionStateSurfacesTest, ComponentsSayWhatASwitchMovesUntilItEnds) {
    using ferrow::app::SwitchingComponents;
    for (auto answerAfter : {std::chrono::milliseconds(0), std::chrono::milliseconds(500)}) {
        SCOPED_TRACE(::testing::Message() << "store answers after " << answerAfter.count() << " ms");
        Surfaces s(true);
        s.startRunning();
        s.store.delay = answerAfter;
        s.followFilteringWithTheManagers();
        auto line = [&s] {
            return s.settings->dnsProxyStatus().toStdString() + "/" + s.settings->contentFilterStatusKey().toStdString();
        };
        std::vector<std::string> lines{line()};
        auto note = [&] {
            if (lines.back() != line()) lines.push_back(line());
        };
        QObject::connect(s.settings.get(), &ferrow::app::SettingsScreenModel::componentsChanged, note);
        ASSERT_EQ(line(), "running/installed");
        const bool repairBefore = s.settings->needsRepair();

        // Paused.
        const auto pressed = s.clock.now();
        s.bar->press();
        EXPECT_EQ(line(), "stopping/installed") << "in the turn of the press";
        EXPECT_EQ(s.settings->needsRepair(), repairBefore);
        // The switch ends once the configurations have followed (the store
        // answers a load and a save for the DNS proxy, a load, a save and a
        // load for the content filter): the bar and the lines change in its
        // turn, whatever the readings do meanwhile.
        for (int step = 0; step < 300 && s.bar->isToggling(); ++step) {
            s.clock.advance(std::chrono::milliseconds(10));
            s.settle();
            if (s.bar->isToggling()) {
                EXPECT_EQ(line(), "stopping/installed");
                EXPECT_EQ(s.settings->needsRepair(), repairBefore);
            }
        }
        ASSERT_FALSE(s.bar->isToggling());
        EXPECT_EQ(s.bar->statusTitle().toStdString(), "Protection Paused");
        EXPECT_EQ(line(), "installed/installed") << "in the turn the switch ends";
        EXPECT_TRUE(s.clock.now() - pressed >= 3 * answerAfter) << "not before the content filter's status was read";
        EXPECT_EQ(lines, (std::vector<std::string>{"running/installed", "stopping/installed", "installed/installed"}));

        // Enabled: the content filter never connects here.
        lines = {line()};
        ASSERT_TRUE(s.state->protectionSwitch().toggle());
        EXPECT_EQ(line(), "starting/starting");
        for (int step = 0; step < 100 && s.bar->isToggling(); ++step) {
            s.settle();
            if (s.bar->isToggling()) s.clock.advance(std::chrono::milliseconds(100));
        }
        ASSERT_FALSE(s.bar->isToggling());
        EXPECT_EQ(s.bar->statusTitle().toStdString(), "Protection Active");
        // The content filter's configuration follows in the background
        // (this world has no config.json: the switch-on does not switch it).
        EXPECT_EQ(line(), answerAfter.count() == 0 ? "running/installed" : "running/starting")
            << "in the turn the switch ends";
        // Shown as soon as it has followed, well before `settleAfter`.
        s.clock.advance(std::chrono::seconds(3));
        s.settle();
        EXPECT_EQ(line(), "running/installed");
        EXPECT_EQ(lines, answerAfter.count() == 0
                             ? (std::vector<std::string>{"installed/installed", "starting/starting", "running/installed"})
                             : (std::vector<std::string>{"installed/installed", "starting/starting", "running/starting",
                                                         "running/installed"}));
    }
}

// What a switch moves is what it changes: each part's configuration, not
// what was running. The content filter whose configuration stays where the
// switch takes it keeps its reading through a pause and a switch-on; a
// refused switch clears at once, in the turn the bar is back.
TEST(ProtectionStateSurfacesTest, ComponentsSayStartingOrStoppingOnlyForWhatTheSwitchMoves) {
    using ferrow::app::VpnConnectionStatus;
    struct Row {
        const char* name;
        bool filtering;           // on before the press
        bool filterConfigured;    // the content filter's configuration before the press
        bool filterConnected;     // its unit running
        bool refused;             // the daemon refuses the switch
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"a pause, the content filter's configuration already off", true, false, false, false,
         {"running/installed", "stopping/installed", "installed/installed"}},
        {"a switch-on, the content filter's configuration already on", false, true, true, false,
         {"installed/running", "starting/running", "running/running"}},
        {"a refused pause", true, true, true, true, {"running/running", "stopping/stopping", "running/running"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Surfaces s(row.filtering);
        s.setHealthy();
        s.store.connectionStatus = row.filterConnected ? VpnConnectionStatus::connected : VpnConnectionStatus::disconnected;
        s.config.filteringEnabled = row.filtering;
        s.finishInitialisation();
        s.blocklist.set(row.filtering);
        // The content filter's configuration as the row has it.
        if (s.appProxy->isEnabled() != row.filterConfigured) {
            bool done = false;
            auto finished = [&done](std::optional<ferrow::app::ControlError>) { done = true; };
            if (row.filterConfigured) {
                s.appProxy->enableProxy({}, finished);
            } else {
                s.appProxy->disableProxy(finished);
            }
            for (int step = 0; step < 100 && !done; ++step) {
                s.settle();
                s.clock.advance(std::chrono::milliseconds(100));
            }
            ASSERT_TRUE(done);
            s.settle();
        }
        ASSERT_EQ(s.appProxy->isEnabled(), row.filterConfigured);
        ASSERT_EQ(s.dns->isEnabled(), row.filtering);
        // The configurations follow an accepted switch as the application wires them.
        if (!row.refused) s.followFilteringWithTheManagers();
        s.blocklist.holdAnswers = row.refused;
        auto line = [&s] {
            return s.settings->dnsProxyStatus().toStdString() + "/" + s.settings->contentFilterStatusKey().toStdString();
        };
        std::vector<std::string> lines{line()};
        QObject::connect(s.settings.get(), &ferrow::app::SettingsScreenModel::componentsChanged, [&] {
            if (lines.back() != line()) lines.push_back(line());
        });

        ASSERT_TRUE(s.state->protectionSwitch().toggle());
        EXPECT_EQ(lines.back(), row.lines.at(1)) << "in the turn of the press";
        if (row.refused) {
            s.clock.advance(std::chrono::seconds(1));
            s.settle();
            ASSERT_TRUE(s.bar->isToggling()) << "waits for the daemon's answer";
            s.blocklist.answer(false);
            EXPECT_FALSE(s.bar->isToggling());
            EXPECT_EQ(s.bar->statusTitle().toStdString(), "Protection Active");
            EXPECT_EQ(line(), row.lines.back()) << "in the turn the bar is back";
        }
        for (int step = 0; step < 100 && s.bar->isToggling(); ++step) {
            s.settle();
            if (s.bar->isToggling()) s.clock.advance(std::chrono::milliseconds(100));
        }
        ASSERT_FALSE(s.bar->isToggling());
        s.settle();
        EXPECT_EQ(lines, row.lines);
    }
}

// A pause of a product whose two parts run, with the daemon answering after
// 50 ms and the network configurations following its answer as the
// application has them follow: the DNS proxy's configuration and the
// content filter's each switch off in their own time (the filter's before
// the proxy's, or after it), the filter's unit stopping with its
// configuration and read again after it. Looked at every 10 ms, every
// surface shows the state from before until the bar says "Protection
// Paused", and Components say "Standby" for both parts in that same look:
// no look shows a part running after its "Stopping", none "Stopping" beside
// a paused bar.
TEST(ProtectionStateSurfacesTest, APauseSettlesTheComponentsWithTheBar) {
    using namespace std::chrono_literals;
    using ferrow::shared::NetworkConfigurationRecord;
    struct Row {
        const char* name;
        std::chrono::milliseconds dnsSave;
        std::chrono::milliseconds filterSave;
        std::chrono::milliseconds load;
    };
    const Row rows[] = {
        {"the filter's configuration changes before the proxy's", 400ms, 60ms, 20ms},
        {"the filter's configuration changes after the proxy's", 60ms, 400ms, 20ms},
        {"the filter's status read long after its configuration", 60ms, 60ms, 250ms},
        {"both at once", 0ms, 0ms, 0ms},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Surfaces s(true);
        s.setHealthy();
        s.store.connectionStatus = ferrow::app::VpnConnectionStatus::connected;
        s.config.filteringEnabled = true;
        s.finishInitialisation();
        s.blocklist.set(true);
        s.settle();
        s.store.unitFollowsRecord = true;
        s.store.delay = row.load;
        s.store.saveDelays = {{NetworkConfigurationRecord::Kind::dnsProxy, row.dnsSave},
                              {NetworkConfigurationRecord::Kind::transparentProxy, row.filterSave}};
        s.blocklist.holdAnswers = true;
        s.followAnswersWithTheManagers();
        auto look = [&s] {
            return s.bar->statusTitle().toStdString() + " [" + s.bar->toggleButtonTitle().toStdString() + "] | " +
                   s.home->statusTitle().toStdString() + " | " + s.settings->dnsProxyStatus().toStdString() + "/" +
                   s.settings->contentFilterStatusKey().toStdString();
        };
        std::vector<std::string> looks{look()};
        ASSERT_EQ(looks.back(), "Protection Active [Pause] | You are protected | running/running");

        s.bar->press();
        s.clock.schedule(50ms, [&s] { s.blocklist.answer(true); });
        for (int step = 0; step < 300 && (s.bar->isToggling() || s.settings->dnsProxyStatus() == "stopping" ||
                                          s.settings->contentFilterStatusKey() == "stopping");
             ++step) {
            if (looks.back() != look()) looks.push_back(look());
            s.clock.advance(10ms);
            s.settle();
        }
        if (looks.back() != look()) looks.push_back(look());
        EXPECT_EQ(looks, (std::vector<std::string>{"Protection Active [Pause] | You are protected | running/running",
                                                   "Protection Active [Pausing...] | You are protected | "
                                                   "stopping/stopping",
                                                   "Protection Paused [Enable] | Protection Paused | "
                                                   "installed/installed"}));
        EXPECT_FALSE(s.appProxy->isConnected());
        EXPECT_FALSE(s.dns->isEnabled());
    }
}

// The bar waits for the configurations after the daemon's answer, not
// longer than its limit: a switch of the configurations that never ends
// leaves the pause ended `pauseFollowUpLimit` after the answer; a refused
// pause ends with the answer.
TEST(ProtectionStateSurfacesTest, APauseWaitsForTheConfigurationsWithinALimit) {
    using namespace std::chrono_literals;
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "accepted");
        Surfaces s(true);
        s.startRunning();
        s.settle();
        // The store never answers a save within the test.
        s.store.delay = std::chrono::hours(1);
        s.blocklist.holdAnswers = true;
        s.followAnswersWithTheManagers();
        s.bar->press();
        s.clock.advance(1s);
        s.settle();
        ASSERT_TRUE(s.bar->isToggling()) << "waits for the daemon's answer";
        s.blocklist.answer(!refused);
        s.settle();
        if (refused) {
            EXPECT_FALSE(s.bar->isToggling());
            EXPECT_EQ(s.bar->statusTitle().toStdString(), "Protection Active");
            continue;
        }
        EXPECT_TRUE(s.orchestrator->isToggling());
        s.clock.advance(ferrow::app::ProtectionSwitch::pauseFollowUpLimit - 1ms);
        s.settle();
        EXPECT_TRUE(s.bar->isToggling());
        s.clock.advance(1ms);
        s.settle();
        EXPECT_FALSE(s.bar->isToggling());
        EXPECT_EQ(s.bar->statusTitle().toStdString(), "Protection Paused");
    }
}

// A part the switch moves, by the configuration it changes and the reading it leaves.
TEST(ProtectionStateSurfacesTest, APartMovesWhenTheSwitchChangesItsConfigurationAndItsReading) {
    using ferrow::app::ProtectionSwitch;
    using ferrow::app::SwitchingComponents;
    const struct {
        ProtectionSwitch::Change change;
        const char* reading;
        bool configured;
        bool moves;
    } cases[] = {
        {ProtectionSwitch::Change::pausing, "running", true, true},
        {ProtectionSwitch::Change::pausing, "starting", true, true},
        {ProtectionSwitch::Change::pausing, "error", true, true},
        {ProtectionSwitch::Change::pausing, "running", false, false},
        {ProtectionSwitch::Change::pausing, "installed", true, false},
        {ProtectionSwitch::Change::enabling, "installed", false, true},
        {ProtectionSwitch::Change::enabling, "installed", true, false},
        {ProtectionSwitch::Change::enabling, "running", false, false},
        {ProtectionSwitch::Change::enabling, "notInstalled", false, false},
        {ProtectionSwitch::Change::enabling, "missing", false, false},
        {ProtectionSwitch::Change::pausing, "checking", true, false},
        {ProtectionSwitch::Change::pausing, "pending", true, false},
        {ProtectionSwitch::Change::none, "running", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.change) << " " << c.reading << " configured " << c.configured);
        EXPECT_EQ(SwitchingComponents::moves(c.change, QString::fromLatin1(c.reading), c.configured), c.moves);
    }
}

// The quit question as the application asks it: its situation read from the
// application's state and the Wi-Fi detector, in each state the surfaces
// show, and a change of either announced while the box may be open.
TEST(ProtectionStateSurfacesTest, TheQuitQuestionSaysWhatEverySurfaceShows) {
    using Situation = ferrow::app::QuitQuestion::Situation;
    struct Case {
        const char* name;
        bool filtering;
        bool healthy;
        bool checked;
        bool trusted;
        bool setupCompleted;
        Situation situation;
        const char* header;  // what the surfaces' header says at the same time (null: not looked at)
    } cases[] = {
        {"protecting", true, true, true, false, true, Situation::active, "active"},
        {"paused by the user", false, true, true, false, true, Situation::paused, "paused"},
        {"paused on a trusted network", true, true, true, true, true, Situation::trustedPause, nullptr},
        {"not installed", true, false, true, false, true, Situation::unavailable, "failed"},
        {"first check under way", true, true, false, false, true, Situation::checking, "checking"},
        {"before the set-up", true, false, true, false, false, Situation::notSetUp, "paused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surfaces s(c.filtering, c.setupCompleted);
        if (c.healthy) s.setHealthy();
        if (c.checked) {
            s.finishInitialisation();
            s.blocklist.set(c.filtering);
        }
        int changes = 0;
        QObject context;
        ferrow::app::QuitQuestion::follow(*s.state, &s.wifi, &context, [&changes] { ++changes; });
        s.wifi.setTrusted(c.trusted);
        EXPECT_EQ(changes, c.trusted ? 1 : 0);
        EXPECT_EQ(ferrow::app::QuitQuestion::situation(*s.state, &s.wifi), c.situation);
        if (c.header) {
            EXPECT_EQ(s.shell->protectionStateName().toStdString(), c.header);
        }
        // Without a detector no network pauses.
        if (!c.trusted) {
            EXPECT_EQ(ferrow::app::QuitQuestion::situation(*s.state, nullptr), c.situation);
        }
    }
    // A state that changes while the question may be open is announced.
    Surfaces s(true);
    s.startRunning();
    int changes = 0;
    QObject context;
    ferrow::app::QuitQuestion::follow(*s.state, &s.wifi, &context, [&changes] { ++changes; });
    ASSERT_EQ(ferrow::app::QuitQuestion::situation(*s.state, &s.wifi), Situation::active);
    s.state->setExtensionStatus(ExtensionStatus::notRunning());
    EXPECT_GE(changes, 1);
    EXPECT_EQ(ferrow::app::QuitQuestion::situation(*s.state, &s.wifi), Situation::unavailable);
}
