#include <gtest/gtest.h>

#include <QJsonDocument>
#include <cmath>
#include <functional>

#include "app/core/account/AccountService.h"
#include "app/core/account/AuthError.h"
#include "app/core/account/SessionRestorer.h"
#include "app/core/foundation/TaskScope.h"
#include "core/account/AccountHarness.h"
#include "shared/DecodingError.h"

using ferrow::app::AccountService;
using ferrow::app::AuthError;
using ferrow::app::AuthErrorCode;
using ferrow::app::SessionRestorer;
using ferrow::app::AuthState;
using ferrow::app::BackendConnectionState;
using ferrow::app::SessionState;
using ferrow::devbackend::ScriptedAnswer;
using ferrow::test::AccountHarness;
using ferrow::test::runTask;
using ferrow::test::spinUntil;
using ferrow::test::TestBackend;
using Reason = BackendConnectionState::DegradedReason;

using ferrow::test::readerEmail;
using ferrow::test::readerPassword;

namespace {


class SessionRestorerTest : public ::testing::Test {
protected:
    void SetUp() override { backend.server->ensureUser(readerEmail.toStdString(), readerPassword.toStdString()); }

    // A real session from an earlier launch: the refresh token stored, the record cached.
    void signInEarlier() {
        AccountService& first = h.start();
        ASSERT_TRUE(h.waitForRestore());
        runTask(first.login(readerEmail, readerPassword));
        h.restart();
        backend.server->clearRequests();
    }

    // An endpoint where nothing listens.
    ferrow::app::BackendEndpoint unreachable() {
        auto endpoint = backend.endpoint;
        auto probe = std::make_unique<TestBackend>();
        endpoint.baseUrl = probe->endpoint.baseUrl;
        return endpoint;  // the probe stops when it goes
    }

    TestBackend backend;
    AccountHarness h{backend};
};

}  // namespace

TEST_F(SessionRestorerTest, NoItemsSignOutWithoutARequest) {
    AccountService& service = h.start();
    ASSERT_TRUE(h.waitForRestore());
    EXPECT_EQ(service.authState(), AuthState::signedOut());
    EXPECT_EQ(h.session->state(), SessionState::of(SessionState::Kind::none));
    EXPECT_TRUE(backend.server->requests().empty());
    EXPECT_TRUE(h.log.contains("[SessionRestore] No refresh token found → .signedOut"));
    EXPECT_EQ(h.ending, 0);
}

TEST_F(SessionRestorerTest, TokenAndCacheSignInBeforeAnyRequestThenRefreshInTheBackground) {
    signInEarlier();
    int requestsWhenSignedIn = -1;
    AccountService& service = h.start();
    QObject::connect(&service, &AccountService::authStateChanged, [&] {
        if (service.authState().isSignedIn() && requestsWhenSignedIn < 0) {
            requestsWhenSignedIn = static_cast<int>(backend.server->requests().size());
        }
    });
    ASSERT_TRUE(spinUntil([&] { return service.authState().isSignedIn(); }));
    EXPECT_EQ(requestsWhenSignedIn, 0);
    EXPECT_FALSE(service.isSessionRestoreComplete());  // the background refresh settles it
    ASSERT_TRUE(h.waitForRestore());
    EXPECT_EQ(h.ready, 1);
    EXPECT_EQ(backend.count("POST", "/api/auth/refresh"), 1u);
    EXPECT_EQ(backend.count("GET", "/api/auth/me"), 1u);
    EXPECT_EQ(h.session->state(), SessionState::active(readerEmail));
    EXPECT_TRUE(service.hasAccessToken());
}

TEST_F(SessionRestorerTest, BackendDownDegradesAndRetriesWithinBoundsUntilOffline) {
    signInEarlier();
    h.preferences->remove(AccountService::cachedUserKey);  // no cache: the restore needs the network
    auto options = h.options();
    options.endpoint = unreachable();
    // Only the retries are counted, not each request's deadline.
    options.resourceTimeout = ferrow::test::RecordingScheduler::requestDeadline;
    h.scheduler.delays.clear();  // the earlier sign-in's request deadlines
    AccountService& service = h.start(options);
    ASSERT_TRUE(spinUntil([&] { return service.hasScheduledRetry(); }));
    EXPECT_EQ(service.authState(), AuthState::unknown());  // not signed out for want of a network
    EXPECT_EQ(service.backendConnectionState(),
              BackendConnectionState::degraded(Reason::sessionRestoreFailed, QDateTime()));
    EXPECT_TRUE(spinUntil([&] { return service.isSessionRestoreComplete(); }));

    for (int attempt = 1; attempt <= 10; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_EQ(service.sessionRestoreRetryAttempts(), attempt);
        ASSERT_EQ(h.scheduler.delays.size(), static_cast<size_t>(attempt));
        const double base = std::min(std::pow(2.0, attempt - 1), 60.0);
        const double delay = std::chrono::duration<double>(h.scheduler.delays.back()).count();
        EXPECT_GE(delay, base - 0.001);
        EXPECT_LE(delay, base * 1.5 + 0.001);
        // Nothing happens a moment before the delay is up.
        h.clock.advance(h.scheduler.delays.back() - std::chrono::milliseconds(2));
        EXPECT_TRUE(service.hasScheduledRetry());
        h.clock.advance(std::chrono::milliseconds(2));
        const size_t scheduled = h.scheduler.delays.size();
        ASSERT_TRUE(spinUntil([&] {
            return h.scheduler.delays.size() > scheduled ||
                   service.backendConnectionState().kind == BackendConnectionState::Kind::offline;
        }));
    }
    EXPECT_EQ(service.backendConnectionState().kind, BackendConnectionState::Kind::offline);
    EXPECT_FALSE(service.hasScheduledRetry());
    EXPECT_EQ(h.scheduler.delays.size(), 10u);
    EXPECT_TRUE(h.log.contains("Max session restore retry attempts reached (10)"));
    EXPECT_EQ(service.authState(), AuthState::unknown());
    EXPECT_TRUE(h.item(AccountService::refreshTokenKey).isFound());  // kept for a later try
}

TEST_F(SessionRestorerTest, ARejectedTokenTriesThePendingOneThenEndsTheSessionEverywhere) {
    h.putItem(AccountService::refreshTokenKey, "revoked-token");
    h.putItem(AccountService::pendingRefreshTokenKey, "older-token");
    h.cacheRecord(readerEmail.toStdString());
    AccountService& service = h.start();
    ASSERT_TRUE(h.waitForRestore());

    EXPECT_EQ(service.authState(), AuthState::signedOut());
    EXPECT_EQ(h.ending, 1);
    EXPECT_EQ(h.ready, 0);
    EXPECT_FALSE(service.hasAccessToken());
    EXPECT_FALSE(service.hasRefreshToken());
    EXPECT_FALSE(service.loadCachedUser());
    EXPECT_FALSE(h.store.files().read(AccountService::keychainServiceName, AccountService::refreshTokenKey).isFound());
    EXPECT_TRUE(spinUntil([&] { return !h.item(AccountService::pendingRefreshTokenKey).isFound(); }));
    // The spent token was parked, and the parked copy tried once more.
    EXPECT_EQ(backend.count("POST", "/api/auth/refresh"), 2u);
    for (const auto& request : backend.server->requests()) {
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(request.body))["refresh_token"].toString(),
                  "revoked-token");
    }
    EXPECT_TRUE(h.log.contains("Pending token also rejected"));
}

TEST_F(SessionRestorerTest, AFailingStoreKeepsTheCachedUserAndWaitsForIt) {
    h.cacheRecord(readerEmail.toStdString());
    h.store.failReads = true;
    AccountService& service = h.start();
    ASSERT_TRUE(h.waitForRestore());
    ASSERT_TRUE(service.authState().isSignedIn());
    EXPECT_EQ(service.authState().user->email, readerEmail);
    EXPECT_EQ(service.backendConnectionState(),
              BackendConnectionState::degraded(Reason::keychainUnavailable, QDateTime()));
    EXPECT_EQ(h.session->state(), SessionState::active(readerEmail));
    EXPECT_TRUE(service.hasScheduledRetry());
    EXPECT_TRUE(backend.server->requests().empty());  // no background refresh
    EXPECT_EQ(h.ending, 0);
}

// A locked keyring (as after an automatic login): the launch asks once for
// it to be unlocked, the scheduled retries never ask, each retry of the
// user asks again, and once unlocked the session comes back.
TEST_F(SessionRestorerTest, ALockedKeyringIsAskedToUnlockAtLaunchAndOnEachRetryOfTheUser) {
    signInEarlier();
    h.store.failReads = true;
    AccountService& service = h.start();
    ASSERT_TRUE(h.waitForRestore());
    auto promptAnswered = [&] { return spinUntil([&] { return !service.isUnlockingKeyring(); }); };
    ASSERT_TRUE(promptAnswered());
    EXPECT_EQ(h.store.unlocks, 1);
    EXPECT_TRUE(service.authState().isSignedIn());  // the cached record
    EXPECT_EQ(service.backendConnectionState(),
              BackendConnectionState::degraded(Reason::keychainUnavailable, QDateTime()));
    EXPECT_TRUE(spinUntil(
        [&] { return h.log.contains("[Keychain] The keyring stays locked: the unlock prompt was dismissed"); }));

    // Every scheduled retry reads again without a prompt; running out of
    // them does not turn a locked keyring into a lost network.
    const char* exhausted = "Max session restore retry attempts reached (10)";
    for (int attempt = 1; attempt <= AccountService::maxRetryAttempts; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(service.hasScheduledRetry());
        const int reads = h.store.reads;
        h.clock.advance(std::chrono::seconds(91));  // past the longest delay
        ASSERT_TRUE(spinUntil([&] { return h.store.reads > reads; }));
        ASSERT_TRUE(spinUntil([&] { return service.hasScheduledRetry() || h.log.contains(exhausted); }));
    }
    EXPECT_TRUE(h.log.contains(exhausted));
    EXPECT_FALSE(service.hasScheduledRetry());
    EXPECT_EQ(h.store.unlocks, 1);
    EXPECT_EQ(service.backendConnectionState(),
              BackendConnectionState::degraded(Reason::keychainUnavailable, QDateTime()));

    // The user's retry asks again; dismissed, nothing changes.
    runTask(service.retrySessionRestore());
    ASSERT_TRUE(promptAnswered());
    EXPECT_EQ(h.store.unlocks, 2);
    EXPECT_EQ(service.backendConnectionState().reason, Reason::keychainUnavailable);
    EXPECT_TRUE(backend.server->requests().empty());

    // Unlocked at the prompt: the token is read and the session refreshed.
    h.store.unlockGranted = true;
    runTask(service.retrySessionRestore());
    ASSERT_TRUE(spinUntil([&] { return service.backendConnectionState() == BackendConnectionState::online(); }));
    EXPECT_EQ(h.store.unlocks, 3);
    EXPECT_TRUE(h.log.contains("[Keychain] Unlocked - restoring the session"));
    EXPECT_EQ(h.ready, 1);
    EXPECT_EQ(backend.count("POST", "/api/auth/refresh"), 1u);
}

// The unlock prompt stays open (nobody at the desktop yet): the launch does
// not wait for it. The cached user is signed in at once, a retry that comes
// due meanwhile waits for the answer instead of reading, and the answer
// decides: unlocked, the session is restored; closed, the waiting retry
// runs and the next is scheduled.
TEST_F(SessionRestorerTest, AnOpenUnlockPromptDoesNotHoldUpTheLaunch) {
    for (const bool granted : {true, false}) {
        SCOPED_TRACE(granted ? "unlocked at the prompt" : "prompt closed");
        signInEarlier();
        h.store.failReads = true;
        h.store.unlockGranted = granted;
        h.store.holdUnlocks(true);
        const int unlocks = h.store.unlocks;
        AccountService& service = h.start();
        ASSERT_TRUE(h.waitForRestore());
        ASSERT_TRUE(spinUntil([&] { return h.store.unlocks == unlocks + 1; }));
        EXPECT_TRUE(service.isUnlockingKeyring());
        ASSERT_TRUE(service.authState().isSignedIn());
        EXPECT_EQ(service.authState().user->email, readerEmail);
        EXPECT_EQ(h.session->state(), SessionState::active(readerEmail));
        EXPECT_EQ(service.backendConnectionState(),
                  BackendConnectionState::degraded(Reason::keychainUnavailable, QDateTime()));
        EXPECT_TRUE(backend.server->requests().empty());

        // The first retry comes due while the prompt is open: no read.
        ASSERT_TRUE(service.hasScheduledRetry());
        const int reads = h.store.reads;
        h.clock.advance(std::chrono::seconds(2));
        ferrow::test::spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(h.store.reads, reads);
        EXPECT_EQ(service.sessionRestoreRetryAttempts(), 1);

        h.store.holdUnlocks(false);
        ASSERT_TRUE(spinUntil([&] { return !service.isUnlockingKeyring(); }));
        if (granted) {
            ASSERT_TRUE(
                spinUntil([&] { return service.backendConnectionState() == BackendConnectionState::online(); }));
            EXPECT_EQ(h.ready, 1);
            EXPECT_EQ(backend.count("POST", "/api/auth/refresh"), 1u);
            EXPECT_FALSE(service.hasScheduledRetry());
        } else {
            ASSERT_TRUE(spinUntil([&] { return service.sessionRestoreRetryAttempts() == 2; }));
            EXPECT_GT(h.store.reads, reads);
            EXPECT_TRUE(service.hasScheduledRetry());
            EXPECT_EQ(service.backendConnectionState().reason, Reason::keychainUnavailable);
            EXPECT_EQ(h.ready, 0);
        }
        EXPECT_EQ(h.store.unlocks, unlocks + 1);
        h.store.failReads = false;
        h.restart();
    }
}

// A session begun while the prompt is open (a sign-in) is not restored
// over when the keyring is unlocked afterwards; the unlock of the banner
// asks once while a prompt is open.
TEST_F(SessionRestorerTest, ASignInWhileThePromptIsOpenIsNotRestoredOver) {
    h.putItem(AccountService::refreshTokenKey, "an-earlier-session");
    h.store.failReads = true;
    h.store.holdUnlocks(true);
    AccountService& service = h.start();
    ASSERT_TRUE(h.waitForRestore());
    ASSERT_TRUE(spinUntil([&] { return h.store.unlocks == 1; }));
    EXPECT_EQ(service.authState(), AuthState::unknown());  // nothing cached to sign in with
    service.unlockKeyring();  // the prompt is open already
    EXPECT_TRUE(service.isUnlockingKeyring());

    bool signedIn = false;
    ferrow::app::TaskScope scope;
    scope.spawn(service.login(readerEmail, readerPassword), [&](std::exception_ptr) { signedIn = true; });
    ASSERT_TRUE(spinUntil([&] { return service.hasAccessToken(); }));
    h.store.failReads = false;
    h.store.unlockGranted = true;
    h.store.holdUnlocks(false);
    ASSERT_TRUE(spinUntil([&] { return signedIn; }));
    ASSERT_TRUE(spinUntil([&] { return !service.isUnlockingKeyring(); }));
    ferrow::test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(h.store.unlocks, 1);
    EXPECT_FALSE(h.log.contains("restoring the session"));
    EXPECT_EQ(backend.count("POST", "/api/auth/refresh"), 0u);
    EXPECT_EQ(service.backendConnectionState(), BackendConnectionState::online());
    EXPECT_EQ(h.session->state(), SessionState::active(readerEmail));
    EXPECT_EQ(h.ready, 1);
}

TEST_F(SessionRestorerTest, ATokenThatIsNotUtf8ReadsAsAFailingStore) {
    h.putItem(AccountService::refreshTokenKey, QByteArray("\xc3\x28", 2));
    AccountService& service = h.start();
    ASSERT_TRUE(h.waitForRestore());
    EXPECT_EQ(service.authState(), AuthState::unknown());
    EXPECT_EQ(service.backendConnectionState().reason, Reason::keychainUnavailable);
    EXPECT_TRUE(h.log.contains("[Keychain] Read succeeded but data decode failed for refreshToken"));
    EXPECT_TRUE(backend.server->requests().empty());
}

TEST_F(SessionRestorerTest, APendingTokenAloneRecoversTheSession) {
    signInEarlier();
    // A new token that could not be stored: only the parked one is left.
    const QByteArray token = h.item(AccountService::refreshTokenKey).data;
    h.store.files().remove(AccountService::keychainServiceName, AccountService::refreshTokenKey);
    h.putItem(AccountService::pendingRefreshTokenKey, token);
    h.preferences->remove(AccountService::cachedUserKey);
    AccountService& service = h.start();
    ASSERT_TRUE(h.waitForRestore());
    ASSERT_TRUE(service.authState().isSignedIn());
    EXPECT_EQ(h.ready, 1);
    EXPECT_TRUE(spinUntil([&] { return !h.item(AccountService::pendingRefreshTokenKey).isFound(); }));
    EXPECT_TRUE(h.item(AccountService::refreshTokenKey).isFound());
    const std::string log = h.log.all();
    const std::string line = "Session recovered using pending token";
    EXPECT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line), log.rfind(line));
}

TEST_F(SessionRestorerTest, RetryingCancelsTheScheduledRetryAndStartsOver) {
    signInEarlier();
    backend.server->script("POST", "/api/auth/refresh", ScriptedAnswer::reply(500, R"({"error":"down"})"));
    AccountService& service = h.start();
    ASSERT_TRUE(h.waitForRestore());
    ASSERT_TRUE(service.hasScheduledRetry());
    EXPECT_EQ(service.backendConnectionState().reason, Reason::networkError);
    EXPECT_TRUE(service.authState().isSignedIn());  // still the cached user

    runTask(service.retrySessionRestore());
    ASSERT_TRUE(h.waitForRestore());
    EXPECT_FALSE(service.hasScheduledRetry());
    EXPECT_EQ(service.sessionRestoreRetryAttempts(), 0);
    EXPECT_EQ(service.backendConnectionState(), BackendConnectionState::online());
    EXPECT_EQ(h.ready, 1);
    // The cancelled retry never runs.
    const size_t before = backend.server->requests().size();
    h.clock.advance(std::chrono::minutes(2));
    ferrow::test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(backend.server->requests().size(), before);
}

TEST_F(SessionRestorerTest, AnUndecodableCachedRecordReadsAsNone) {
    signInEarlier();
    h.preferences->setObject(AccountService::cachedUserKey, QJsonObject());
    h.preferences->flush();
    AccountService& service = h.start();
    ASSERT_TRUE(h.waitForRestore());
    // No cache to start from: the network restore signs the user in.
    ASSERT_TRUE(service.authState().isSignedIn());
    EXPECT_EQ(h.ready, 1);
    EXPECT_TRUE(h.log.contains("[SessionRestore] Failed to decode cached user (likely model change)"));
    EXPECT_TRUE(h.log.contains("[SessionRestore] No cache — attempting network restore"));
    EXPECT_EQ(service.loadCachedUser()->email, readerEmail);  // replaced by the fetched record
}

// After the last retry the connection is given up on (offline); the next
// success of any kind (the user's retry, a sign-in, a registration) brings
// it back online.
TEST_F(SessionRestorerTest, OfflineAfterTheLastRetryEndsWithTheNextSuccess) {
    using ferrow::app::AuthRegion;
    const std::vector<std::pair<const char*, std::function<void(AccountService&)>>> successes = {
        {"the user's retry",
         [&](AccountService& service) {
             runTask(service.retrySessionRestore());
             ASSERT_TRUE(h.waitForRestore());
         }},
        {"a sign-in", [](AccountService& service) { runTask(service.login(readerEmail, readerPassword)); }},
        {"a registration",
         [](AccountService& service) {
             runTask(service.registerAccount(QStringLiteral("newcomer@example.com"), readerPassword, AuthRegion::eu,
                                             false));
         }},
    };
    signInEarlier();
    for (const auto& [name, succeed] : successes) {
        SCOPED_TRACE(name);
        backend.server->clearScripts();
        // Every check of the cached session is answered "busy", the ten retries' too.
        backend.server->script("POST", "/api/auth/refresh", ScriptedAnswer::reply(503, R"({"error":"busy"})"), 11);
        AccountService& service = h.start();
        for (int attempt = 1; attempt <= AccountService::maxRetryAttempts; ++attempt) {
            ASSERT_TRUE(spinUntil([&] {
                return service.sessionRestoreRetryAttempts() == attempt && service.hasScheduledRetry();
            })) << "retry " << attempt;
            h.clock.advance(std::chrono::seconds(91));  // past the longest delay
        }
        ASSERT_TRUE(spinUntil(
            [&] { return service.backendConnectionState().kind == BackendConnectionState::Kind::offline; }));
        EXPECT_FALSE(service.hasScheduledRetry());
        EXPECT_TRUE(service.authState().isSignedIn());  // still the cached user

        succeed(service);
        EXPECT_EQ(service.backendConnectionState(), BackendConnectionState::online());
        EXPECT_TRUE(service.authState().isSignedIn());
        EXPECT_EQ(h.session->state(), SessionState::active(service.authState().user->email));
        // Nothing more is scheduled: the connection holds.
        EXPECT_FALSE(service.hasScheduledRetry());
        EXPECT_EQ(service.sessionRestoreRetryAttempts(), 0);
        h.restart();
    }
}

// Only a missing or rejected token signs out; every other failure may pass.
TEST(SessionRestorerClassifyTest, FailuresFallIntoTheirClasses) {
    using Class = SessionRestorer::FailureClass;
    const std::vector<std::pair<std::exception_ptr, Class>> cases = {
        {std::make_exception_ptr(AuthError::notAuthenticated()), Class::rejected},
        {std::make_exception_ptr(AuthError::coded(AuthErrorCode::sessionExpired)), Class::rejected},
        {std::make_exception_ptr(AuthError::coded(AuthErrorCode::sessionExpired, 5.0)), Class::rejected},
        {std::make_exception_ptr(AuthError::networkError()), Class::transient},
        {std::make_exception_ptr(AuthError::unrecognised()), Class::transient},
        {std::make_exception_ptr(AuthError::coded(AuthErrorCode::linkExpired)), Class::transient},
        {std::make_exception_ptr(AuthError::coded(AuthErrorCode::tooManyAttempts, 30.0)), Class::transient},
        {std::make_exception_ptr(ferrow::shared::DecodingError::typeMismatch({}, "an object", "text")), Class::foreign},
        {std::make_exception_ptr(std::runtime_error("anything else")), Class::foreign},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(SessionRestorer::classify(cases[i].first), cases[i].second) << "case " << i;
    }
}
