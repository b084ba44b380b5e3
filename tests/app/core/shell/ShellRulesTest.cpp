/*
 * Pins down the small rules and models behind the application's windows: sidebar choice and
 * navigation, initials, the connection banner, button and field looks, the About page,
 * acknowledgements, saved window frames and the protection flag. Pure rules are run over tables of
 * inputs and expected results, while models are driven step by step with their signals or flags
 * checked between the steps. Where time matters, a manual clock and a replaceable "now" stand in
 * for the real ones, so no test waits. Each test builds its own objects and shares no state with
 * the others.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <optional>

#include "app/core/account/AccountInitials.h"
#include "app/core/account/ConnectionStateModel.h"
#include "app/core/foundation/ButtonStyleRules.h"
#include "app/core/foundation/FieldStyleRules.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/protection/ContentSelectionRules.h"
#include "app/core/protection/ProtectionStatusBarModel.h"
#include "app/core/settings/AboutModel.h"
#include "app/core/settings/AcknowledgementList.h"
#include "app/core/shell/SavedWindowFrame.h"
#include "app/core/shell/ShellModel.h"
#include "app/core/shell/SidebarDestination.h"
#include "app/core/shell/SubNavigationManager.h"
#include "support/AppFakes.h"

using namespace ferrow::app;
using namespace std::chrono_literals;
using D = SidebarDestination;

namespace {
// Lists are compared as raw strings, in order, so a failure prints readable names instead of enum
// numbers.
QStringList names(const QList<D::Value>& values) {
    QStringList list;
    for (D::Value value : values) list << D::rawValue(value);
    return list;
}
PaletteColor color(const char* role, double opacity = 1.0) { return {QString::fromLatin1(role), opacity}; }
}  // namespace

TEST(SidebarDestinationTest, RawValuesTitlesAndSymbols) {
    // Fixes both the spelling and the order of the raw values. Stored selections are read back
    // through these strings, so a renamed value would no longer match what was stored.
    EXPECT_EQ(names(D::allCases()), (QStringList{"basic", "blocklists", "statistics", "logs", "account", "settings",
                                                 "about", "developer"}));
    // Each raw value must lead back to its own destination, which also rules out two destinations
    // sharing one string.
    for (D::Value value : D::allCases()) EXPECT_EQ(D::fromRawValue(D::rawValue(value)), value);
    EXPECT_EQ(D::fromRawValue("Basic"), std::nullopt);  // case-sensitive
    EXPECT_EQ(D::fromRawValue(""), std::nullopt);
    EXPECT_EQ(D::title(D::statistics), "Activity");
    EXPECT_EQ(D::title(D::blocklists), "Categories");
    EXPECT_EQ(D::title(D::developer), "Developer");
    EXPECT_EQ(D::shortTitle(D::developer), "Dev");
    for (D::Value value : D::allCases()) {
        // Developer is the one destination whose short title differs from its title: "Dev" against
        // "Developer".
        if (value != D::developer) {
            EXPECT_EQ(D::shortTitle(value), D::title(value));
        }
        // The flag picks the filled variant, whose name is the plain symbol's name plus ".fill".
        EXPECT_EQ(D::symbolName(value, true), D::symbolName(value, false) + ".fill");
    }
    EXPECT_EQ(D::symbolName(D::statistics, false), "binoculars");
    EXPECT_EQ(D::pageFile(D::basic), "HomePage.qml");
    EXPECT_EQ(D::pageFile(D::blocklists), "BlocklistsPage.qml");
}

// A stored string that names no destination, and one that needs expert mode while that mode is
// off, both show basic. So "logs" shows logs for an expert and basic otherwise, while "LOGS" shows
// basic even for an expert because the match is case-sensitive.
TEST(SidebarDestinationTest, SelectionFallsBackToBasic) {
    struct Case {
        const char* stored;
        bool expert;
        D::Value shown;
    };
    // Account is shown although no sidebar list contains it, and developer is shown without expert
    // mode: the rule is given no developer flag, so it cannot filter on one.
    for (const Case& c : {Case{"basic", false, D::basic}, Case{"nonsense", true, D::basic}, Case{"", true, D::basic},
                          Case{"LOGS", true, D::basic}, Case{"logs", true, D::logs}, Case{"logs", false, D::basic},
                          Case{"statistics", false, D::basic}, Case{"account", false, D::account},
                          Case{"developer", false, D::developer}, Case{"about", true, D::about}}) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(D::shownSelection(c.stored, c.expert), c.shown);
    }
}

// The two modes work independently: expert mode inserts blocklists, statistics and logs after
// basic, and developer mode appends developer as the last row. Account appears in none of the four
// lists.
TEST(SidebarDestinationTest, SidebarListsForExpertAndDeveloperMode) {
    struct Case {
        bool expert, developer;
        QStringList rows;
    };
    for (const Case& c : {Case{false, false, {"basic", "settings", "about"}},
                          Case{false, true, {"basic", "settings", "about", "developer"}},
                          Case{true, false, {"basic", "blocklists", "statistics", "logs", "settings", "about"}},
                          Case{true, true, {"basic", "blocklists", "statistics", "logs", "settings", "about",
                                            "developer"}}}) {
        SCOPED_TRACE(testing::Message() << c.expert << c.developer);
        EXPECT_EQ(names(D::sidebarItems(c.expert, c.developer)), c.rows);
    }
    // The fixed lists equal the sidebar without developer mode: mainItems is the expert's six
    // rows, basicItems the three rows of everyone else.
    EXPECT_EQ(names(D::mainItems()), (QStringList{"basic", "blocklists", "statistics", "logs", "settings", "about"}));
    EXPECT_EQ(names(D::basicItems()), (QStringList{"basic", "settings", "about"}));
}

TEST(SidebarDestinationTest, TotalDomainCountSumsEstimates) {
    EXPECT_EQ(D::totalDomainCount({}), 0);
    const auto& all = ferrow::shared::BlocklistCategory::allCases();
    // Stops the test here if there are fewer than two categories, since the next line indexes the
    // first two.
    ASSERT_GE(all.size(), 2u);
    // The expected sum is built from the categories' own estimates, so the test holds when an
    // estimate changes.
    EXPECT_EQ(D::totalDomainCount({all[0], all[1]}), all[0].estimatedDomainCount() + all[1].estimatedDomainCount());
}

// Losing the signed-in state, to signedOut or to unknown, moves to account at once, but settings
// and about stay where they are. Becoming signed in moves only away from account, to basic after
// 250 ms. Going from unknown to signedOut is no sign-out, so basic stays selected.
TEST(ContentSelectionRulesTest, MovesAfterSignInSignOutAndExpertModeOff) {
    using K = AuthState::Kind;
    using Move = ContentSelectionRules::Move;
    struct Case {
        K from, to;
        D::Value selection;
        // Destination and delay; without a value the selection stays as it is.
        std::optional<Move> move;
    };
    const Case cases[] = {
        {K::signedIn, K::signedOut, D::basic, Move{D::account, 0ms}},
        {K::signedIn, K::unknown, D::logs, Move{D::account, 0ms}},
        {K::signedIn, K::signedOut, D::settings, std::nullopt},
        {K::signedIn, K::signedOut, D::about, std::nullopt},
        {K::signedOut, K::signedIn, D::account, Move{D::basic, 250ms}},
        {K::unknown, K::signedIn, D::account, Move{D::basic, 250ms}},
        {K::signedOut, K::signedIn, D::settings, std::nullopt},
        {K::unknown, K::signedOut, D::basic, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.from) << "->" << int(c.to) << " on " << int(c.selection));
        EXPECT_EQ(ContentSelectionRules::afterAuthChange(c.from, c.to, c.selection), c.move);
    }
    // The arguments are the old mode, the new mode and the selection. Logs is no longer listed
    // once expert mode is off, so the selection moves to basic after 200 ms; settings is in both
    // lists and stays.
    EXPECT_EQ(ContentSelectionRules::afterExpertModeChange(true, false, D::logs), (Move{D::basic, 200ms}));
    EXPECT_EQ(ContentSelectionRules::afterExpertModeChange(true, false, D::settings), std::nullopt);
    EXPECT_EQ(ContentSelectionRules::afterExpertModeChange(false, true, D::logs), std::nullopt);
}

TEST(SubNavigationManagerTest, NotifyRules) {
    SubNavigationManager manager;
    // Never cleared, so every count below is the running total since the start.
    QSignalSpy spy(&manager, &SubNavigationManager::navigationPathChanged);
    manager.pop();  // empty: stays empty, still notifies
    EXPECT_EQ(manager.depth(), 0);
    EXPECT_EQ(spy.count(), 1);
    manager.push(QStringLiteral("devices"));
    manager.push(QStringLiteral("devices"));  // the same again: a second entry
    EXPECT_EQ(manager.depth(), 2);
    EXPECT_EQ(spy.count(), 3);
    // Two equal entries were pushed, so one is left and "devices" is still current. This is the
    // fourth notification.
    manager.pop();
    EXPECT_EQ(manager.current().toString(), "devices");
    // The path already holds exactly this one entry. Only the setter compares the old path with
    // the new one; pop and popToRoot notify even when nothing changes.
    manager.setNavigationPath(QVariantList{QStringLiteral("devices")});  // equal: silent
    EXPECT_EQ(spy.count(), 4);
    manager.setNavigationPath(QVariantList{QStringLiteral("devices"), QStringLiteral("passkeys")});
    EXPECT_EQ(spy.count(), 5);
    manager.popToRoot();
    EXPECT_EQ(manager.depth(), 0);
    // At the root there is no current entry, which shows as an invalid QVariant.
    EXPECT_FALSE(manager.current().isValid());
    manager.popToRoot();  // already at the root: notifies
    // Five up to the last setter call, then one for each of the two popToRoot calls.
    EXPECT_EQ(spy.count(), 7);
}

// The expected values fit taking the part before "@", splitting it at dots and using the first
// letter of the first two pieces, in upper case. Empty pieces count as pieces: ".a.b" gives "",
// "a", "b", and the first two yield just "A". With no letter at all the result is "?". An address
// without "@" is used whole.
TEST(AccountInitialsTest, FromTheLocalPart) {
    struct Case {
        const char* email;
        const char* initials;
    };
    for (const Case& c : {Case{"@x", "?"}, Case{".a.b@example.com", "A"}, Case{"jane.doe@example.com", "JD"},
                          Case{"jane@example.com", "J"}, Case{"jane.doe", "JD"}, Case{"", "?"},
                          Case{"a.b.c@x", "AB"}, Case{"a.@x", "A"}}) {
        SCOPED_TRACE(c.email);
        EXPECT_EQ(AccountInitials::of(QString::fromUtf8(c.email)), QString::fromUtf8(c.initials));
    }
}

// The limits belong to the lower step: 60 s is still "Just now" and 3600 s is still "60m", while
// one second more gives "1m" and "1h 0m". Rests are cut off, not rounded: 7322 s is two hours and
// 122 s, hence "2h 2m". A negative duration, as after a clock set back, reads "Just now".
TEST(ConnectionStateModelTest, FormatDuration) {
    struct Case {
        qint64 seconds;
        const char* text;
    };
    for (const Case& c : {Case{30, "Just now"}, Case{60, "Just now"}, Case{61, "1m"}, Case{3600, "60m"},
                          Case{3601, "1h 0m"}, Case{7322, "2h 2m"}, Case{-5, "Just now"}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(ConnectionStateModel::formatDuration(c.seconds, nullptr), c.text);
    }
}

// The banner names what is wrong: a locked keyring is no connectivity trouble.
TEST(ConnectionStateModelTest, TitlesAndExplanationsNameTheTrouble) {
    ManualClock clock;
    // A fixed instant, also returned as the current time, so the outcome does not depend on when
    // the test runs.
    const QDateTime since = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    ConnectionStateModel model({clock, nullptr, [&] { return since; }});
    using Reason = BackendConnectionState::DegradedReason;
    struct Case {
        BackendConnectionState state;
        const char* title;
        const char* explanation;
        // The popover header's dot, as the status bar marks it.
        bool indicator;
        const char* tooltip;
    };
    const std::vector<Case> cases = {
        {BackendConnectionState::online(), "", "", false, ""},
        {BackendConnectionState::offline(since), "Offline mode", "Using cached data - reconnecting in background",
         true, "No connection - using cached data"},
        {BackendConnectionState::degraded(Reason::networkError, since), "Limited connectivity",
         "Unable to reach server - filtering continues with cached data", true,
         "Unable to reach server - using cached data"},
        {BackendConnectionState::degraded(Reason::sessionRestoreFailed, since), "Limited connectivity",
         "Session restore pending - filtering continues with cached data", true,
         "Session restore pending - using cached data"},
        // Filtering does not depend on the keyring: the banner says what
        // waits, and no dot stands for it where the status bar has none.
        {BackendConnectionState::degraded(Reason::keychainUnavailable, since), "Keyring locked",
         "Your account waits until the keyring is unlocked — protection does not depend on it.", false,
         "Waiting for keyring access - using cached data"},
    };
    // One model goes through all the rows, so its texts must follow each new state and not linger
    // from the row before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        model.setState(c.state);
        EXPECT_EQ(model.title(), c.title);
        EXPECT_EQ(model.explanation(), c.explanation);
        EXPECT_EQ(model.showsIndicator(), c.indicator);
        EXPECT_EQ(model.tooltip(), c.tooltip);
        // The status bar model is fed the same state on its own. Its dot has to agree with the
        // banner's indicator, so a change to the rule in one model alone fails here.
        ProtectionStatusBarModel bar{ProtectionStatusBarModel::Sources{}};
        bar.setBackendConnection(c.state);
        EXPECT_EQ(bar.showsConnectionDot(), c.indicator);
    }
}

TEST(ConnectionStateModelTest, ElapsedTimeRedrawsEveryThirtySecondsWhileABannerIsShown) {
    ManualClock clock;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // The closure reads the variable by reference, so moving `now` below changes what the model
    // sees as the current time.
    ConnectionStateModel model({clock, nullptr, [&] { return now; }});
    QSignalSpy redraws(&model, &ConnectionStateModel::elapsedTextChanged);

    BackendConnectionState offline = BackendConnectionState::offline(now);
    model.setState(offline);
    EXPECT_TRUE(model.isShown());
    EXPECT_EQ(model.elapsedText(), "Just now");
    // Forgets the signals sent by setState, so that the counts below hold only the periodic
    // redraws.
    redraws.clear();

    model.bannerShown();
    for (int i = 1; i <= 4; ++i) {
        // Two times are in play: `now` feeds the text and the manual clock fires the timer. `now`
        // moves first, so that a redraw already finds the new time.
        now = now.addSecs(30);
        clock.advance(30s);
        EXPECT_EQ(redraws.count(), i);
    }
    // Four steps of 30 s make 120 s, which reads as two full minutes.
    EXPECT_EQ(model.elapsedText(), "2m");
    model.bannerHidden();
    now = now.addSecs(60);
    // Long enough for two more redraws; the count stays at four because hiding the banner has
    // stopped the timer.
    clock.advance(60s);
    EXPECT_EQ(redraws.count(), 4);
    EXPECT_FALSE(model.isRefreshing());

    // Back online: nothing shown, nothing refreshed.
    model.bannerShown();
    // The banner was reported as shown and not hidden again, so it is the change of state alone
    // that must end the refreshing.
    model.setState(BackendConnectionState::online());
    EXPECT_FALSE(model.isShown());
    EXPECT_FALSE(model.isRefreshing());
}

// A state's values stand in the order enabled, pressed, hovered. Disabled wins over pressed, and
// pressed over hovered: {true, true, true} gives the pressed colour, {false, true, true} the
// disabled one.
TEST(ButtonStyleRulesTest, FillPrecedenceAndLooks) {
    using S = ButtonStyleRules::Style;
    using St = ButtonStyleRules::State;
    struct Case {
        S style;
        St state;
        PaletteColor fill;
        double opacity;
    };
    // The whole button's opacity stays 1.0 in every row, disabled ones included; a paler look
    // comes from the opacity inside the fill colour.
    const Case cases[] = {
        {S::primary, {true, false, false}, color("ferrowSage"), 1.0},
        {S::primary, {true, false, true}, color("ferrowSageHover"), 1.0},
        {S::primary, {true, true, true}, color("ferrowSagePressed"), 1.0},
        {S::primary, {false, true, true}, color("textSecondary", 0.12), 1.0},
        {S::destructive, {true, false, false}, color("ferrowDestructive"), 1.0},
        {S::destructive, {true, false, true}, color("ferrowDestructiveHover"), 1.0},
        {S::destructive, {true, true, true}, color("ferrowDestructivePressed"), 1.0},
        {S::destructive, {false, false, false}, color("textSecondary", 0.12), 1.0},
        {S::secondary, {true, false, false}, PaletteColor::clear(), 1.0},
        {S::secondary, {true, false, true}, color("ferrowNavy", 0.05), 1.0},
        {S::secondary, {true, true, true}, color("ferrowNavy", 0.1), 1.0},
        {S::secondary, {false, true, true}, PaletteColor::clear(), 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.style) << c.state.enabled << c.state.pressed << c.state.hovered);
        EXPECT_EQ(ButtonStyleRules::fill(c.style, c.state), c.fill);
        EXPECT_EQ(ButtonStyleRules::opacity(c.style, c.state), c.opacity);
    }
    // A default state counts as enabled, which is why this border is navy and the next one has the
    // disabled colour.
    EXPECT_EQ(ButtonStyleRules::border(S::secondary, {}), color("ferrowNavy"));
    EXPECT_EQ(ButtonStyleRules::border(S::secondary, {false, false, false}), color("ferrowDisabled"));
    // No value means that no border is drawn: an enabled primary button has none, and a text
    // button has none even when disabled.
    EXPECT_EQ(ButtonStyleRules::border(S::primary, {}), std::nullopt);
    EXPECT_EQ(ButtonStyleRules::border(S::text, {false, false, false}), std::nullopt);
    // Disabled filled buttons keep no colour of their own: grey outline, grey label.
    for (S filled : {S::primary, S::destructive}) {
        EXPECT_EQ(ButtonStyleRules::border(filled, {false, false, false}), color("textSecondary", 0.35));
        EXPECT_EQ(ButtonStyleRules::label(filled, {false, false, false}), color("textSecondary"));
        EXPECT_EQ(ButtonStyleRules::label(filled, {true, false, false}), color("textOnAccent"));
    }
    // A text button shows a press through its label, which drops to 0.7 opacity.
    EXPECT_EQ(ButtonStyleRules::label(S::text, {true, true, false}), color("ferrowSage", 0.7));
    EXPECT_EQ(ButtonStyleRules::label(S::text, {false, false, false}), color("ferrowDisabled"));
    // The underline needs both hovering and an enabled button; hovering over a disabled one shows
    // none.
    EXPECT_TRUE(ButtonStyleRules::underlined(S::text, {true, false, true}));
    EXPECT_FALSE(ButtonStyleRules::underlined(S::text, {false, false, true}));
    EXPECT_TRUE(ButtonStyleRules::fillsWidth(S::secondary));
    EXPECT_FALSE(ButtonStyleRules::fillsWidth(S::text));
}

TEST(FieldStyleRulesTest, FillBorderHaloAndRevealButton) {
    using F = FerrowFieldState;
    using B = FieldStyleRules::Border;
    struct Case {
        const char* name;
        F state;
        bool focused, hovered;
        PaletteColor fill;
        B border;
        std::optional<PaletteColor> halo;
    };
    // Focus beats hovering: with both, the border takes the focus colour and goes from 1 to 2. An
    // error keeps its own border under focus, but its halo changes to the focus colour. A disabled
    // field ignores hovering, and a successful one keeps its border colour while focused.
    const Case cases[] = {
        {"normal", F::normal(), false, false, color("controlBackground"), {color("ferrowIce"), 1}, std::nullopt},
        {"normal hovered", F::normal(), false, true, color("controlBackground"), {color("ferrowPowder"), 1},
         std::nullopt},
        {"normal focused+hovered", F::normal(), true, true, color("controlBackground"), {color("ferrowSage"), 2},
         color("ferrowSage", 0.2)},
        {"error", F::error("Bad"), false, false, color("ferrowError", 0.05), {color("ferrowError"), 2},
         color("ferrowError", 0.2)},
        {"error focused", F::error(), true, false, color("ferrowError", 0.05), {color("ferrowError"), 2},
         color("ferrowSage", 0.2)},
        {"success focused", F::success(), true, false, color("controlBackground"), {color("ferrowSuccess"), 2},
         color("ferrowSage", 0.2)},
        {"disabled", F::disabled(), false, true, color("textSecondary", 0.05), {color("ferrowDisabled", 0.5), 1},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FieldStyleRules::fill(c.state), c.fill);
        EXPECT_EQ(FieldStyleRules::border(c.state, c.focused, c.hovered), c.border);
        EXPECT_EQ(FieldStyleRules::halo(c.state, c.focused), c.halo);
    }
    // An error made with a string shows its message, even when that string is null; an error made
    // without one shows none. The two calls must therefore stay distinguishable.
    EXPECT_TRUE(FieldStyleRules::showsMessage(F::error(QString())));
    EXPECT_FALSE(FieldStyleRules::showsMessage(F::error()));
    // The button needs both a true flag and some text to reveal.
    EXPECT_TRUE(FieldStyleRules::revealButtonVisible(true, "x"));
    EXPECT_FALSE(FieldStyleRules::revealButtonVisible(true, ""));
    EXPECT_FALSE(FieldStyleRules::revealButtonVisible(false, "x"));
    EXPECT_NE(FieldStyleRules::revealSymbol(true), FieldStyleRules::revealSymbol(false));
    // Tested as single bits, because the hints are a set of flags and may contain others as well.
    // An ordinary field such as "name" sets none at all.
    EXPECT_TRUE(FieldStyleRules::inputMethodHints("password") & Qt::ImhHiddenText);
    EXPECT_TRUE(FieldStyleRules::inputMethodHints("emailAddress") & Qt::ImhEmailCharactersOnly);
    EXPECT_TRUE(FieldStyleRules::inputMethodHints("oneTimeCode") & Qt::ImhDigitsOnly);
    EXPECT_EQ(FieldStyleRules::inputMethodHints("name"), 0);
}

TEST(AboutModelTest, VersionFallbacksLinksAndUninstallGate) {
    std::vector<QUrl> opened;
    AboutModel::Inputs inputs;
    inputs.openUrl = [&](const QUrl& url) { opened.push_back(url); };
    inputs.websiteBase = QUrl("https://example.test");
    // With neither a version nor a build number the line falls back to 1.0 and 1.
    inputs.version = AppVersion(std::nullopt, std::nullopt);
    AboutModel about(inputs);
    EXPECT_EQ(about.versionLine(), "Version 1.0 (1)");
    about.openWebsite();
    about.openTerms();
    about.openPrivacy();
    // Stops the test before the indexing below if one of the three links was not opened.
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[1].toString(), "https://example.test/terms");
    EXPECT_EQ(opened[2].toString(), "https://example.test/privacy");

    inputs.version = AppVersion(QString("2.3"), QString("45"));
    // A second model is built for this, so `about` can go on to the uninstall checks.
    EXPECT_EQ(AboutModel(inputs).versionLine(), "Version 2.3 (45)");

    about.setSettingsLockClosed(true);
    EXPECT_FALSE(about.uninstallEnabled());
    EXPECT_EQ(about.uninstallOpacity(), 0.5);
    // The request is checked against the lock by the model itself, so a call that does not come
    // through the disabled button opens no sheet either.
    about.requestUninstall();
    EXPECT_FALSE(about.showingUninstallSheet());
    about.setSettingsLockClosed(false);
    about.requestUninstall();
    EXPECT_TRUE(about.showingUninstallSheet());
}

TEST(AcknowledgementListTest, LinkTextAndResource) {
    EXPECT_EQ(AcknowledgementList::linkText("https://example.org/a"), "example.org/a");
    EXPECT_EQ(AcknowledgementList::linkText("http://example.org/a"), "http://example.org/a");
    EXPECT_EQ(AcknowledgementList::linkText("ht tp://bad url"), std::nullopt);
    QString error;
    // Valid JSON, but an array where an object is expected: parsing yields nothing and fills in
    // the error text.
    EXPECT_FALSE(AcknowledgementList::parse("[]", error));
    EXPECT_FALSE(error.isEmpty());
    const auto list = AcknowledgementList::parse(
        R"({"entries":[{"name":"n","license":"MIT","description":"d","address":"https://x.org"}],"notice":"t"})",
        error);
    // Guards the dereferences below.
    ASSERT_TRUE(list);
    EXPECT_EQ(list->entries.size(), 1);
    EXPECT_EQ(list->notice, "t");
}

// A frame that lies on some screen keeps its place; one that lies on none is moved to the primary,
// and shrunk first if it is too large.
TEST(SavedWindowFrameTest, FramesOnNoScreenMoveOntoThePrimary) {
    const QRect primary(0, 0, 1440, 900);
    // Directly to the right of the primary: its first column is x = 1440.
    const QRect second(1440, 0, 1920, 1080);
    struct Case {
        const char* name;
        QRect saved;
        QRect placed;
    };
    // The frame at x = 1392 has 48 columns on the primary and the other 852 on the second screen,
    // so it stays. A frame off both screens is centred on the primary: (1440 - 900) / 2 = 270 and
    // (900 - 650) / 2 = 125. The 2000 by 1200 frame is cut to the primary's size and so starts at
    // its corner.
    const Case cases[] = {
        {"on the primary", QRect(100, 100, 900, 650), QRect(100, 100, 900, 650)},
        {"on the second screen", QRect(2000, 100, 900, 650), QRect(2000, 100, 900, 650)},
        {"mostly off but 48 visible", QRect(1392, 100, 900, 650), QRect(1392, 100, 900, 650)},
        {"on a screen that is gone", QRect(4000, 2000, 900, 650), QRect(270, 125, 900, 650)},
        {"larger than the primary", QRect(-5000, 0, 2000, 1200), QRect(0, 0, 1440, 900)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SavedWindowFrame::placed(c.saved, {primary, second}, primary), c.placed);
    }
    EXPECT_EQ(SavedWindowFrame::fromJson(SavedWindowFrame::toJson(QRect(1, 2, 3, 4))), QRect(1, 2, 3, 4));
    // A frame without width could not be seen, so it is rejected like a value that is not an
    // object.
    EXPECT_EQ(SavedWindowFrame::fromJson(QJsonObject{{"x", 1}, {"y", 2}, {"width", 0}, {"height", 4}}), std::nullopt);
    EXPECT_EQ(SavedWindowFrame::fromJson(QJsonValue("frame")), std::nullopt);
}

TEST(PopoverHeaderTest, ProtectionIsActiveWithTheExtensionInstalledOrRunningAndFilteringOn) {
    using K = ExtensionStatus::Kind;
    struct Case {
        K extension;
        bool filtering;
        bool active;
    };
    // Filtering is on in all rows but one, so the extension's state alone decides them; in the
    // remaining row, filtering switched off outweighs a running extension.
    for (const Case& c : {Case{K::installed, true, true}, Case{K::running, true, true},
                          Case{K::pendingApproval, true, false}, Case{K::running, false, false},
                          Case{K::unknown, true, false}, Case{K::notInstalled, true, false},
                          Case{K::error, true, false}}) {
        SCOPED_TRACE(testing::Message() << int(c.extension) << c.filtering);
        EXPECT_EQ(ShellModel::isProtectionActive(c.extension, c.filtering), c.active);
    }
}

TEST(AboutModelTest, FailedUninstallRaisesTheAlertWithTheServicesText) {
    // Declared before the model, so it is destroyed after it: the inputs carry only its address.
    ferrow::test::FakeUninstallService service;
    AboutModel::Inputs inputs;
    inputs.uninstall = &service;
    AboutModel about(inputs);
    EXPECT_EQ(about.selectedRetention(), 1);  // keepSettings
    service.setUninstalling(true);
    EXPECT_FALSE(about.uninstallEnabled());
    EXPECT_EQ(about.uninstallOpacity(), 1.0);  // disabled, not dimmed
    // Unlike requestUninstall, this goes on to the service even while the button is disabled, and
    // the service's refusal becomes the alert's text.
    about.performUninstall();
    EXPECT_TRUE(about.showingError());
    EXPECT_EQ(about.errorMessage(), "Uninstall is already in progress");
    // Cleared by hand, so that the check after the second attempt proves that success raises no
    // alert.
    about.setShowingError(false);
    service.setUninstalling(false);
    about.setSelectedRetention(2);
    about.performUninstall();  // succeeds: nothing more
    EXPECT_FALSE(about.showingError());
    // The refused attempt is recorded too, so there are two requests, and the last one carries the
    // retention chosen just before it.
    ASSERT_EQ(service.requests.size(), 2u);
    EXPECT_EQ(static_cast<int>(service.requests.back()), 2);
    // Puts the choice back to the initial 1, so a retention picked earlier does not carry over.
    about.reset();
    EXPECT_EQ(about.selectedRetention(), 1);
}
