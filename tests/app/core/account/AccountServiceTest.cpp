/*
 * Drives AccountService against a scripted backend and checks what the caller, the secret store,
 * the log and the server see of sign-in, refresh, logout and account deletion. A test starts the
 * service through the harness, waits for the restore at start to end, and then runs its calls with
 * runTask, or with taskError where a failure is due. The backend records requests and plays
 * scripted answers, while the harness holds the stored items, the manual clock and the counters of
 * session events. Since requests are counted, a test that counts them clears the records between
 * its set-up and the step it measures.
 */
#include "app/core/account/AccountService.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <set>

#include "app/core/account/AuthError.h"
#include "core/account/AccountHarness.h"
#include "shared/DecodingError.h"
#include "support/FileMode.h"

using ferrow::app::AccountService;
using ferrow::app::AuthError;
using ferrow::app::AuthErrorCode;
using ferrow::app::AuthRegion;
using ferrow::app::AuthState;
using ferrow::app::SessionState;
using ferrow::devbackend::ScriptedAnswer;
using ferrow::test::AccountHarness;
using ferrow::test::runTask;
using ferrow::test::spinUntil;
using ferrow::test::taskError;
using ferrow::test::TestBackend;

using ferrow::test::readerEmail;
using ferrow::test::readerPassword;

namespace {


class AccountServiceTest : public ::testing::Test {
protected:
    // The account has to exist before a login. Tests that register either script the reply or use
    // another address.
    void SetUp() override { backend.server->ensureUser(readerEmail.toStdString(), readerPassword.toStdString()); }

    // Gives a service that has been through a real login, so its tokens come from the backend.
    // EXPECT_TRUE stands here because ASSERT_TRUE returns without a value, which a function
    // returning a reference does not allow. The requests of this login stay on record, so a caller
    // that counts has to clear them first.
    AccountService& signedIn() {
        AccountService& service = h.start();
        EXPECT_TRUE(h.waitForRestore());
        runTask(service.login(readerEmail, readerPassword));
        return service;
    }

    // Declared before the harness that is built from it. Members are destroyed in reverse order,
    // so the backend outlives the harness.
    TestBackend backend;
    AccountHarness h{backend};
};

}  // namespace

TEST_F(AccountServiceTest, LoginFetchesTheUserAndAnnouncesTheSessionOnce) {
    AccountService& service = h.start();
    ASSERT_TRUE(h.waitForRestore());
    // Leaves just the login on record for the count of two below: the POST of the credentials,
    // then the GET of the user with the token it returned.
    backend.server->clearRequests();
    runTask(service.login(readerEmail, readerPassword));

    ASSERT_TRUE(service.authState().isSignedIn());
    EXPECT_EQ(service.authState().user->email, readerEmail);
    // One announcement for the whole sign-in, although it takes two requests.
    EXPECT_EQ(h.ready, 1);
    EXPECT_EQ(h.session->state(), SessionState::active(readerEmail));
    EXPECT_FALSE(service.isLoading());
    EXPECT_FALSE(service.error());
    EXPECT_TRUE(h.item(AccountService::refreshTokenKey).isFound());

    auto requests = backend.server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/api/auth/login");
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(requests[0].body)).object();
    // QJsonObject gives its keys sorted, so comparing with an alphabetical list checks the exact
    // set of fields, whatever order they were sent in.
    EXPECT_EQ(body.keys(), (QStringList{"device_name", "email", "password"}));
    EXPECT_EQ(body["device_name"].toString(), "test-host");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/api/auth/me");
    // Exactly the two headers of the account requests; no signature, no application User-Agent.
    const std::set<std::string> transport = {"host", "connection", "accept-encoding", "accept-language",
                                             "user-agent", "content-length"};
    // Headers that the HTTP stack adds by itself are dropped and the rest is compared as a whole
    // set, so an extra header fails the test just as a missing one does. The login at index 0 has
    // no token yet and so no authorization header; the request at index 1 carries it.
    for (size_t i = 0; i < requests.size(); ++i) {
        std::set<std::string> own;
        for (const auto& [name, value] : requests[i].headers) {
            if (!transport.count(name)) own.insert(name);
        }
        const std::set<std::string> expected =
            i == 0 ? std::set<std::string>{"content-type"} : std::set<std::string>{"authorization", "content-type"};
        EXPECT_EQ(own, expected) << requests[i].path;
        EXPECT_EQ(requests[i].header("content-type"), "application/json");
        // rfind with position 0 matches at the start of the text or not at all, so npos means that
        // the value does not begin with the prefix. The bearer check below uses the same call and
        // wants 0; "ey" is how a JWT begins, being the base64url form of an opening brace and
        // quote.
        EXPECT_EQ(requests[i].header("user-agent").rfind("Ferrow/", 0), std::string::npos);
    }
    EXPECT_EQ(requests[1].header("authorization").rfind("Bearer ey", 0), 0u);

    // The cached record lives in a private preferences file.
    h.preferences->flush();
    // Access for the owner alone, on the directory as well as on the file. The modes are read from
    // disk, hence the flush before them.
    EXPECT_EQ(ferrow::test::fileMode(h.dir.path() / "state"), 0700u);
    EXPECT_EQ(ferrow::test::fileMode(h.dir.path() / "state" / "preferences.json"), 0600u);
    EXPECT_EQ(service.loadCachedUser()->email, readerEmail);
}

TEST_F(AccountServiceTest, ConcurrentCallersShareOneRefresh) {
    // Has to come before the login, whose own token must already be a short-lived one.
    backend.server->setJwtTtl(std::chrono::seconds(30));
    AccountService& service = signedIn();
    const auto firstJwtExpiry = service.accessTokenExpiry();
    ASSERT_TRUE(firstJwtExpiry);
    backend.server->clearRequests();

    // A 30-second token is inside the one-minute margin: each caller wants a refresh.
    std::vector<std::optional<QString>> tokens(3);
    // Declared after tokens and so destroyed before them, because the spawned tasks hold pointers
    // into the vector. Its size stays at 3 from the start, so these pointers remain valid.
    ferrow::app::TaskScope scope;
    for (auto& token : tokens) {
        // All three calls are spawned before the event loop is waited on, so they overlap instead
        // of each finding the result of the one before.
        scope.spawn(ferrow::test::detail::storeResult(service.validAccessToken(), &token));
    }
    // A slot stays empty until its task has stored a token, so this waits for all three callers.
    ASSERT_TRUE(spinUntil([&] { return tokens[0] && tokens[1] && tokens[2]; }));
    EXPECT_EQ(backend.count("POST", "/api/auth/refresh"), 1u);
    EXPECT_EQ(*tokens[0], *tokens[1]);
    EXPECT_EQ(*tokens[1], *tokens[2]);
    // The total is checked besides the refresh count, so a request to another path would show up
    // too.
    EXPECT_EQ(backend.server->requests().size(), 1u);
    // The rotated token replaced the stored one, and nothing is left parked.
    EXPECT_TRUE(h.item(AccountService::refreshTokenKey).isFound());
    // The parked copy may be removed after the callers have got their token, hence a wait and not
    // a direct check.
    EXPECT_TRUE(spinUntil([&] { return !h.item(AccountService::pendingRefreshTokenKey).isFound(); }));
}

TEST_F(AccountServiceTest, A401RefreshesOnceAndReissuesOnceThenIsMapped) {
    AccountService& service = signedIn();
    backend.server->clearRequests();
    // Given without a count, the 401 answers one request, and the next GET gets the backend's
    // normal reply. The sequence is GET with 401, POST refresh, GET with success, which makes the
    // counts 2 and 1.
    backend.server->script("GET", "/api/auth/me",
                           ScriptedAnswer::reply(401, R"({"error":"expired","code":"INVALID_TOKEN"})"));
    runTask(service.fetchCurrentUser());
    EXPECT_EQ(backend.count("GET", "/api/auth/me"), 2u);
    EXPECT_EQ(backend.count("POST", "/api/auth/refresh"), 1u);
    // The re-issued request carried the new token.
    auto requests = backend.server->requests();
    // The first record is the rejected GET and the last one its repetition, with the refresh
    // between them.
    EXPECT_NE(requests.front().header("authorization"), requests.back().header("authorization"));

    backend.server->clearRequests();
    // Ten answers are more than the call may use up. The counts still end at 2 and 1, so a second
    // 401 after the refresh ends the call instead of starting another round. This body has no
    // code, so sessionExpired follows from the status.
    backend.server->script("GET", "/api/auth/me", ScriptedAnswer::reply(401, R"({"error":"nope"})"), 10);
    auto error = taskError<AuthError>(service.fetchCurrentUser());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), AuthErrorCode::sessionExpired);
    EXPECT_EQ(backend.count("GET", "/api/auth/me"), 2u);
    EXPECT_EQ(backend.count("POST", "/api/auth/refresh"), 1u);
}

TEST_F(AccountServiceTest, WithoutTheCaTheCallFailsOnTls) {
    auto options = h.options();
    options.endpoint = backend.untrustedEndpoint();
    AccountService& service = h.start(options);
    ASSERT_TRUE(h.waitForRestore());
    auto error = taskError<AuthError>(service.login(readerEmail, readerPassword));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), AuthError::Kind::networkError);
    EXPECT_EQ(service.error(), "Network error. Please check your connection.");
    // No request on record means that the handshake failed before the credentials were sent.
    EXPECT_TRUE(backend.server->requests().empty());
    EXPECT_FALSE(service.authState().isSignedIn());
}

TEST_F(AccountServiceTest, ASignInWhoseUserFetchFailsLeavesNoTokenAnywhere) {
    AccountService& service = h.start();
    ASSERT_TRUE(h.waitForRestore());
    // The login request itself succeeds and yields tokens; the fetch of the user after it fails.
    // The service therefore has to take back a sign-in that is half done.
    backend.server->script("GET", "/api/auth/me", ScriptedAnswer::reply(500, R"({"error":"down"})"));
    auto error = taskError<AuthError>(service.login(readerEmail, readerPassword));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), AuthError::Kind::unrecognised);
    EXPECT_EQ(service.error(), "Something went wrong. Please try again.");
    EXPECT_FALSE(service.hasAccessToken());
    EXPECT_FALSE(service.hasRefreshToken());
    // The status itself is compared, so that a definite absence is what passes.
    EXPECT_EQ(h.item(AccountService::refreshTokenKey).status, ferrow::app::SecretResult::Status::notFound);
    EXPECT_EQ(h.item(AccountService::pendingRefreshTokenKey).status, ferrow::app::SecretResult::Status::notFound);
    // The session is announced after the user is known, so this sign-in announces none.
    EXPECT_EQ(h.ready, 0);
    EXPECT_FALSE(service.authState().isSignedIn());
}

TEST_F(AccountServiceTest, AnOfflineLogoutStaysSignedOutAtTheNextStart) {
    AccountService& service = signedIn();
    // A refresh that never gets an answer leaves its token parked (the HTTP
    // stack tries a few times on a dropped kept-alive connection).
    backend.server->script("POST", "/api/auth/refresh", ScriptedAnswer::dropped(), 10);
    auto refreshError = taskError<AuthError>(service.refreshAccessToken());
    ASSERT_TRUE(refreshError);
    EXPECT_EQ(refreshError->kind(), AuthError::Kind::networkError);
    // Precondition for the rest of the test: logout now has two items to remove, the stored token
    // and the parked one.
    ASSERT_TRUE(h.item(AccountService::pendingRefreshTokenKey).isFound());

    // The refresh script may have answers left. It is removed so that the logout request is the
    // one being dropped.
    backend.server->clearScripts();
    backend.server->script("POST", "/api/auth/logout", ScriptedAnswer::dropped(), 10);
    // The task ends normally although its request gets no answer. The failure goes to the log, and
    // the local sign-out is carried out all the same.
    runTask(service.logout());
    EXPECT_EQ(service.authState(), AuthState::signedOut());
    EXPECT_EQ(h.ending, 1);
    EXPECT_TRUE(h.log.contains("Logout API call failed"));
    EXPECT_FALSE(h.item(AccountService::refreshTokenKey).isFound());
    EXPECT_FALSE(h.item(AccountService::pendingRefreshTokenKey).isFound());
    EXPECT_FALSE(service.loadCachedUser());

    // The next service finds what the first one left in storage. Records are cleared after the
    // restart and before the start, so an empty list at the end shows that the new service asked
    // the backend nothing.
    h.restart();
    backend.server->clearRequests();
    AccountService& next = h.start();
    ASSERT_TRUE(h.waitForRestore());
    EXPECT_EQ(next.authState(), AuthState::signedOut());
    EXPECT_TRUE(backend.server->requests().empty());
}

TEST_F(AccountServiceTest, DeleteAccountCancelsAScheduledRetry) {
    AccountService& service = signedIn();
    // A background refresh that fails schedules a retry.
    backend.server->script("POST", "/api/auth/refresh", ScriptedAnswer::reply(503, R"({"error":"busy"})"));
    // The task ends normally on a 503. The session counts as degraded, not as signed out, and a
    // retry is planned.
    runTask(service.retrySessionRestore());
    ASSERT_TRUE(spinUntil([&] { return service.hasScheduledRetry(); }));
    EXPECT_EQ(service.backendConnectionState().kind, ferrow::app::BackendConnectionState::Kind::degraded);

    // Deletion has to take the planned retry with it, or the retry would later try to restore the
    // session of an account that is gone.
    runTask(service.deleteAccount());
    EXPECT_FALSE(service.hasScheduledRetry());
    EXPECT_EQ(service.sessionRestoreRetryAttempts(), 0);
    EXPECT_EQ(h.ending, 1);
    EXPECT_EQ(service.authState(), AuthState::signedOut());
    EXPECT_FALSE(h.item(AccountService::refreshTokenKey).isFound());
    EXPECT_FALSE(h.item(AccountService::pendingRefreshTokenKey).isFound());

    backend.server->clearRequests();
    // Five minutes pass on the manual clock, then the event loop gets 100 ms of real time in which
    // a surviving timer would send its request.
    h.clock.advance(std::chrono::minutes(5));
    ferrow::test::spinFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(backend.server->requests().empty());
    EXPECT_EQ(service.authState(), AuthState::signedOut());
}

TEST_F(AccountServiceTest, AnExpiredTokenIsNotHandedOutWithoutARefreshToken) {
    AccountService& service = h.start();
    ASSERT_TRUE(h.waitForRestore());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QJsonObject user{{"id", "u-1"}, {"email", readerEmail}, {"region", "eu"}};
    // Signs in through a scripted registration whose reply has a jwt but no refresh_token, which
    // gives a session that cannot be renewed. exp is in seconds of system time, so now - 10 is a
    // token that ran out ten seconds ago.
    auto registerWith = [&](qint64 exp) {
        const QJsonObject reply{{"jwt", ferrow::test::unsignedJwt({{"exp", exp}})}, {"user", user}};
        backend.server->script("POST", "/api/auth/register",
                               ScriptedAnswer::reply(201, QJsonDocument(reply).toJson().toStdString()));
        runTask(service.registerAccount(readerEmail, readerPassword, AuthRegion::eu, false));
    };
    registerWith(now - 10);
    // An expired token does not stop the sign-in. It is refused when validAccessToken is asked for
    // it, and with nothing to renew it the answer is notAuthenticated.
    ASSERT_TRUE(service.authState().isSignedIn());
    EXPECT_FALSE(service.hasRefreshToken());
    auto error = taskError<AuthError>(service.validAccessToken());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), AuthError::Kind::notAuthenticated);

    // Not yet expired, though inside the refresh margin: still handed out.
    registerWith(now + 30);
    EXPECT_FALSE(runTask(service.validAccessToken()).isEmpty());
    // Covers both halves of the test: neither the expired token nor the one with 30 seconds left
    // led to a refresh call.
    EXPECT_EQ(backend.count("POST", "/api/auth/refresh"), 0u);
}

TEST_F(AccountServiceTest, ARefreshTokenThatCannotBeStoredKeepsTheStoredOne) {
    AccountService& service = signedIn();
    const QByteArray stored = h.item(AccountService::refreshTokenKey).data;
    // Set after the login, which had to store the token that the end of the test compares with.
    h.store.failWrites = true;
    // The login has written to the store as well, so the difference from this number is what
    // belongs to the refresh.
    const int writesBefore = h.store.writes;
    ferrow::app::TaskScope scope;
    bool done = false;
    // Spawned and not run to its end, because the clock has to be moved while the task waits. The
    // callback ignores the exception: done says that the task has ended, not how.
    scope.spawn(service.refreshAccessToken(), [&](std::exception_ptr) { done = true; });
    // Each failed write waits 0.1 s on the manual clock before its second
    // try: time moves only then, never while the request (whose deadline is
    // on the same clock) is on its way.
    ASSERT_TRUE(spinUntil([&] {
        // An odd difference means that a first try has failed and its second is still due. After
        // write 1 the clock moves and write 2 follows; the difference is then even and time stands
        // still until write 3, the first try of the next save.
        if ((h.store.writes - writesBefore) % 2 == 1) h.clock.advance(std::chrono::milliseconds(100));
        return done;
    }));
    EXPECT_TRUE(service.hasRefreshToken());
    EXPECT_EQ(h.item(AccountService::refreshTokenKey).data, stored);  // replaced atomically or not at all
    EXPECT_TRUE(h.log.contains("Failed to save new refresh token - pending token preserved for recovery"));
    EXPECT_TRUE(h.log.contains("Keychain save failed for refreshToken after retry"));
}

TEST_F(AccountServiceTest, BadRepliesGiveMappedErrors) {
    AccountService& service = h.start();
    ASSERT_TRUE(h.waitForRestore());
    // One reply to the login and the failure it must lead to. The two exception types have
    // separate catch blocks below, and each checks expected from its own side.
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::optional<AuthError> expected;  // nothing: a decoding error
    };
    // A code counts if its case matches and an error text comes with it. Otherwise the status
    // decides: 401 gives sessionExpired, while 400, 429 and 500 give unrecognised. retryAfter is
    // kept for TOO_MANY_ATTEMPTS, where 30 becomes 30.0, and dropped for the 401 with an unknown
    // code.
    const Case cases[] = {
        {"not JSON", 200, "hello", std::nullopt},
        {"HTML", 200, "<html><body>portal</body></html>", std::nullopt},
        {"no jwt", 200, R"({"refresh_token":"r"})", std::nullopt},
        {"jwt of another type", 200, R"({"jwt":5})", std::nullopt},
        {"user of another type", 200, R"({"jwt":"a.b.c","user":"me"})", std::nullopt},
        {"HTML error page", 500, "<html>oops</html>", AuthError::unrecognised()},
        {"known code", 401, R"({"error":"x","code":"INVALID_CREDENTIALS"})",
         AuthError::coded(AuthErrorCode::invalidCredentials)},
        {"lower-case code", 400, R"({"error":"x","code":"invalid_credentials"})", AuthError::unrecognised()},
        {"code without error text", 429, R"({"code":"TOO_MANY_ATTEMPTS"})", AuthError::unrecognised()},
        {"retry time", 429, R"({"error":"x","code":"TOO_MANY_ATTEMPTS","retryAfter":30})",
         AuthError::coded(AuthErrorCode::tooManyAttempts, 30.0)},
        {"401 with an unknown code", 401, R"({"error":"x","code":"WHATEVER","retryAfter":5})",
         AuthError::coded(AuthErrorCode::sessionExpired)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.server->script("POST", "/api/auth/login", ScriptedAnswer::reply(c.status, c.body));
        try {
            runTask(service.login(readerEmail, readerPassword));
            // Reached when login did not throw, which is wrong for each of the replies above.
            ADD_FAILURE() << "signed in";
        } catch (const AuthError& error) {
            // Has to precede the dereference in the next check: an AuthError where a decoding
            // error was due ends the test here.
            ASSERT_TRUE(c.expected) << error.what();
            EXPECT_TRUE(error == *c.expected) << error.what();
            EXPECT_EQ(service.error(), QString::fromUtf8(error.what()));
        } catch (const ferrow::shared::DecodingError& error) {
            EXPECT_FALSE(c.expected) << error.what();
            EXPECT_EQ(service.error(), QString::fromStdString(error.description()));
        }
        // One service goes through all the cases, so anything left over from a failed login would
        // carry into the next.
        EXPECT_FALSE(service.isLoading());
        EXPECT_FALSE(service.hasAccessToken());
    }
    // Comes from the case with the HTML error page: its body is not JSON, so there is neither a
    // code nor a message to log.
    EXPECT_TRUE(h.log.contains("Unmapped backend error: status=500 code=nil message=nil"));
    // Still working after all of that.
    runTask(service.login(readerEmail, readerPassword));
    EXPECT_TRUE(service.authState().isSignedIn());
}

TEST_F(AccountServiceTest, TheLogHoldsNoSecretAndNoWholeAddress) {
    AccountService& service = h.start();
    ASSERT_TRUE(h.waitForRestore());
    // An address of its own, because this registration is handled by the backend itself and SetUp
    // has already created the other account.
    const QString newcomer = QStringLiteral("newcomer@example.org");
    runTask(service.registerAccount(newcomer, readerPassword, AuthRegion::apac, true));
    runTask(service.resendVerificationEmail());
    const auto code = backend.server->latestVerificationCode();
    ASSERT_TRUE(code);
    runTask(service.verifyEmail(QString::fromStdString(*code)));
    EXPECT_TRUE(service.authState().user->emailVerified);
    runTask(service.logout());
    runTask(service.login(newcomer, readerPassword));
    runTask(service.refreshAccessToken());
    runTask(service.forgotPassword(newcomer));
    runTask(service.logout());

    // Every secret that crossed the wire.
    std::set<std::string> secrets = {readerPassword.toStdString(), *code, newcomer.toStdString(), "newcomer@"};
    // This test clears no requests, so the records reach back to the registration.
    for (const auto& request : backend.server->requests()) {
        const std::string bearer = request.header("authorization");
        // The prefix with its space is 7 characters long. The size check also keeps an empty
        // string out of the set, which would be found in any log.
        if (bearer.size() > 7) secrets.insert(bearer.substr(7));
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        if (body.contains("refresh_token")) secrets.insert(body["refresh_token"].toString().toStdString());
    }
    if (auto reset = backend.server->latestResetToken()) secrets.insert(*reset);
    // Keeps the search from passing for want of secrets: four entries are there from the start, so
    // at least four more must have come from the requests and the reset token.
    ASSERT_GE(secrets.size(), 8u);
    const std::string log = h.log.all();
    for (const std::string& secret : secrets) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    // The masked form keeps the first letter and the domain. Finding it also shows that the log
    // had content to search.
    EXPECT_NE(log.find("n***@example.org"), std::string::npos);
    EXPECT_NE(log.find("Logged in user"), std::string::npos);
}
