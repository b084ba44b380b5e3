/*
 * Tests the developer tools through an AccountHarness wired to an in-process TestBackend, and the
 * label functions through plain static calls. The fixture tests share one pattern: start the
 * account service, put known keys in the preferences, build a DeveloperToolsModel over those
 * services, act on it, then read the effect back from the preferences, the secret store, the auth
 * state or the backend's request count. The label tests need no fixture and run tables of inputs
 * against expected texts and tones. Work that ends on another thread or after a network reply is
 * awaited by spinning until a condition holds.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <sstream>

#include "app/core/developer/DeveloperScreenModel.h"
#include "app/core/developer/DeveloperToolsModel.h"
#include "app/core/developer/StoredDeveloperModeManager.h"
#include "app/core/devices/PasskeySetupPromotionManager.h"
#include "core/account/AccountHarness.h"
#include "support/AppFakes.h"

using namespace ferrow::app;
using ferrow::test::AccountHarness;
using ferrow::test::runTask;
using ferrow::test::spinUntil;
using ferrow::test::TestBackend;

namespace {

const QString devEmail = QStringLiteral("dev@example.com");
const QString devPassword = QStringLiteral("correct horse battery");

using C = DeveloperDataCategory;

// The first test stores each of these as a plain bool, whatever the app keeps there, because it
// compares only which keys survive, not their values.
const QStringList appSettingsKeys = {"selectedLanguage",   "launchAtLogin",
                                     "expertModeEnabled",  "app.selectedTab",
                                     "extensionInstalled", "basicTile.partial.socialNetworksAll",
                                     "exceptions_note_shown"};
const QStringList blocklistKeys = {"blocklistSources", "lastBlocklistUpdate", "blocklistDomainCount",
                                   "blocklistUpdateProgress"};

// The members are declared in dependency order: the harness is built from the backend, so the
// backend comes first and, as members are destroyed in reverse, also outlives it.
struct DeveloperToolsTest : ::testing::Test {
    TestBackend backend;
    AccountHarness h{backend};

    void SetUp() override { backend.server->ensureUser(devEmail.toStdString(), devPassword.toStdString()); }

    // Starts the service, lets its restore finish and only then logs in, so the restore cannot run
    // into the new sign-in. The checks are EXPECT because gtest's ASSERT macros return without a
    // value and so do not compile in a function that returns a reference.
    AccountService& signedIn() {
        AccountService& service = h.start();
        EXPECT_TRUE(h.waitForRestore());
        runTask(service.login(devEmail, devPassword));
        return service;
    }

    // Takes the harness's session as it is at the time of the call, so the tests start the service
    // first. A null account is accepted for tests that touch preferences alone, and the lock is
    // optional.
    DeveloperToolsModel::Services services(AccountService* account, ParentalLockManager* lock = nullptr) {
        DeveloperToolsModel::Services s(*h.preferences);
        s.localizer = &h.localizer;
        s.account = account;
        s.session = h.session.get();
        s.lock = lock;
        return s;
    }

    // The keys in preferences.json on disk.
    QStringList storedKeys() {
        // Flushing first makes the file reflect what was just written in memory; without it the
        // list could lag behind. A file that cannot be opened gives an empty list, the same result
        // as a file without keys.
        h.preferences->flush();
        QFile file(QString::fromStdString((h.dir.path() / "state" / "preferences.json").string()));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object().keys();
    }
};

// Each case signs in anew, fills the preferences, clears one selection and compares the file with
// a snapshot taken before. Keys outside the selection are checked as strictly as those in it, so
// removing too much fails as well as removing too little.
TEST_F(DeveloperToolsTest, ClearingEachSelectionRemovesExactlyItsData) {
    struct Case {
        const char* name;
        QSet<C::Value> selection;
        QStringList gone;  // preference keys that go (all of them when "*")
        // Either of these two flags is enough to expect a sign-out; see signsOut below.
        bool tokensGone;
        bool cacheGone;
        QString button;
        QString message;
    };
    // The selection is a QSet, which has no order of its own, yet the message must name the
    // categories in a fixed one: Blocklist Metadata comes before Keyring although both were picked
    // together. Selecting allUserDefaults alone must also take the refresh token, and its message
    // names just "All Preferences".
    const std::vector<Case> cases = {
        {"app settings", {C::appSettings}, appSettingsKeys, false, false, "Clear", "This will clear: App Preferences"},
        {"blocklist cache", {C::blocklistCache}, blocklistKeys, false, false, "Clear",
         "This will clear: Blocklist Metadata"},
        {"tokens and blocklist cache", {C::blocklistCache, C::authTokens}, blocklistKeys, true, false,
         "Clear & Sign Out",
         "This will clear: Blocklist Metadata, Keyring (Refresh Tokens)\n\nYou will be signed out."},
        {"cached user", {C::cachedUser}, {"cachedUserAccount"}, false, true, "Clear & Sign Out",
         "This will clear: Cached User Account\n\nYou will be signed out."},
        {"everything", {C::allUserDefaults}, {"*"}, true, true, "Clear & Sign Out",
         "This will clear: All Preferences\n\nYou will be signed out."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountService& account = signedIn();
        // The last two keys belong to neither list, so they must survive every case except
        // "everything". The value true under developerModeEnabled is stored before the manager is
        // built, which is then expected to be enabled.
        const QStringList all = appSettingsKeys + blocklistKeys +
                                QStringList{"developerModeEnabled", "unrelated.key"};
        for (const QString& key : all) h.preferences->setBool(key, true);
        // Taken after the login, so it also holds what the sign-in itself stored, such as
        // cachedUserAccount. The two assertions that follow make sure there is something to
        // remove; otherwise a case could pass without clearing anything.
        const QStringList before = storedKeys();
        ASSERT_TRUE(before.contains("cachedUserAccount"));
        ASSERT_TRUE(h.item(AccountService::refreshTokenKey).isFound());
        // The harness lives through all the cases and its count keeps growing, so each case
        // compares against the value it started with.
        int ending = h.ending;

        // A manager in memory keeps its state whatever goes from the file.
        std::ostringstream lines;
        StoredDeveloperModeManager developer(*h.preferences, h.clock, {}, lines);
        ASSERT_TRUE(developer.isEnabled());

        DeveloperToolsModel tools(services(&account));
        EXPECT_FALSE(tools.canClear());
        for (C::Value category : c.selection) tools.setCategorySelected(C::rawValue(category), true);
        EXPECT_TRUE(tools.canClear());
        EXPECT_EQ(tools.clearButtonText(), c.button);
        EXPECT_EQ(tools.clearMessage(), c.message);
        ASSERT_TRUE(tools.clearSelectedData());

        // Built from the snapshot by leaving out the keys that should go, which keeps the
        // snapshot's order for the list comparison. For "blocklist cache" that is the snapshot
        // less four keys; for "*" the list stays empty, so the file must hold no key at all.
        QStringList expected;
        if (!c.gone.contains("*")) {
            for (const QString& key : before) {
                if (!c.gone.contains(key)) expected << key;
            }
        }
        EXPECT_EQ(storedKeys(), expected);
        // The secret store removes on its worker thread.
        if (c.tokensGone) {
            EXPECT_TRUE(ferrow::test::spinUntil([&] { return !h.item(AccountService::refreshTokenKey).isFound(); }));
        } else {
            EXPECT_TRUE(h.item(AccountService::refreshTokenKey).isFound());
        }
        // Holds in all five cases, whether or not the tokens were selected: no half-finished token
        // exchange may be left in the store.
        EXPECT_FALSE(h.item(AccountService::pendingRefreshTokenKey).isFound());
        const bool signsOut = c.tokensGone || c.cacheGone;
        EXPECT_EQ(account.authState().isSignedIn(), !signsOut);
        // In the "everything" case both flags are true, yet the session must end once, not once
        // per kind of data.
        EXPECT_EQ(h.ending, ending + (signsOut ? 1 : 0));
        // A successful clear also empties the selection, so the button is disabled again and a
        // second press cannot repeat the clear.
        EXPECT_TRUE(tools.selection().isEmpty());
        EXPECT_FALSE(tools.canClear());
        EXPECT_TRUE(developer.isEnabled());
        // Start the next case from a clean slate.
        h.service.reset();
        // The preferences outlive the loop body. A key left here would enter the next case's
        // snapshot, and a leftover cachedUserAccount could change how the next start restores the
        // user.
        for (const QString& key : h.preferences->keys()) h.preferences->remove(key);
    }
}

// No account is passed, since the resets and the status text work on the preferences alone. Each
// reset runs twice to show that it also succeeds when its keys are already gone.
TEST_F(DeveloperToolsTest, ResetsRemoveTheirKeysAndTheStatusReads) {
    h.start();
    DeveloperToolsModel tools(services(nullptr));
    EXPECT_EQ(tools.passkeyStatusText(), QStringLiteral("Dismissals: 0 \u2022 Completed: No"));
    // The status text is read from the preferences at each call: the same model gives "0, No"
    // before these two writes and "2, Yes" after them.
    h.preferences->setInteger(PasskeySetupPromotionManager::dismissCountKey, 2);
    h.preferences->setBool(PasskeySetupPromotionManager::setupCompletedKey, true);
    EXPECT_EQ(tools.passkeyStatusText(), QStringLiteral("Dismissals: 2 \u2022 Completed: Yes"));
    for (int round = 0; round < 2; ++round) {  // also when nothing is stored
        EXPECT_TRUE(tools.resetPasskeyPromotion());
        for (const char* key : {PasskeySetupPromotionManager::dismissCountKey,
                                PasskeySetupPromotionManager::lastDismissedAtKey,
                                PasskeySetupPromotionManager::setupCompletedKey}) {
            EXPECT_FALSE(h.preferences->contains(key)) << key;
        }
        EXPECT_EQ(tools.passkeyStatusText(), QStringLiteral("Dismissals: 0 \u2022 Completed: No"));
    }

    // The selected tab is the one key here that is not removed: the reset must overwrite
    // "developer" with "basic", while the two onboarding flags disappear.
    h.preferences->setString("app.selectedTab", "developer");
    h.preferences->setBool("onboarding.hasCompletedFeatureTour", true);
    h.preferences->setBool("onboarding.tipDismissed.statistics", true);
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(tools.resetOnboarding());
        EXPECT_FALSE(h.preferences->contains("onboarding.hasCompletedFeatureTour"));
        EXPECT_FALSE(h.preferences->contains("onboarding.tipDismissed.statistics"));
        EXPECT_EQ(h.preferences->stringValue("app.selectedTab"), std::optional<QString>("basic"));
    }

    // An engaged lock disables them.
    ferrow::test::FakeParentalLockManager lock;
    // The lock is declared before the model that points to it, so it is destroyed after it. It
    // engages only after the model exists, so the model has to follow a change of the lock and not
    // just its state at construction.
    DeveloperToolsModel locked(services(nullptr, &lock));
    lock.set(true, true);
    // Stored again because the resets above removed it. The last check finds it still there, which
    // shows that a refused reset leaves the data alone and does not merely return false.
    h.preferences->setBool(PasskeySetupPromotionManager::setupCompletedKey, true);
    EXPECT_FALSE(locked.resetPasskeyPromotion());
    EXPECT_FALSE(locked.resetOnboarding());
    // Without a selection canClear() is false even with no lock, so a category is picked to keep
    // that from being the plain reason for the refusal.
    locked.setCategorySelected("appSettings", true);
    EXPECT_FALSE(locked.canClear());
    EXPECT_FALSE(locked.clearSelectedData());
    EXPECT_TRUE(h.preferences->contains(PasskeySetupPromotionManager::setupCompletedKey));
}

TEST(DeveloperLabelsTest, DiagnosticsRows) {
    using In = DeveloperToolsModel::DiagnosticsInput;
    // Both helpers look a row up by its position, so the checks below depend on the row order that
    // the labels loop establishes.
    auto value = [](const QVariantList& rows, int i) { return rows[i].toMap()["value"].toString(); };
    auto tone = [](const QVariantList& rows, int i) { return rows[i].toMap()["tone"].toString(); };

    const QVariantList none = DeveloperToolsModel::diagnosticsRows(In{});
    // Must be an ASSERT: with fewer rows, the indexing that follows would run past the end of the
    // list.
    ASSERT_EQ(none.size(), 9);
    const QStringList labels = {"Wi-Fi SSID", "Wi-Fi BSSID", "Enterprise", "Network Type", "Location Status",
                                "Trusted Network", "Extensions Disabled", "DNS Proxy", "Content Filter"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(none[i].toMap()["label"].toString(), labels[i]);
    EXPECT_EQ(value(none, 0), QStringLiteral("\u2014"));
    EXPECT_EQ(value(none, 1), QStringLiteral("\u2014"));
    EXPECT_EQ(value(none, 2), "No");
    EXPECT_EQ(value(none, 3), "Unknown");
    EXPECT_EQ(value(none, 5), "No");
    EXPECT_EQ(value(none, 7), "Disabled");
    EXPECT_EQ(tone(none, 7), "attention");
    EXPECT_EQ(value(none, 8), "Disconnected");

    // Every input is set, so each row takes its other text. Two rows are put together from more
    // than one input: enterprise adds "(802.1X)", and the trusted row adds the SSID, giving "Yes
    // (Home)".
    In on;
    on.ssid = "Home";
    on.bssid = "aa:bb";
    on.enterprise = true;
    on.networkType = NetworkType::wifiAndEthernet;
    on.location = LocationAuthStatus::authorizedAlways;
    on.trusted = true;
    on.extensionsDisabledForTrust = true;
    on.dnsProxyEnabled = true;
    on.contentFilterConnected = true;
    const QVariantList rows = DeveloperToolsModel::diagnosticsRows(on);
    EXPECT_EQ(value(rows, 0), "Home");
    EXPECT_EQ(value(rows, 2), "Yes (802.1X)");
    EXPECT_EQ(value(rows, 3), "Wi-Fi + Ethernet");
    EXPECT_EQ(value(rows, 4), "Authorized");
    EXPECT_EQ(tone(rows, 4), "neutral");
    EXPECT_EQ(value(rows, 5), "Yes (Home)");
    EXPECT_EQ(tone(rows, 5), "good");
    EXPECT_EQ(value(rows, 6), "Yes (trusted network)");
    // Extensions switched off by trust still call for attention, although the trusted row just
    // above is "good".
    EXPECT_EQ(tone(rows, 6), "attention");
    EXPECT_EQ(value(rows, 7), "Enabled");
    EXPECT_EQ(value(rows, 8), "Connected");
    // Trusted without an SSID reads "No".
    on.ssid.reset();
    // on.trusted is still true here, so the lost SSID alone turns "Yes (Home)" into "No".
    EXPECT_EQ(value(DeveloperToolsModel::diagnosticsRows(on), 5), "No");

    struct Location {
        LocationAuthStatus status;
        const char* text;
        const char* tone;
    };
    // Both authorized states are neutral and the other three ask for attention, including
    // notDetermined, where nobody has refused yet.
    for (const Location& l : std::vector<Location>{{LocationAuthStatus::notDetermined, "Not Determined", "attention"},
                                                   {LocationAuthStatus::restricted, "Restricted", "attention"},
                                                   {LocationAuthStatus::denied, "Denied", "attention"},
                                                   {LocationAuthStatus::authorizedAlways, "Authorized", "neutral"},
                                                   {LocationAuthStatus::authorizedWhenInUse, "Authorized When In Use",
                                                    "neutral"}}) {
        In in;
        in.location = l.status;
        const QVariantList r = DeveloperToolsModel::diagnosticsRows(in);
        EXPECT_EQ(value(r, 4), l.text);
        EXPECT_EQ(tone(r, 4), l.tone);
    }
}

// "Auto" names the state the tray derives: a failure is not a pause.
TEST(DeveloperLabelsTest, AutoIconAndSessionLabels) {
    using K = BlocklistDownloadStatus::Kind;
    using P = ferrow::app::ProtectionState::Kind;
    struct Icon {
        P protection;
        K download;
        bool attention;
        const char* label;
    };
    // The rows fix an order of precedence. Any protection state other than active decides alone,
    // so paused with attention set still reads "Paused". With active protection, an unready
    // download comes next: downloading with attention reads "Preparing". Attention counts only
    // once both are in order. A failed download also reads "Preparing", and unavailable shares the
    // label "Failed".
    for (const Icon& i : std::vector<Icon>{{P::paused, K::ready, true, "Paused"},
                                           {P::paused, K::downloading, false, "Paused"},
                                           {P::active, K::downloading, true, "Preparing"},
                                           {P::active, K::waitingForNetwork, false, "Preparing"},
                                           {P::active, K::failed, false, "Preparing"},
                                           {P::active, K::ready, true, "Attention"},
                                           {P::active, K::ready, false, "Normal"},
                                           {P::failed, K::ready, false, "Failed"},
                                           {P::failed, K::downloading, true, "Failed"},
                                           {P::unavailable, K::ready, true, "Failed"},
                                           {P::checking, K::ready, false, "Checking"}}) {
        SCOPED_TRACE(i.label);
        // The first argument is empty in each row, so the label follows from the other three
        // inputs.
        EXPECT_EQ(DeveloperScreenModel::iconStateLabel(
                      ferrow::app::deriveMenuBarIconState(std::nullopt, i.protection, i.download, i.attention)),
                  i.label);
    }
    struct Loaded {
        int64_t configured;
        std::optional<int64_t> loaded;
        const char* text;
    };
    // The fallback mark appears when 4 is configured but not loaded, whether 3 or nothing was
    // loaded. The reverse, 3 configured with 4 loaded, reads plain "V4".
    for (const Loaded& l : std::vector<Loaded>{{4, 3, "V3 (fallback)"}, {4, std::nullopt, "V3 (fallback)"},
                                               {4, 4, "V4"}, {3, 4, "V4"}, {3, 3, "V3"}}) {
        EXPECT_EQ(DeveloperScreenModel::loadedVersionText(l.configured, l.loaded), l.text);
    }
    struct Session {
        SessionState state;
        const char* text;
        const char* tone;
    };
    // Only the active and offline texts carry the address. Unknown stays neutral because it is a
    // passing state at startup, whereas expired and none are errors.
    for (const Session& s : std::vector<Session>{{SessionState::active("a@b.c"), "Active (a@b.c)", "good"},
                                                 {SessionState::offline("a@b.c"), "Offline (a@b.c)", "attention"},
                                                 {SessionState::of(SessionState::Kind::unknown),
                                                  "Unknown (initializing)", "neutral"},
                                                 {SessionState::of(SessionState::Kind::expired), "Expired", "error"},
                                                 {SessionState::of(SessionState::Kind::none), "None (not logged in)",
                                                  "error"}}) {
        EXPECT_EQ(DeveloperToolsModel::sessionStateText(s.state), s.text);
        EXPECT_EQ(DeveloperToolsModel::sessionStateTone(s.state), s.tone);
    }
}

TEST_F(DeveloperToolsTest, ForcedRefreshShowsTheNewExpiry) {
    // Set before signing in, so that the first token gets the short life. The refresh below then
    // issues one of 7200 seconds, which expires about 6600 seconds later, so the comparison holds
    // even if both are issued within the same second.
    backend.server->setJwtTtl(std::chrono::seconds(600));
    AccountService& account = signedIn();
    DeveloperToolsModel tools(services(&account));
    EXPECT_TRUE(tools.jwtPresent());
    EXPECT_TRUE(tools.refreshTokenPresent());
    EXPECT_TRUE(tools.canForceRefresh());
    const auto before = account.accessTokenExpiry();
    ASSERT_TRUE(before);

    backend.server->setJwtTtl(std::chrono::seconds(7200));
    // A true result means that the request was started, not that it succeeded. The progress flag
    // must therefore be set at once, which blocks a second refresh until the reply has been
    // handled.
    ASSERT_TRUE(tools.forceRefreshToken());
    EXPECT_TRUE(tools.tokenRefreshInProgress());
    EXPECT_FALSE(tools.canForceRefresh());
    ASSERT_TRUE(spinUntil([&] { return !tools.tokenRefreshInProgress(); }));
    EXPECT_EQ(tools.tokenRefreshResultKind(), "success") << tools.tokenRefreshResultText().toStdString();
    const auto after = account.accessTokenExpiry();
    ASSERT_TRUE(after);
    EXPECT_GT(*after, *before);
    EXPECT_TRUE(tools.tokenRefreshResultText().startsWith(QStringLiteral("Refreshed \u2014 expires ")));
    // Cutting the fixed prefix off the result leaves the formatted time, which must be the very
    // text that expiresText() shows, so the two places cannot disagree.
    EXPECT_EQ(tools.expiresText(), tools.tokenRefreshResultText().mid(QStringLiteral("Refreshed \u2014 expires ").size()));
    EXPECT_EQ(backend.count("POST", "/api/auth/refresh"), 1u);

    // Without a refresh token the button is disabled and nothing is sent.
    account.clearAuthData(true, false);
    EXPECT_FALSE(tools.refreshTokenPresent());
    EXPECT_FALSE(tools.canForceRefresh());
    EXPECT_FALSE(tools.forceRefreshToken());
    EXPECT_EQ(tools.expiresText(), "N/A");
    // Still the one request from the successful refresh above, so the refused call never reached
    // the backend.
    EXPECT_EQ(backend.count("POST", "/api/auth/refresh"), 1u);
}

}  // namespace
