/*
 * Drives the sections model of the account page through a real account service, an in-process
 * backend and a parental lock that tests can switch. Actions on the model start work that ends
 * later, so tests wait with spinUntil for a busy flag to drop before they read errors, sign-in
 * state or request counts. Backend failures are scripted per route before the action that meets
 * them. The passkey card also depends on stored dismissals and on a clock that tests move by hand.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "app/core/account/AccountSectionsModel.h"
#include "app/core/devices/PasskeyCoordinator.h"
#include "app/core/devices/PasskeySetupPromotionManager.h"
#include "app/core/devices/SoftwarePasskeyAuthenticator.h"
#include "app/core/parental/ParentalLockManager.h"
#include "core/account/AccountHarness.h"
#include "core/devices/ScriptedPasskeyPrompt.h"

namespace ferrow::test {
namespace {

using devbackend::ScriptedAnswer;

const std::string sectionsEmail = "sections@example.com";
const std::string sectionsPassword = "sections password 1";

// A lock whose two flags are set freely, including the pair "locked but not enabled", which the
// lock table below needs.
class SwitchableLock : public app::ParentalLockManager {
public:
    bool isEnabled() const override { return enabled; }
    bool isLocked() const override { return locked; }
    // Both flags are written before either signal goes out, so a listener reacting to the first
    // signal already reads the new pair. The signals are sent even when a flag keeps its value.
    void set(bool isEnabled, bool isLocked) {
        enabled = isEnabled;
        locked = isLocked;
        emit isEnabledChanged();
        emit isLockedChanged();
    }
    bool enabled = false;
    bool locked = false;
};

// Everything one page needs, wired together. The model refers to the promotion manager, the lock
// and the service, so it has to go first when the bench is taken down.
struct SectionsBench {
    SectionsBench() {
        auto options = harness.options();
        // Nothing is restored from storage, so each bench begins without a signed-in user and
        // tests choose when to sign in.
        options.restoreAtStart = false;
        harness.start(options);
        harness.service->setPasskeyCoordinator(&coordinator);
        // The clock reads the `now` field at the time of the call. A test moves time by changing
        // the field, with no real waiting.
        promotion = std::make_unique<app::PasskeySetupPromotionManager>(*harness.preferences, [this] { return now; });
        model = std::make_unique<app::AccountSectionsModel>(app::AccountSectionsModel::Services{
            *harness.service, lock, *promotion, harness.localizer, harness.log.logger.withCategory("AccountScreen"),
            "Desk computer"});
    }
    ~SectionsBench() {
        model.reset();
        promotion.reset();
    }
    void signIn() {
        // A new account: signed in, its address not yet verified.
        runTask(harness.service->registerAccount(QString::fromStdString(sectionsEmail), QString::fromStdString(sectionsPassword),
                                                 app::AuthRegion::eu, false));
    }
    bool logged(const std::string& text) { return harness.log.contains(text); }

    // Members are built in the order declared: the harness takes the backend, the authenticator
    // takes the harness's store and the prompt, and the coordinator takes the authenticator.
    // Moving one above what it uses would hand it an object not yet built.
    TestBackend backend;
    AccountHarness harness{backend};
    SwitchableLock lock;
    double now = 1.0e9;
    ScriptedPasskeyPrompt prompt;
    app::SoftwarePasskeyAuthenticator authenticator{harness.store, prompt, harness.log.logger};
    app::PasskeyCoordinator coordinator{authenticator, harness.log.logger};
    std::unique_ptr<app::PasskeySetupPromotionManager> promotion;
    std::unique_ptr<app::AccountSectionsModel> model;
};

// The fixed end of the list for a signed-in user. The passkey card and the email verification
// section come and go in front of it.
const QStringList tail = {"parentalControls", "devices",  "thisComputer", "security",
                          "accountActions",   "spacer",   "deleteAccount"};

TEST(AccountSectionsTest, SectionOrderAndVisibility) {
    SectionsBench bench;
    EXPECT_TRUE(bench.model->sections().isEmpty());
    bench.signIn();
    // A precondition for the lists below: the emailVerification entry is expected because the new
    // account's address is unverified.
    ASSERT_FALSE(bench.model->emailVerified());
    EXPECT_EQ(bench.model->sections(), QStringList({"account", "connection", "passkeyNag", "emailVerification"}) + tail);
    bench.model->dismissPasskeyNag();
    EXPECT_EQ(bench.model->sections(), QStringList({"account", "connection", "emailVerification"}) + tail);
    // The dismissal must also reach the preferences, as the stored count is what later pages go
    // by.
    EXPECT_EQ(bench.harness.preferences->integerValue(app::PasskeySetupPromotionManager::dismissCountKey), 1);
    runTask(bench.harness.service->logout());
    EXPECT_TRUE(bench.model->sections().isEmpty());
}

TEST(AccountSectionsTest, TheNagReturnsSevenDaysAfterADismissalAndNeverAfterThree) {
    SectionsBench bench;
    bench.signIn();
    auto shows = [&] {
        // A new page: the dismissal of this screen is forgotten, the stored ones count.
        app::AccountSectionsModel page({*bench.harness.service, bench.lock, *bench.promotion, bench.harness.localizer,
                                        bench.harness.log.logger, "x"});
        return page.sections().contains("passkeyNag");
    };
    // Seven days in seconds, 7 × 86400, the unit the bench's clock counts in.
    const double week = 604800;
    for (int dismissal = 1; dismissal <= 3; ++dismissal) {
        SCOPED_TRACE(dismissal);
        // True at first because nothing was dismissed, and in later rounds because the round
        // before ended with the card back.
        ASSERT_TRUE(shows());
        bench.promotion->recordDismissal();
        // One second short of the week the card must stay hidden; the next second completes
        // 604800. It then returns after the first and second dismissal, but not after the third.
        bench.now += week - 1;
        EXPECT_FALSE(shows());
        bench.now += 1;
        EXPECT_EQ(shows(), dismissal < 3);
    }
    bench.now += 100 * week;
    EXPECT_FALSE(shows());
}

TEST(AccountSectionsTest, LockTableForSignOutAndDeletion) {
    struct Case {
        bool enabled;
        bool locked;
        bool engaged;
    };
    // All four combinations of the two flags. The lock holds back sign-out and deletion when it is
    // both enabled and locked; a locked flag on a disabled lock has no effect.
    for (const Case& c : std::vector<Case>{{false, false, false}, {false, true, false}, {true, false, false},
                                           {true, true, true}}) {
        SCOPED_TRACE(std::to_string(c.enabled) + std::to_string(c.locked));
        // A fresh bench per row, because three of the four rows end signed out.
        SectionsBench bench;
        bench.signIn();
        bench.lock.set(c.enabled, c.locked);
        EXPECT_EQ(bench.model->lockEngaged(), c.engaged);
        bench.model->requestAccountDeletion();
        EXPECT_EQ(bench.model->showingDeleteConfirmation(), !c.engaged);
        bench.model->signOut();
        // With the lock engaged no sign-out starts and this passes at once; otherwise it waits for
        // the logout to end. The sign-in state read next is then final.
        ASSERT_TRUE(spinUntil([&] { return !bench.harness.service->isLoading(); }));
        EXPECT_EQ(bench.harness.service->authState().isSignedIn(), c.engaged);
    }
}

// "Current session" says offline by the status bar's rule: only while the
// backend cannot be reached, not while the keyring stays locked.
TEST(AccountSectionsTest, TheSessionIsOfflineOnlyWhileTheBackendCannotBeReached) {
    using Reason = app::BackendConnectionState::DegradedReason;
    enum class Start { signedIn, keyringLocked, networkLost };
    struct Case {
        const char* name;
        Start start;
        app::BackendConnectionState::Kind kind;
        Reason reason;
        bool offline;
    };
    using Kind = app::BackendConnectionState::Kind;
    // The online row expects networkError as its reason too, so a reason says nothing until the
    // kind has been looked at.
    const Case cases[] = {
        {"online", Start::signedIn, Kind::online, Reason::networkError, false},
        {"keyring locked", Start::keyringLocked, Kind::degraded, Reason::keychainUnavailable, false},
        {"network lost", Start::networkLost, Kind::degraded, Reason::networkError, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestBackend backend;
        // The harness is built here and not through SectionsBench, since the cached record, the
        // stored token and the failures must be in place before start() begins the restore.
        AccountHarness harness(backend);
        SwitchableLock lock;
        app::PasskeySetupPromotionManager promotion(*harness.preferences);
        if (c.start != Start::signedIn) {
            // Restored from the cached record; its check fails by the keyring or the network.
            harness.cacheRecord(sectionsEmail);
            harness.putItem(app::AccountService::refreshTokenKey, "stored-token");
            // Failing reads keep the stored token out of reach, so that row ends with
            // keychainUnavailable although the refresh route is scripted to drop in both restored
            // rows.
            harness.store.failReads = c.start == Start::keyringLocked;
            backend.server->script("POST", "/api/auth/refresh", ScriptedAnswer::dropped(), 100);
        }
        auto options = harness.options();
        options.restoreAtStart = c.start != Start::signedIn;
        app::AccountService& service = harness.start(options);
        app::AccountSectionsModel model(app::AccountSectionsModel::Services{
            service, lock, promotion, harness.localizer, harness.log.logger, "Desk computer"});
        if (c.start == Start::signedIn) {
            backend.server->ensureUser(sectionsEmail, sectionsPassword);
            runTask(service.login(QString::fromStdString(sectionsEmail), QString::fromStdString(sectionsPassword)));
        } else {
            ASSERT_TRUE(harness.waitForRestore());
        }
        // Waits for the expected kind before reading the reason, since the connection state may
        // settle later than the login or the restore.
        ASSERT_TRUE(spinUntil([&] { return service.backendConnectionState().kind == c.kind; }));
        // A degraded connection must not sign the user out; the three rows differ in the
        // connection, not in the sign-in state.
        ASSERT_TRUE(service.authState().isSignedIn());
        EXPECT_EQ(service.backendConnectionState().reason, c.reason);
        EXPECT_EQ(model.isOffline(), c.offline);
    }
}

TEST(AccountSectionsTest, ConfirmingDeletionChecksTheLockAgain) {
    SectionsBench bench;
    bench.signIn();
    bench.model->requestAccountDeletion();
    ASSERT_TRUE(bench.model->showingDeleteConfirmation());
    bench.lock.set(true, true);  // engaged while the dialog is open
    bench.model->confirmAccountDeletion();
    // Refusing also closes the dialog, and the zero count below shows that the refusal came before
    // a request was sent.
    EXPECT_FALSE(bench.model->showingDeleteConfirmation());
    EXPECT_FALSE(bench.model->isDeletingAccount());
    EXPECT_EQ(bench.backend.count("DELETE", "/api/auth/account"), 0u);
    EXPECT_TRUE(bench.harness.service->authState().isSignedIn());
}

TEST(AccountSectionsTest, AFailedDeletionIsLoggedAndShown) {
    SectionsBench bench;
    bench.signIn();
    // The body is not JSON, so no error code can be read from it and the general message is
    // expected.
    bench.backend.server->script("DELETE", "/api/auth/account", ScriptedAnswer::reply(503, "garbage"));
    bench.model->requestAccountDeletion();
    bench.model->confirmAccountDeletion();
    // Relies on isDeletingAccount being true by the time confirmAccountDeletion returns. If it
    // were set later, the wait would end at once and the error would be read too early.
    ASSERT_TRUE(spinUntil([&] { return !bench.model->isDeletingAccount(); }));
    EXPECT_EQ(bench.model->deletionError(), "Something went wrong. Please try again.");
    EXPECT_TRUE(bench.logged("Delete account failed: Something went wrong. Please try again."));
    EXPECT_TRUE(bench.harness.service->authState().isSignedIn());
    // The next attempt succeeds: signed out, no error left.
    bench.model->requestAccountDeletion();
    bench.model->confirmAccountDeletion();
    ASSERT_TRUE(spinUntil([&] { return !bench.model->isDeletingAccount(); }));
    EXPECT_TRUE(bench.model->deletionError().isEmpty());
    EXPECT_EQ(bench.harness.service->authState().kind, app::AuthState::Kind::signedOut);
}

TEST(AccountSectionsTest, PasskeySignInRunsOnceAndItsFailureIsShown) {
    SectionsBench bench;
    // Puts the service into the signedOut state explicitly, which the last check of this test
    // compares against.
    bench.harness.service->clearAuthData(true, true);
    // A success status with valid JSON that lacks what a passkey login needs: the attempt has to
    // fail on the content of the reply, not on the HTTP status.
    bench.backend.server->script("POST", "/api/auth/passkey/login/begin", ScriptedAnswer::reply(200, "{\"x\":1}"));
    bench.model->signInWithPasskey();
    bench.model->signInWithPasskey();  // a second click while the first runs
    ASSERT_TRUE(spinUntil([&] { return !bench.model->isSigningInWithPasskey(); }));
    // One request for two clicks: the second call is ignored while the first is busy, not queued
    // behind it.
    EXPECT_EQ(bench.backend.count("POST", "/api/auth/passkey/login/begin"), 1u);
    EXPECT_FALSE(bench.model->passkeySignInError().isEmpty());
    EXPECT_TRUE(bench.logged("Passkey login failed: " + bench.model->passkeySignInError().toStdString()));
    EXPECT_EQ(bench.harness.service->authState().kind, app::AuthState::Kind::signedOut);
}

TEST(AccountSectionsTest, NagOutcomes) {
    SectionsBench bench;
    bench.signIn();
    ASSERT_TRUE(bench.model->sections().contains("passkeyNag"));
    // Cancel: nothing.
    bench.prompt.automatic = std::optional<int>();
    // The prompt now gives an empty answer, which stands for the user cancelling. That is no
    // error, so no text appears, and it is no dismissal, so the card stays.
    bench.model->setUpPasskeyFromNag();
    ASSERT_TRUE(spinUntil([&] { return !bench.model->isRegisteringPasskeyFromNag(); }));
    EXPECT_TRUE(bench.model->passkeyNagError().isEmpty());
    EXPECT_TRUE(bench.model->sections().contains("passkeyNag"));
    // Error: the line shows, and the next attempt clears it at once.
    bench.prompt.automatic = std::optional<int>(0);
    bench.backend.server->script("POST", "/api/auth/passkey/register/begin", ScriptedAnswer::reply(503, "garbage"));
    bench.model->setUpPasskeyFromNag();
    ASSERT_TRUE(spinUntil([&] { return !bench.model->isRegisteringPasskeyFromNag(); }));
    EXPECT_EQ(bench.model->passkeyNagError(), "Something went wrong. Please try again.");
    // Success, with the refreshed record failing: recorded, and the card goes.
    bench.backend.server->script("GET", "/api/auth/me", ScriptedAnswer::reply(500, "garbage"));
    // The passkey is registered before the account record is fetched again. A failure of that
    // fetch must therefore not be reported as a failed setup.
    bench.model->setUpPasskeyFromNag();
    // Read straight after the call, without waiting, so the old text must be gone before the new
    // attempt has finished.
    EXPECT_TRUE(bench.model->passkeyNagError().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return !bench.model->isRegisteringPasskeyFromNag(); }));
    EXPECT_TRUE(bench.model->passkeyNagError().isEmpty()) << bench.model->passkeyNagError().toStdString();
    // A missing key counts as false here, so the check passes when completion was really written
    // to the preferences.
    EXPECT_TRUE(bench.harness.preferences->boolValue(app::PasskeySetupPromotionManager::setupCompletedKey).value_or(false));
    EXPECT_FALSE(bench.model->sections().contains("passkeyNag"));
}

TEST(AccountSectionsTest, ComputerName) {
    TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "machine-info").string());
    // Truncate makes each call replace the whole file, so no line of an earlier text survives. A
    // failed open leaves this lambda but does not stop the test around it.
    auto write = [&](const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    EXPECT_EQ(app::AccountSectionsModel::readComputerName(path, "host-1"), "host-1");  // no file
    // The last step of the fallback: with no file and an empty host name, a fixed text is used.
    EXPECT_EQ(app::AccountSectionsModel::readComputerName(path, ""), "This computer");
    write("CHASSIS=laptop\nPRETTY_HOSTNAME=\"Anna's Laptop\"\n");
    // The surrounding quotes are removed, the apostrophe inside stays, and the CHASSIS line is
    // passed over.
    EXPECT_EQ(app::AccountSectionsModel::readComputerName(path, "host-1"), "Anna's Laptop");
    write("PRETTY_HOSTNAME=\n");
    // A present but empty PRETTY_HOSTNAME counts as missing, so the host name is used instead of a
    // blank one.
    EXPECT_EQ(app::AccountSectionsModel::readComputerName(path, "host-1"), "host-1");
}

}  // namespace
}  // namespace ferrow::test
