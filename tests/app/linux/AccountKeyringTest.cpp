// The account service over the desktop's Secret Service (gnome-keyring on a
// private bus) whose login keyring is locked, as after an automatic login:
// the launch asks for the desktop's unlock prompt without waiting for it,
// the scheduled retries do not ask, the account page's "Retry Now" asks
// again and, once the keyring is unlocked at the prompt, the stored session
// is read. And on a desktop with no keyring yet: a sign-in asks once for
// the one to make, and the account page says when the sign-in is not kept.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>

#include "app/core/account/AccountSectionsModel.h"
#include "app/core/account/AccountService.h"
#include "app/core/account/BackendEndpoint.h"
#include "app/core/account/SessionManager.h"
#include "app/core/account/UserAccount.h"
#include "app/core/devices/DeviceIdentifier.h"
#include "app/core/devices/PasskeySetupPromotionManager.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/TaskScope.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/linux/SecretServiceStore.h"
#include "core/account/TestBackend.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/TestKeyring.h"
#include "support/TestLogger.h"

using namespace ferrow;
using app::AuthState;
using app::BackendConnectionState;
using Reason = BackendConnectionState::DegradedReason;
using test::TestKeyring;

namespace {

class NoParentalLock : public app::ParentalLockManager {
public:
    bool isEnabled() const override { return false; }
    bool isLocked() const override { return false; }
};

// A session of an earlier launch in the keyring, which is then locked, and
// what an account service needs around it. Nothing listens at its backend
// address: a session read from the keyring fails to refresh, as offline.
struct LockedKeyringLaunch {
    TestKeyring& ring = TestKeyring::shared();
    app::SecretServiceStore store;
    test::TempDir dir;
    test::TestLogger log;
    app::Preferences preferences{QString::fromStdString((dir.path() / "state").string()), log.logger};
    app::ManualClock clock;
    app::Localizer localizer{QStringLiteral(":/i18n"), log.logger};
    app::SessionManager session{log.logger};
    // Prompts shown before the launch.
    int before = 0;

    bool storeSessionAndLock() {
        const QString service = QString::fromLatin1(app::AccountService::keychainServiceName);
        const QString key = QString::fromLatin1(app::AccountService::refreshTokenKey);
        if (store.write(service, key, "an-earlier-session").status != app::SecretResult::Status::found) return false;
        if (!ring.lockDefaultCollection()) return false;
        before = ring.prompts();
        return true;
    }

    std::unique_ptr<app::AccountService> start() {
        QString error;
        app::AccountService::Options options;
        options.endpoint = *app::BackendEndpoint::make(QStringLiteral("https://127.0.0.1:9"), QString(), error);
        return std::make_unique<app::AccountService>(options, store, preferences, clock, localizer, session,
                                                     log.logger);
    }
};

}  // namespace

TEST(AccountKeyringTest, TheLaunchAndEachRetryOfTheUserAskForTheLockedKeyringToBeUnlocked) {
    if (!TestKeyring::available()) GTEST_SKIP() << "dbus-daemon, gnome-keyring-daemon or python3 is missing";
    LockedKeyringLaunch launch;
    TestKeyring& ring = launch.ring;
    ring.answerPrompts(false);
    ASSERT_TRUE(launch.storeSessionAndLock());
    const int before = launch.before;
    test::TestLogger& log = launch.log;
    app::ManualClock& clock = launch.clock;
    app::Preferences& preferences = launch.preferences;
    app::Localizer& localizer = launch.localizer;
    auto started = launch.start();
    app::AccountService& account = *started;
    ASSERT_TRUE(test::spinUntil([&] { return account.isSessionRestoreComplete(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(test::spinUntil([&] { return !account.isUnlockingKeyring(); }, std::chrono::seconds(20)));
    EXPECT_EQ(ring.prompts(), before + 1) << "the launch did not ask for the keyring";
    EXPECT_EQ(account.authState(), AuthState::unknown());
    EXPECT_EQ(account.backendConnectionState(),
              BackendConnectionState::degraded(Reason::keychainUnavailable, QDateTime()));
    EXPECT_EQ(account.backendConnectionState().statusMessage(localizer),
              "Waiting for keyring access - using cached data");

    // The scheduled retry reads again without a prompt.
    ASSERT_TRUE(account.hasScheduledRetry());
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(test::spinUntil([&] { return account.sessionRestoreRetryAttempts() == 2; }, std::chrono::seconds(20)));
    EXPECT_EQ(ring.prompts(), before + 1);

    // "Retry Now": the prompt again; closed, nothing changes.
    NoParentalLock lock;
    app::PasskeySetupPromotionManager promotion(preferences);
    app::AccountSectionsModel sections(
        app::AccountSectionsModel::Services{account, lock, promotion, localizer, log.logger, QStringLiteral("Test")});
    sections.retryConnection();
    EXPECT_TRUE(sections.isRetryingConnection());
    sections.retryConnection();  // one at a time
    ASSERT_TRUE(test::spinUntil([&] { return !sections.isRetryingConnection(); }, std::chrono::seconds(20)));
    EXPECT_EQ(ring.prompts(), before + 2);
    EXPECT_EQ(account.backendConnectionState().reason, Reason::keychainUnavailable);
    EXPECT_EQ(ring.defaultCollectionLocked(), std::optional<bool>(true));

    // The password typed at the prompt: the stored session is read and
    // restored (its refresh then waits for the network).
    ring.answerPrompts(true);
    sections.retryConnection();
    ASSERT_TRUE(test::spinUntil([&] { return !sections.isRetryingConnection(); }, std::chrono::seconds(20)));
    EXPECT_EQ(ring.prompts(), before + 3);
    EXPECT_EQ(ring.defaultCollectionLocked(), std::optional<bool>(false));
    EXPECT_TRUE(test::spinUntil([&] {
        return account.backendConnectionState() ==
               BackendConnectionState::degraded(Reason::sessionRestoreFailed, QDateTime());
    }, std::chrono::seconds(20)));
    EXPECT_TRUE(log.contains("[SessionRestore] Refresh token found in keychain")) << log.all();
    ring.answerPrompts(false);
}

// Nobody answers the prompt at first (the desktop is not looked at yet):
// the cached user is signed in at once, and the session is read from the
// keyring as soon as it is unlocked at the prompt.
TEST(AccountKeyringTest, AnOpenPromptDoesNotHoldUpTheLaunch) {
    if (!TestKeyring::available()) GTEST_SKIP() << "dbus-daemon, gnome-keyring-daemon or python3 is missing";
    LockedKeyringLaunch launch;
    TestKeyring& ring = launch.ring;
    ASSERT_TRUE(launch.storeSessionAndLock());
    ring.answerPrompts(true);
    ring.holdPrompts(true);
    const int before = launch.before;
    test::TestLogger& log = launch.log;
    app::UserAccount user;
    user.id = QStringLiteral("u-1");
    user.email = QStringLiteral("reader@example.com");
    user.region = QStringLiteral("eu");
    launch.preferences.setObject(QString::fromLatin1(app::AccountService::cachedUserKey), user.toJson());
    auto started = launch.start();
    app::AccountService& account = *started;
    ASSERT_TRUE(test::spinUntil([&] { return ring.prompts() == before + 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(test::spinUntil([&] { return account.isSessionRestoreComplete(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(account.isUnlockingKeyring());
    ASSERT_TRUE(account.authState().isSignedIn());
    EXPECT_EQ(account.authState().user->email, user.email);
    EXPECT_EQ(account.backendConnectionState(),
              BackendConnectionState::degraded(Reason::keychainUnavailable, QDateTime()));

    // The password typed at the prompt.
    ring.holdPrompts(false);
    ASSERT_TRUE(test::spinUntil([&] { return !account.isUnlockingKeyring(); }, std::chrono::seconds(20)));
    EXPECT_EQ(ring.defaultCollectionLocked(), std::optional<bool>(false));
    // Read and restored from the cache; its check then waits for the network.
    EXPECT_TRUE(test::spinUntil([&] {
        return account.backendConnectionState() ==
               BackendConnectionState::degraded(Reason::networkError, QDateTime());
    }, std::chrono::seconds(20))) << log.all();
    EXPECT_TRUE(log.contains("[Keychain] Unlocked - restoring the session"));
    EXPECT_TRUE(log.contains("[SessionRestore] Refresh token found in keychain"));
    EXPECT_TRUE(account.authState().isSignedIn());
    EXPECT_EQ(ring.prompts(), before + 1);
    ring.answerPrompts(false);
}

// No keyring was made on this desktop yet. Signing in stores the session,
// which asks for the prompt that makes one: declined, it is not asked again
// (not by the store's own retry, nor by the device identifier saved next),
// and the account page says the sign-in will not be kept, with a way to ask
// once more. Nothing of the session is in the keyring.
TEST(AccountKeyringTest, ADeclinedKeyringIsAskedForOnceAndTheAccountPageSaysTheSignInIsNotKept) {
    if (!TestKeyring::available()) GTEST_SKIP() << "dbus-daemon, gnome-keyring-daemon or python3 is missing";
    TestKeyring& ring = TestKeyring::shared();
    ring.startWithoutKeyring();
    // The next tests find the login keyring again, however this one ends.
    struct LoginKeyringAgain {
        TestKeyring& ring;
        ~LoginKeyringAgain() { ring.start(); }
    } again{ring};
    test::TestBackend backend;
    backend.server->ensureUser(test::readerEmail.toStdString(), test::readerPassword.toStdString());
    app::SecretServiceStore store;
    test::TempDir dir;
    test::TestLogger log;
    app::Preferences preferences{QString::fromStdString((dir.path() / "state").string()), log.logger};
    app::ManualClock clock;
    app::Localizer localizer{QStringLiteral(":/i18n"), log.logger};
    app::SessionManager session{log.logger};
    app::AccountService::Options options;
    options.endpoint = backend.endpoint;
    options.deviceName = QStringLiteral("test-host");
    app::AccountService account(options, store, preferences, clock, localizer, session, log.logger);
    ASSERT_TRUE(test::spinUntil([&] { return account.isSessionRestoreComplete(); }, std::chrono::seconds(20)));
    NoParentalLock lock;
    app::PasskeySetupPromotionManager promotion(preferences);
    app::AccountSectionsModel sections(
        app::AccountSectionsModel::Services{account, lock, promotion, localizer, log.logger, QStringLiteral("Test")});
    const int before = ring.promptsBegun();

    // Runs a task on the event loop, the clock moving on (the store's retry waits on it).
    auto run = [&](app::Task<void> task) {
        bool done = false;
        app::TaskScope scope;
        scope.spawn(std::move(task), [&](std::exception_ptr) { done = true; });
        for (int step = 0; step < 400 && !done; ++step) {
            test::spinFor(std::chrono::milliseconds(20));
            clock.advance(std::chrono::milliseconds(100));
        }
        return done;
    };
    ASSERT_TRUE(run(account.login(test::readerEmail, test::readerPassword))) << log.all();
    ASSERT_TRUE(account.authState().isSignedIn()) << log.all();
    EXPECT_EQ(ring.promptsBegun(), before + 1) << "asked once";
    EXPECT_TRUE(account.isSessionUnsaved());
    EXPECT_TRUE(sections.isSessionUnsaved());
    EXPECT_TRUE(sections.sections().contains("sessionUnsaved")) << sections.sections().join(',').toStdString();
    EXPECT_TRUE(log.contains("the next start is signed out")) << log.all();
    // The device identifier is saved next: nothing is asked.
    app::DeviceIdentifier identifier(store, log.logger);
    EXPECT_FALSE(identifier.current().isEmpty());
    EXPECT_EQ(ring.promptsBegun(), before + 1);

    // "Try Again": asked once more; declined again, still not kept.
    sections.saveSessionAgain();
    EXPECT_TRUE(sections.isSavingSession());
    sections.saveSessionAgain();  // one at a time
    for (int step = 0; step < 400 && sections.isSavingSession(); ++step) {
        test::spinFor(std::chrono::milliseconds(20));
        clock.advance(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(sections.isSavingSession());
    EXPECT_EQ(ring.promptsBegun(), before + 2);
    EXPECT_TRUE(sections.isSessionUnsaved());

    // The keyring made meanwhile: "Try Again" keeps the session, the notice goes.
    ring.start();
    sections.saveSessionAgain();
    for (int step = 0; step < 400 && sections.isSavingSession(); ++step) {
        test::spinFor(std::chrono::milliseconds(20));
        clock.advance(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(sections.isSessionUnsaved()) << log.all();
    EXPECT_FALSE(sections.sections().contains("sessionUnsaved"));
    const app::SecretResult kept = store.read(QString::fromLatin1(app::AccountService::keychainServiceName),
                                              QString::fromLatin1(app::AccountService::refreshTokenKey));
    EXPECT_EQ(kept.status, app::SecretResult::Status::found) << kept.error.toStdString();
}
