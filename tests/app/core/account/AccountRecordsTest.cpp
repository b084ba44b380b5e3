/*
 * Pins down the value records of the account code and the session state holder, with no backend
 * running. JSON texts go through the decoders, HTTP failures through the error mapping, and
 * hand-made tokens through the expiry reader; results are compared as whole values where equality
 * exists. Tests that check log lines own a TestLogger and pass it to the code under test. The last
 * test is one ordered script: its steps build on the state and the cached user left by the steps
 * before.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <algorithm>

#include "app/core/account/AccountService.h"
#include "app/core/account/AuthError.h"
#include "app/core/account/AuthRegion.h"
#include "app/core/account/AuthResponse.h"
#include "app/core/account/BackendConnectionState.h"
#include "app/core/account/SessionManager.h"
#include "app/core/account/UserAccount.h"
#include "core/account/AccountHarness.h"
#include "shared/DecodingError.h"
#include "support/TestLogger.h"

using ferrow::app::AccountService;
using ferrow::app::AuthError;
using ferrow::app::AuthErrorCode;
using ferrow::app::AuthRegion;
using ferrow::app::AuthResponse;
using ferrow::app::BackendConnectionState;
using ferrow::app::SessionManager;
using ferrow::app::SessionState;
using ferrow::app::UserAccount;
using ferrow::shared::DecodingError;
using Reason = BackendConnectionState::DegradedReason;

namespace {

// A text that does not parse, or whose top level is not an object, gives an empty object here. A
// typo in a test's JSON therefore shows up as missing keys, not as a parse failure.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Turns a DecodingError into an empty optional, so that a test can compare results or check for
// failure in one expression. Another exception type passes through and fails the test.
std::optional<UserAccount> decode(const char* json) {
    try {
        return UserAccount::decode(object(json));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

}  // namespace

TEST(AccountRecordsTest, UserAccountDecodesByKey) {
    auto plain = decode(R"({"id":"1","email":"a@b.c","region":"eu"})");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->emailVerified);
    EXPECT_FALSE(plain->marketingOptIn);
    EXPECT_FALSE(plain->createdAt);
    // An explicit null for a flag must count like an absent key, so this record equals the one
    // without the two flags.
    EXPECT_EQ(decode(R"({"id":"1","email":"a@b.c","region":"eu","email_verified":null,"marketing_opt_in":null})"), plain);
    auto dated = decode(R"({"id":"1","email":"a@b.c","region":"mars","created_at":86400,"auth_methods":"password,,passkey"})");
    ASSERT_TRUE(dated);
    // 86400 seconds is one day after the epoch, hence midnight UTC on 2 January 1970.
    EXPECT_EQ(*dated->createdAt, QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(dated->region, "mars");  // held as sent
    // The methods arrive as one comma-separated string. The empty piece between the two commas is
    // dropped, leaving two entries.
    EXPECT_EQ(dated->authMethodSet(), (QSet<QString>{"password", "passkey"}));
    // Pieces are not trimmed: the space after the comma stays part of " passkey", so it would not
    // match "passkey".
    EXPECT_EQ(decode(R"({"id":"1","email":"a@b.c","region":"eu","auth_methods":"password, passkey"})")->authMethodSet(),
              (QSet<QString>{"password", " passkey"}));
    EXPECT_TRUE(decode(R"({"id":"1","email":"a@b.c","region":"eu","auth_methods":""})")->authMethodSet().isEmpty());

    // One broken rule per record: region missing, region a number, date as text, date with a
    // fraction, flag as text, id missing. A wrong type is refused, not converted or replaced by a
    // default.
    for (const char* bad : {R"({"id":"1","email":"a@b.c"})", R"({"id":"1","email":"a@b.c","region":7})",
                            R"({"id":"1","email":"a@b.c","region":"eu","created_at":"1970-01-02T00:00:00Z"})",
                            R"({"id":"1","email":"a@b.c","region":"eu","created_at":1.5})",
                            R"({"id":"1","email":"a@b.c","region":"eu","email_verified":"yes"})",
                            R"({"email":"a@b.c","region":"eu"})"}) {
        EXPECT_FALSE(decode(bad)) << bad;
    }

    // Encoding writes dates as whole seconds, and only when present; a round trip is equal.
    UserAccount user = *plain;
    EXPECT_FALSE(user.toJson().contains("created_at"));
    EXPECT_FALSE(user.toJson().contains("auth_methods"));
    // 1900 ms is 1.9 s and must be written as 1: the fraction is cut off, not rounded up to 2.
    user.createdAt = QDateTime::fromMSecsSinceEpoch(1900, Qt::UTC);
    EXPECT_EQ(user.toJson()["created_at"].toInteger(), 1);
    // The round trip uses `dated`, whose date lies on a whole second. The 1900 ms date above would
    // come back as 1000 ms.
    EXPECT_EQ(UserAccount::decode(dated->toJson()), *dated);
}

TEST(AccountRecordsTest, SessionRepliesAndRegions) {
    AuthResponse reply = AuthResponse::decode(R"({"jwt":"a.b.c"})");
    EXPECT_EQ(reply.jwt, "a.b.c");
    EXPECT_FALSE(reply.refreshToken);
    EXPECT_FALSE(reply.user);
    // The jwt is the one required key. A refresh token alone is no usable reply.
    EXPECT_THROW(AuthResponse::decode(R"({"refresh_token":"r"})"), DecodingError);
    // The user may be absent, but one that is present must decode in full. This one lacks email
    // and region, and that fails the whole reply instead of dropping the user.
    EXPECT_THROW(AuthResponse::decode(R"({"jwt":"a","user":{"id":"1"}})"), DecodingError);
    EXPECT_THROW(AuthResponse::decode(""), DecodingError);

    // Raw values match by exact case, so "EU" is not "eu".
    EXPECT_FALSE(AuthRegion::fromRawValue("EU"));
    EXPECT_EQ(AuthRegion::fromRawValue("apac"), AuthRegion::apac);
    QList<AuthRegion> regions = AuthRegion::allCases();
    // Sorting keeps the check independent of the order in which allCases lists the regions, and
    // exercises their ordering too.
    std::sort(regions.begin(), regions.end());
    EXPECT_EQ(regions, (QList<AuthRegion>{AuthRegion::apac, AuthRegion::eu, AuthRegion::us}));
}

TEST(AccountRecordsTest, FailedRepliesMapToErrors) {
    ferrow::test::TestLogger log;
    struct Case {
        int status;
        const char* body;
        AuthError expected;
        bool logged;
    };
    // The status decides what a code means: INVALID_TOKEN is an expired session at 401, an expired
    // link at 400, and unrecognised at 403. A 401 with an unlisted code or an unreadable body
    // still ends as sessionExpired, but loses the retry delay: NOT_LISTED with 5 gives no delay.
    // TOO_MANY_ATTEMPTS is accepted even at 500 and keeps its 30 seconds. The rows that end
    // unrecognised are the ones that must leave a log line.
    const Case cases[] = {
        {401, R"({"error":"x","code":"INVALID_TOKEN","retryAfter":5})", AuthError::coded(AuthErrorCode::sessionExpired, 5.0), false},
        {400, R"({"error":"x","code":"INVALID_TOKEN","retryAfter":5})", AuthError::coded(AuthErrorCode::linkExpired, 5.0), false},
        {403, R"({"error":"x","code":"INVALID_TOKEN"})", AuthError::unrecognised(), true},
        {401, R"({"error":"x","code":"NOT_LISTED","retryAfter":5})", AuthError::coded(AuthErrorCode::sessionExpired), false},
        {401, "", AuthError::coded(AuthErrorCode::sessionExpired), false},
        {401, "not json", AuthError::coded(AuthErrorCode::sessionExpired), false},
        {500, "<html></html>", AuthError::unrecognised(), true},
        {500, R"({"error":"x","code":"TOO_MANY_ATTEMPTS","retryAfter":30})",
         AuthError::coded(AuthErrorCode::tooManyAttempts, 30.0), false},
        {400, R"({"code":"NO_CODE"})", AuthError::unrecognised(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The logger is shared by all rows. Without clearing, the line written for the 403 row
        // would still be found in the next row, which expects none.
        log.sink->clear();
        const AuthError error = AuthError::from(c.status, QByteArray(c.body), log.logger);
        EXPECT_TRUE(error == c.expected) << error.what();
        EXPECT_EQ(log.contains("Unmapped backend error"), c.logged);
    }
    EXPECT_EQ(std::string(AuthError::coded(AuthErrorCode::tooManyAttempts, 30.0).what()),
              "Too many attempts. Please request a new code.");
}

TEST(AccountRecordsTest, AccessTokenExpiry) {
    // Builds a three-part token with base64url and no padding, as JWTs are written. Header and
    // signature are plain "h" and "s", so the expiry must be read without checking either.
    const auto jwt = [](const char* payload) {
        return "h." + QByteArray(payload).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) + ".s";
    };
    // This payload is 18 bytes, a multiple of three, so it encodes without padding. The next one
    // is 10 bytes and becomes 14 characters, two short of a full group of four.
    EXPECT_EQ(AccountService::jwtExpiration(jwt(R"({"exp":1700000000})")), 1700000000);
    EXPECT_EQ(AccountService::jwtExpiration(jwt(R"({"exp":12})")), 12);  // padding needed
    EXPECT_FALSE(AccountService::jwtExpiration(jwt(R"({"exp":"1700000000"})")));
    EXPECT_FALSE(AccountService::jwtExpiration(jwt(R"([1])")));
    EXPECT_FALSE(AccountService::jwtExpiration(jwt(R"({"iat":1})")));
    // Undecodable text, two parts and four parts all give no expiry. The last case carries a good
    // payload, so the part count alone must refuse it.
    EXPECT_FALSE(AccountService::jwtExpiration("h.!!!.s"));
    EXPECT_FALSE(AccountService::jwtExpiration("a.b"));
    EXPECT_FALSE(AccountService::jwtExpiration(jwt(R"({"exp":1})") + ".d"));
}

TEST(AccountRecordsTest, ConnectionStatesCompareWithoutDatesAndHaveTexts) {
    ferrow::test::TestLogger log;
    ferrow::app::Localizer localizer(QStringLiteral(":/i18n"), log.logger);
    const QDateTime earlier = QDateTime::fromSecsSinceEpoch(1);
    const QDateTime later = QDateTime::fromSecsSinceEpoch(2);
    // Equality covers kind and reason but leaves out the time, so a repeated failure of the same
    // sort compares equal to the earlier one.
    EXPECT_EQ(BackendConnectionState::degraded(Reason::networkError, earlier),
              BackendConnectionState::degraded(Reason::networkError, later));
    EXPECT_FALSE(BackendConnectionState::degraded(Reason::networkError, earlier) ==
                 BackendConnectionState::degraded(Reason::serverError, earlier));
    EXPECT_EQ(BackendConnectionState::offline(earlier), BackendConnectionState::offline(later));
    EXPECT_FALSE(BackendConnectionState::online() == BackendConnectionState::offline(earlier));
    EXPECT_EQ(BackendConnectionState::degraded(Reason::keychainUnavailable, later).statusMessage(localizer),
              "Waiting for keyring access - using cached data");
    EXPECT_EQ(BackendConnectionState::online().statusMessage(localizer), "Connected to Ferrow servers");
    EXPECT_EQ(BackendConnectionState::reasonFromRawValue("token_refresh_failed"), Reason::tokenRefreshFailed);
    EXPECT_FALSE(BackendConnectionState::reasonFromRawValue("other"));
}

// Only a lost network makes the backend unreachable; the keyring, the
// session or a server failing are other troubles.
TEST(AccountRecordsTest, OnlyANetworkFailureMakesTheBackendUnreachable) {
    const QDateTime since = QDateTime::fromSecsSinceEpoch(1);
    const std::vector<std::pair<BackendConnectionState, bool>> cases = {
        {BackendConnectionState::online(), false},
        {BackendConnectionState::offline(since), true},
        {BackendConnectionState::degraded(Reason::networkError, since), true},
        {BackendConnectionState::degraded(Reason::serverError, since), false},
        {BackendConnectionState::degraded(Reason::tokenRefreshFailed, since), false},
        {BackendConnectionState::degraded(Reason::sessionRestoreFailed, since), false},
        {BackendConnectionState::degraded(Reason::keychainUnavailable, since), false},
    };
    for (const auto& [state, unreachable] : cases) {
        // The reason alone does not identify a row, since an online state can carry one as well;
        // the number of the kind is added to tell them apart.
        SCOPED_TRACE(BackendConnectionState::rawValue(state.reason).toStdString() + " " +
                     std::to_string(static_cast<int>(state.kind)));
        EXPECT_EQ(state.isUnreachable(), unreachable);
    }
}

TEST(SessionManagerTest, TransitionsKeepTheLastAddressAndLogItMasked) {
    ferrow::test::TestLogger log;
    SessionManager session(log.logger);
    int announced = 0;
    // The lambda runs directly inside the emitting call, so the counter is up to date as soon as a
    // transition returns.
    QObject::connect(&session, &SessionManager::stateChanged, [&] { ++announced; });
    EXPECT_EQ(session.state(), SessionState::of(SessionState::Kind::unknown));
    EXPECT_FALSE(session.currentEmail());

    // With neither a given address, a current one nor a cached user, going offline falls back to
    // none.
    session.transitionToOffline();
    EXPECT_EQ(session.state(), SessionState::of(SessionState::Kind::none));
    EXPECT_TRUE(log.contains("no email to preserve for offline"));

    UserAccount user = *decode(R"({"id":"1","email":"someone@example.com","region":"eu"})");
    session.transitionToActive(user);
    EXPECT_EQ(SessionManager::statusDescription(session.state()), "Signed in as someone@example.com");
    session.transitionToOffline();
    EXPECT_EQ(session.state(), SessionState::offline("someone@example.com"));
    EXPECT_EQ(SessionManager::statusDescription(session.state()), "Offline (someone@example.com)");
    // An address passed in wins over the one held by the current state.
    session.transitionToOffline(QStringLiteral("other@example.com"));
    EXPECT_EQ(session.state().email, "other@example.com");
    session.transitionToUnknown();
    session.transitionToOffline();
    EXPECT_EQ(session.state(), SessionState::offline("someone@example.com"));  // from the cached user
    session.transitionToNone();
    session.transitionToNone();
    EXPECT_FALSE(session.cachedUser());
    EXPECT_FALSE(session.currentEmail());
    // Eight transitions were made since connecting, and the second transitionToNone counts
    // although the state was already none.
    EXPECT_EQ(announced, 8);  // every assignment, changed or not
    // The full address appears in the status texts for the user but must stay out of the log,
    // where the first letter and the domain remain.
    EXPECT_FALSE(log.contains("someone@example.com"));
    EXPECT_TRUE(log.contains("Session state: SessionState.active(s***@example.com) → offline(s***@example.com)"));
}
