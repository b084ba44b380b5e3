/*
 * Builds a StatusMenuModel over controllable inputs and checks its items: titles, enabled and
 * check states, shortcuts, and which choices are passed on through the triggered signal. Changes
 * of the observed inputs are gathered and applied in one refresh when the clock next moves, so
 * tests set the inputs, call settle() and then read item(). The direct calls updateQuitMenuItem()
 * and setUpdateAvailable(), and a switch of language, show at once without settling. Checks of
 * titleKey do not depend on the language, checks of title do.
 */
#include "app/core/shell/StatusMenuModel.h"

#include <gtest/gtest.h>

#include "app/core/settings/ExpertModeManager.h"
#include "support/AppStateHarness.h"
#include "support/GermanTexts.h"

using ferrow::app::BlocklistDownloadStatus;
using ferrow::app::ExtensionStatus;
using ferrow::app::StatusMenuItem;
using Id = StatusMenuItem::Id;
using namespace std::chrono_literals;

namespace {

// The menu of a product set up (unless `setupCompleted` is false).
struct MenuHarness : ferrow::test::AppStateHarness {
    // The set-up flag is stored before make() and finishInitialisation(), so the state under test
    // starts with it in place. The nullptr at the end of the inputs stands where a localizer can
    // be given; without one the titles are the English texts.
    explicit MenuHarness(bool setupCompleted = true) {
        if (setupCompleted) prefs.preferences->setBool(QStringLiteral("hasCompletedSetup"), true);
        make();
        finishInitialisation();
        expert = std::make_unique<ferrow::app::ExpertModeManager>(*prefs.preferences);
        menu = std::make_unique<ferrow::app::StatusMenuModel>(
            ferrow::app::StatusMenuModel::Inputs{blocklist, *state, *expert, lock, updates, clock, nullptr});
    }
    ferrow::test::FakeParentalLockManager lock;
    ferrow::test::FakeBlocklistUpdateService updates{journal};
    std::unique_ptr<ferrow::app::ExpertModeManager> expert;
    // Declared last so that it is destroyed first, while the lock, the updates and the expert
    // manager it was given still exist.
    std::unique_ptr<ferrow::app::StatusMenuModel> menu;
};

// A row gives the inputs first and the expected items after them. statusTitle and statusEnabled
// are compared only for a visible status item, so rows that hide it carry an empty title.
// setupCompleted comes last with a default, so a row names it only to describe the time before the
// set-up.
struct MenuCase {
    const char* name;
    ExtensionStatus::Kind extension;
    bool filtering;
    bool lockEnabled;
    bool locked;
    BlocklistDownloadStatus download;
    // The protection switch.
    const char* protectionKey;
    bool protectionEnabled;
    bool protectionChecked;
    // The blocklist status.
    bool statusVisible;
    const char* statusTitle;  // when visible
    bool statusEnabled;
    bool setupCompleted = true;
};

}  // namespace

class StatusMenuModelTest : public testing::TestWithParam<MenuCase> {};

// Each row gets its own harness, so no state passes from one row to the next. The inputs are set
// together and settled once, so the expected values describe their combination.
TEST_P(StatusMenuModelTest, ItemsFollowTheState) {
    const MenuCase& c = GetParam();
    MenuHarness h(c.setupCompleted);
    h.state->setExtensionStatus(c.extension);
    h.blocklist.set(c.filtering);
    h.lock.set(c.lockEnabled, c.locked);
    h.updates.set(c.download);
    h.settle();
    const StatusMenuItem& protection = h.menu->item(Id::protection);
    EXPECT_EQ(protection.titleKey, c.protectionKey);
    EXPECT_EQ(protection.enabled, c.protectionEnabled);
    EXPECT_EQ(protection.checked, c.protectionChecked);
    EXPECT_EQ(protection.accessibilityHelp, "Toggles DNS filtering protection on or off");
    const StatusMenuItem& status = h.menu->item(Id::blocklistStatus);
    EXPECT_EQ(status.visible, c.statusVisible);
    if (c.statusVisible) {
        EXPECT_EQ(status.title, QString::fromUtf8(c.statusTitle));
        EXPECT_EQ(status.enabled, c.statusEnabled);
    }
}

using EK = ExtensionStatus::Kind;
const BlocklistDownloadStatus kReady = BlocklistDownloadStatus::ready();
// The rows pin which condition wins. A closed lock comes before the missing set-up, and the
// missing set-up before notInstalled, pendingApproval and error. The status item shows while the
// extension runs with filtering on and the download is not ready, and it can be chosen only after
// a failed download. The percentage is cut, not rounded: 0.427 gives 42%, and 0 drops the number.
// The row names become part of the test names, so GoogleTest needs them unique and without spaces
// or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusMenuModelTest,
    testing::Values(
        MenuCase{"pendingApproval", EK::pendingApproval, true, false, false, BlocklistDownloadStatus::downloading(0.5),
                 "menu.protectionUnavailable", false, false, false, "", false},
        MenuCase{"enabled", EK::running, true, false, false, kReady, "menu.protectionEnabled", true, true, false, "",
                 false},
        MenuCase{"paused", EK::installed, false, false, false, BlocklistDownloadStatus::failed("network", "x"),
                 "menu.protectionPaused", true, false, false, "", false},
        MenuCase{"lockedKeepsCheckMark", EK::running, true, true, true, kReady, "menu.protectionLocked", false, true,
                 false, "", false},
        MenuCase{"enabledButUnlocked", EK::running, true, true, false, kReady, "menu.protectionEnabled", true, true,
                 false, "", false},
        MenuCase{"percentTruncated", EK::running, true, false, false, BlocklistDownloadStatus::downloading(0.427),
                 "menu.protectionEnabled", true, true, true, "Downloading Blocklist\u2026 42%", false},
        MenuCase{"zeroProgressPlainText", EK::running, true, false, false, BlocklistDownloadStatus::downloading(0),
                 "menu.protectionEnabled", true, true, true, "Downloading Blocklist\u2026", false},
        MenuCase{"failedRetries", EK::running, true, false, false, BlocklistDownloadStatus::failed("http", "500"),
                 "menu.protectionEnabled", true, true, true, "Blocklist Download Failed \u2013 Retry", true},
        MenuCase{"waitingForNetwork", EK::running, true, false, false, BlocklistDownloadStatus::waitingForNetwork(),
                 "menu.protectionEnabled", true, true, true, "Waiting for Network\u2026", false},
        // Not installed: a failure once set up, the set-up before.
        MenuCase{"notInstalled", EK::notInstalled, true, false, false, kReady, "menu.protectionUnavailable", false,
                 false, false, "", false},
        MenuCase{"notInstalledBeforeTheSetUp", EK::notInstalled, true, false, false, kReady, "menu.setUpProtection",
                 true, false, false, "", false, false},
        MenuCase{"lockedBeforeTheSetUp", EK::notInstalled, true, true, true, kReady, "menu.protectionLocked", false,
                 false, false, "", false, false},
        // The set-up's activation waiting for the administrator, or its
        // prompt dismissed: still the set-up, not a failure.
        MenuCase{"pendingApprovalBeforeTheSetUp", EK::pendingApproval, true, false, false, kReady,
                 "menu.setUpProtection", true, false, false, "", false, false},
        MenuCase{"errorBeforeTheSetUp", EK::error, true, false, false, kReady, "menu.setUpProtection", true, false,
                 false, "", false, false}),
    [](const testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

// Only the failed download's item can be chosen; the quit item follows
// always-on at once.
TEST(StatusMenuModelTest, RetryAndQuitItems) {
    MenuHarness h;
    h.state->setExtensionStatus(EK::running);
    h.blocklist.set(true);
    std::vector<Id> chosen;
    QObject::connect(h.menu.get(), &ferrow::app::StatusMenuModel::triggered, [&](Id id) { chosen.push_back(id); });
    h.updates.set(BlocklistDownloadStatus::downloading(0.1));
    h.settle();
    // This first trigger comes during a download, when the item is visible but off, and must emit
    // nothing; the second comes after the failure and is the one choice recorded.
    h.menu->trigger(Id::blocklistStatus);
    h.updates.set(BlocklistDownloadStatus::failed("http", "500"));
    h.settle();
    h.menu->trigger(Id::blocklistStatus);
    EXPECT_EQ(chosen, std::vector<Id>{Id::blocklistStatus});

    EXPECT_EQ(h.menu->item(Id::quit).shortcut, "Ctrl+Q");
    // No settle() follows, because the call changes the item before it returns. The refused item
    // loses its action and its shortcut along with the enabled flag, and the trigger below adds
    // nothing to the one choice already recorded.
    h.menu->updateQuitMenuItem(true);
    const StatusMenuItem& quit = h.menu->item(Id::quit);
    EXPECT_EQ(quit.titleKey, "menu.quitDisabledAlwaysOn");
    EXPECT_FALSE(quit.enabled);
    EXPECT_FALSE(quit.hasAction);
    EXPECT_TRUE(quit.shortcut.isEmpty());
    h.menu->trigger(Id::quit);
    EXPECT_EQ(chosen.size(), 1u);
    h.menu->updateQuitMenuItem(false);
    EXPECT_EQ(h.menu->item(Id::quit).shortcut, "Ctrl+Q");
    EXPECT_TRUE(h.menu->item(Id::quit).enabled);

    h.menu->setUpdateAvailable(true);
    EXPECT_EQ(h.menu->item(Id::update).titleKey, "menu.downloadAndInstall");
    h.menu->setUpdateAvailable(false);
    EXPECT_EQ(h.menu->item(Id::update).titleKey, "menu.checkForUpdates");
}

// Quit is refused while the parental lock is on (before always-on mode):
// the item is off and says why, and comes back when the lock opens.
TEST(StatusMenuModelTest, QuitItemSaysWhyItIsOff) {
    struct Case {
        bool lockEnabled, locked, alwaysOn;
        const char* key;
        bool enabled;
    };
    // The lock needs both flags: enabled but open still offers quitting. When the lock and
    // always-on mode hold together, the lock's reason is shown, and always-on mode takes over the
    // title once the lock opens: the row {true, true, true} goes from menu.quitLockedParental to
    // menu.quitDisabledAlwaysOn.
    for (const Case& c : {Case{false, false, false, "menu.quitFerrow", true},
                          Case{true, false, false, "menu.quitFerrow", true},
                          Case{true, true, false, "menu.quitLockedParental", false},
                          Case{true, true, true, "menu.quitLockedParental", false},
                          Case{false, false, true, "menu.quitDisabledAlwaysOn", false}}) {
        SCOPED_TRACE(testing::Message() << c.lockEnabled << c.locked << c.alwaysOn);
        MenuHarness h;
        std::vector<Id> chosen;
        QObject::connect(h.menu.get(), &ferrow::app::StatusMenuModel::triggered, [&](Id id) { chosen.push_back(id); });
        // Always-on mode is set once, before the lock, so the model has to remember it through the
        // refreshes that the lock's changes bring.
        h.menu->updateQuitMenuItem(c.alwaysOn);
        h.lock.set(c.lockEnabled, c.locked);
        h.settle();
        const StatusMenuItem& quit = h.menu->item(Id::quit);
        EXPECT_EQ(quit.titleKey, c.key);
        EXPECT_EQ(quit.title, ferrow::app::StatusMenuModel::englishText(c.key));
        EXPECT_EQ(quit.enabled, c.enabled);
        EXPECT_EQ(quit.shortcut.isEmpty(), !c.enabled);
        h.menu->trigger(Id::quit);
        EXPECT_EQ(chosen.size(), c.enabled ? 1u : 0u);
        // The lock opened: quitting is offered again unless always-on mode holds it.
        h.lock.set(c.lockEnabled, false);
        h.settle();
        EXPECT_EQ(h.menu->item(Id::quit).titleKey, c.alwaysOn ? "menu.quitDisabledAlwaysOn" : "menu.quitFerrow");
    }
}

// A burst of changes of several inputs brings one refresh.
TEST(StatusMenuModelTest, OneRefreshPerBurst) {
    MenuHarness h;
    QObject account;
    int refreshes = 0;
    QObject::connect(h.menu.get(), &ferrow::app::StatusMenuModel::refreshed, [&] { ++refreshes; });
    h.state->setExtensionStatus(EK::running);
    h.blocklist.set(true);
    h.lock.set(true, true);
    h.updates.set(BlocklistDownloadStatus::downloading(0.2));
    h.expert->setEnabled(true);
    // Five inputs have changed by now, yet item() still gives the content of the last refresh: it
    // does not compute on demand.
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(h.menu->item(Id::protection).titleKey, "menu.protectionUnavailable");
    // A zero step is enough to run the waiting refresh. It uses the final values of the inputs, so
    // the title goes straight from unavailable to locked. The further second shows that no second
    // refresh was left waiting.
    h.clock.advance(0ms);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(h.menu->item(Id::protection).titleKey, "menu.protectionLocked");
    EXPECT_TRUE(h.menu->item(Id::expertMode).checked);
    h.clock.advance(1s);
    EXPECT_EQ(refreshes, 1);
}

// Paused, the protection item is the action that resumes: no empty check
// box beside a title that reads as its opposite. A check box stands only
// beside a title that is true when checked.
TEST(StatusMenuModelTest, OnlyACheckedTitleCarriesACheckBox) {
    // In each row checkable equals checked: the box appears only together with its mark. The
    // locked title follows the same rule, with a box while filtering is on and none while it is
    // off.
    struct Case {
        EK extension;
        bool filtering;
        bool locked;
        const char* title;
        bool checkable;
        bool checked;
        const char* label;
    };
    const Case cases[] = {
        {EK::running, true, false, "Protection Enabled", true, true, "Protection is enabled. Click to pause."},
        {EK::running, false, false, "Resume Protection", false, false, "Protection is paused. Click to resume."},
        {EK::pendingApproval, true, false, "Protection Unavailable", false, false,
         "Protection unavailable. Open Ferrow to set up."},
        {EK::running, true, true, "Protection Locked", true, true, "Protection toggle is locked by parental controls."},
        {EK::running, false, true, "Protection Locked", false, false,
         "Protection toggle is locked by parental controls."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        MenuHarness h;
        h.state->setExtensionStatus(c.extension);
        h.blocklist.set(c.filtering);
        h.lock.set(c.locked, c.locked);
        h.settle();
        const StatusMenuItem& protection = h.menu->item(Id::protection);
        EXPECT_EQ(protection.title, c.title);
        EXPECT_EQ(protection.checkable, c.checkable);
        EXPECT_EQ(protection.checked, c.checked);
        EXPECT_EQ(protection.accessibilityLabel, c.label);
    }
}

// A switch of the in-app language retitles every item at once (the
// download's percentage too), not at the next change of the state.
TEST(StatusMenuModelTest, ALanguageSwitchRetitlesEveryItem) {
    // Declared before the harness, so the localizer outlives the menu that is given a pointer to
    // it. The texts are keyed by their English source; in the printf pattern %d%% the doubled sign
    // prints one percent sign, so 42 gives 42% in English and 42 % in German.
    ferrow::test::GermanTexts german({{"Protection Enabled", "Schutz aktiviert"},
                                      {"Open Ferrow", "Ferrow öffnen"},
                                      {"Expert Mode", "Expertenmodus"},
                                      {"Check for Updates…", "Nach Updates suchen …"},
                                      {"Quit Ferrow", "Ferrow beenden"},
                                      {"Downloading Blocklist… %d%%", "Sperrliste wird geladen … %d %%"},
                                      {"Protection is enabled. Click to pause.", "Schutz ist an. Klicken zum Pausieren."}});
    ASSERT_EQ(german.error(), "");
    german.localizer().setLanguage("en");
    MenuHarness h;
    // The assignment below would build the new model before deleting the old one; the reset keeps
    // two models from standing on the same inputs for a moment.
    h.menu.reset();
    h.menu = std::make_unique<ferrow::app::StatusMenuModel>(ferrow::app::StatusMenuModel::Inputs{
        h.blocklist, *h.state, *h.expert, h.lock, h.updates, h.clock, &german.localizer()});
    h.state->setExtensionStatus(EK::running);
    h.blocklist.set(true);
    h.updates.set(BlocklistDownloadStatus::downloading(0.42));
    h.settle();
    EXPECT_EQ(h.menu->item(Id::openFerrow).title, "Open Ferrow");
    // Counting starts after settle(), so the refresh for the inputs above is not in it and the 1
    // expected below comes from the language switch.
    int changes = 0;
    QObject::connect(h.menu.get(), &ferrow::app::StatusMenuModel::itemsChanged, [&] { ++changes; });

    german.localizer().setLanguage("de");
    // The clock has not moved since the switch: the items are retitled by the time setLanguage()
    // returns, with one signal for the whole menu.
    EXPECT_EQ(changes, 1);
    QStringList titles;
    for (const StatusMenuItem& item : h.menu->items()) titles << item.title;
    EXPECT_EQ(titles, (QStringList{"Sperrliste wird geladen … 42 %", "Schutz aktiviert", "Ferrow öffnen",
                                   "Expertenmodus", "Nach Updates suchen …", "Ferrow beenden"}));
    EXPECT_EQ(h.menu->item(Id::protection).accessibilityLabel, "Schutz ist an. Klicken zum Pausieren.");

    german.localizer().setLanguage("en");
    EXPECT_EQ(h.menu->item(Id::quit).title, "Quit Ferrow");
    EXPECT_EQ(changes, 2);
}
