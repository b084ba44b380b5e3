/*
 * Exercises the account backend from outside, over HTTPS, in two ways. The DevBackendTest fixture
 * runs it inside the test process, where a test can move its clock, script its answers and read
 * the latest codes and tokens; the executable tests start the real program and judge it by output,
 * files and exit status. In the fixture, the backend's log and mailbox callbacks fill two vectors
 * that share one mutex with the test body. No account exists at first, so the fixture's tests
 * begin with registerUser(), and those that need a session go on to login().
 */
#include "DevBackend.h"
#include "AccountRoutes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <mutex>

#include "HttpsTestClient.h"
#include "app/support/TestProcess.h"
#include "shared/RequestCanonicalizer.h"
#include "support/TempDir.h"

using ferrow::devbackend::DevBackend;
using ferrow::devbackend::ScriptedAnswer;
using ferrow::shared::RequestCanonicalizer;
using ferrow::test::HttpsTestClient;
using ferrow::test::readerEmail;
using ferrow::test::readerPassword;
using ferrow::test::TempDir;
using nlohmann::json;

namespace {

// The backend and signedHeaders() must hold the same key, or no ticket request would verify. The
// executable tests hand it over in a file instead.
const std::string signingKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

class DevBackendTest : public ::testing::Test {
protected:
    // Both callbacks lock the mutex because the backend may call them while the test thread is
    // reading the vectors. A test must therefore not hold the lock while it waits for a reply: the
    // backend would wait in the callback and the request would hang.
    void SetUp() override {
        DevBackend::Options options;
        options.dataDirectory = dir.path() / "data";
        options.signingKey = signingKey;
        options.passwordIterations = 1000;
        options.log = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            logLines.push_back(line);
        };
        options.mailbox = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            mail.push_back(line);
        };
        backend = std::make_unique<DevBackend>(options);
        client = std::make_unique<HttpsTestClient>(backend->baseUrl(), backend->caCertificatePem());
    }

    // Registers with a valid region and password and returns the reply with its jwt and user. The
    // check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    json registerUser(const std::string& address = readerEmail) {
        auto reply = client->post("/api/auth/register",
                                  {{"email", address}, {"password", readerPassword}, {"region", "eu"}, {"marketing_opt_in", true}});
        EXPECT_EQ(reply.status, 201) << reply.body;
        return reply.json();
    }

    // Signs in as readerEmail and expects success; tests that want a refusal post to the route
    // directly.
    json login(const std::string& pass = readerPassword) {
        auto reply = client->post("/api/auth/login", {{"email", readerEmail}, {"password", pass}, {"device_name", "test"}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json();
    }

    // Returns the whole reply without checking it, since many callers expect a refusal.
    HttpsTestClient::Reply refresh(const std::string& token) {
        return client->post("/api/auth/refresh", {{"refresh_token", token}});
    }

    // Headers of a request signed with the shared key at `timestamp`.
    std::map<std::string, std::string> signedHeaders(const std::string& body, int64_t timestamp,
                                                     const std::string& nonce, const std::string& bearer) {
        // Dereferenced below without a check, so signingKey has to stay a key that decodeKey()
        // accepts.
        auto key = RequestCanonicalizer::decodeKey(signingKey);
        const std::string ts = std::to_string(timestamp);
        // The signature is computed over time stamp, nonce, method, path and body. The path is
        // fixed, so these headers fit the ticket route alone. The bearer is not among the signed
        // values, which lets a test remove it and leave the signature correct.
        return {{"X-Ferrow-Timestamp", ts},
                {"X-Ferrow-Nonce", nonce},
                {"X-Ferrow-Version", "1"},
                {"X-Ferrow-Signature", RequestCanonicalizer::signature(
                                           *key, RequestCanonicalizer::canonicalText(ts, nonce, "POST",
                                                                                     "/api/auth/ws-ticket", body))},
                {"Authorization", "Bearer " + bearer}};
    }

    // Joins the database file with the journal and write-ahead log that SQLite may keep beside it,
    // because recent writes can still sit in those. A file that does not exist adds nothing.
    std::string fileBytes() const {
        std::string all;
        for (const char* suffix : {"", "-journal", "-wal"}) {
            std::ifstream in(backend->databasePath().string() + suffix, std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), {});
        }
        return all;
    }

    TempDir dir;
    // Declared before the backend, as are the two vectors, so they still exist if a callback runs
    // while the backend is being destroyed.
    std::mutex mutex;
    std::vector<std::string> logLines;
    std::vector<std::string> mail;
    std::unique_ptr<DevBackend> backend;
    std::unique_ptr<HttpsTestClient> client;
};

// The accounts database opens through a linked folder (a build tree on
// another disk); a link in a folder every account can write is refused, and
// the message says so.
TEST(DevBackendExecutableTest, OpensItsDatabaseThroughALinkedFolder) {
    namespace fs = std::filesystem;
    TempDir dir;
    // The temporary stream closes at the end of the statement, so the key is on disk before a
    // process reads it.
    std::ofstream(dir.path() / "key") << signingKey << "\n";
    fs::create_directories(dir.path() / "other-disk" / "tree");
    fs::create_symlink(dir.path() / "other-disk" / "tree", dir.path() / "build");
    fs::create_directories(dir.path() / "shared");
    // Set explicitly, because the process's umask would otherwise take the write permission for
    // others away from the new folder.
    fs::permissions(dir.path() / "shared", fs::perms(0777));
    // Both links lead to the same target; what differs is the folder the link lies in, so the
    // refusal cannot come from the target.
    fs::create_symlink(dir.path() / "other-disk" / "tree", dir.path() / "shared" / "tree");
    // Starts the program with the given data directory. The name goes into the certificate and
    // output files, which keeps the two runs apart.
    auto start = [&](const fs::path& data, const std::string& name) {
        ferrow::test::TestProcess::Options options;
        options.arguments = {DEVBACKEND_PATH,      "--data-dir",  data.string(),
                             "--ca-out",           (dir.path() / (name + ".pem")).string(),
                             "--signing-key-file", (dir.path() / "key").string(),
                             "--seed-user",        "seed@example.com:seed password"};
        options.outputFile = dir.path() / (name + ".txt");
        return std::make_unique<ferrow::test::TestProcess>(options);
    };

    auto linked = start(dir.path() / "build" / "data", "linked");
    ASSERT_TRUE(linked->waitForOutput("Account backend at https://127.0.0.1:", std::chrono::seconds(20)))
        << linked->output();
    bool database = false;
    // Looks in the real folder rather than through the link, which proves the link was followed.
    // The test never creates `data` itself; the program does.
    for (const auto& entry : fs::directory_iterator(dir.path() / "other-disk" / "tree" / "data")) {
        database = database || entry.path().extension() == ".db";
    }
    EXPECT_TRUE(database);
    linked->signal(SIGTERM);
    ASSERT_TRUE(linked->waitForExit(std::chrono::seconds(10)));
    EXPECT_EQ(linked->exitCode(), 0) << linked->output();

    auto refused = start(dir.path() / "shared" / "tree" / "data", "refused");
    // No signal is sent here: the program has to end by itself, with status 1.
    ASSERT_TRUE(refused->waitForExit(std::chrono::seconds(20)));
    EXPECT_EQ(refused->exitCode(), 1) << refused->output();
    EXPECT_NE(refused->output().find("the symbolic link " + (dir.path() / "shared" / "tree").string() + " is in " +
                                     (dir.path() / "shared").string() +
                                     ", a folder another account can change; not followed"),
              std::string::npos)
        << refused->output();
}

}  // namespace

// Follows one session through its refresh tokens. r1 is exchanged for r2, then once more for r3 as
// its grace use, and a third try fails. r3 gives r4, the token that the logout finally revokes.
TEST_F(DevBackendTest, RegisterLoginMeRefreshRotatesWithOneGraceUseAndLogoutRevokes) {
    json registered = registerUser();
    ASSERT_TRUE(registered["jwt"].is_string());
    EXPECT_EQ(registered["user"]["email"], readerEmail);
    EXPECT_EQ(registered["user"]["region"], "eu");
    EXPECT_EQ(registered["user"]["marketing_opt_in"], true);

    json session = login();
    const std::string jwt = session["jwt"];
    const std::string r1 = session["refresh_token"];
    auto me = client->get("/api/auth/me", jwt);
    ASSERT_EQ(me.status, 200) << me.body;
    EXPECT_EQ(me.json()["email"], readerEmail);
    EXPECT_EQ(me.json()["email_verified"], false);
    EXPECT_TRUE(me.json()["created_at"].is_number_integer());
    // One extra character at the end spoils the signature part.
    EXPECT_EQ(client->get("/api/auth/me", jwt + "x").status, 401);

    // The access token is an HS256 JWT with sub, sid, iat and exp.
    ASSERT_EQ(std::count(jwt.begin(), jwt.end(), '.'), 2);
    // Counts the characters after the last dot. An HMAC-SHA256 signature has 32 bytes, or 256
    // bits; at 6 bits per character that makes 43 in base64url without padding.
    EXPECT_EQ(jwt.size() - jwt.rfind('.') - 1, 43u);
    // The permitted characters are the base64url alphabet and the dot; a padding '=' would fail
    // here.
    EXPECT_EQ(jwt.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_."), std::string::npos);

    auto first = refresh(r1);
    ASSERT_EQ(first.status, 200) << first.body;
    const std::string r2 = first.json()["refresh_token"];
    EXPECT_NE(r2, r1);
    EXPECT_TRUE(first.json()["jwt"].is_string());

    // The spent token works once more within the grace window, then never.
    auto grace = refresh(r1);
    ASSERT_EQ(grace.status, 200) << grace.body;
    const std::string r3 = grace.json()["refresh_token"];
    auto again = refresh(r1);
    EXPECT_EQ(again.status, 401);
    EXPECT_EQ(again.code(), "INVALID_TOKEN");

    // Past the grace window the previous token is refused.
    auto fourth = refresh(r3);
    ASSERT_EQ(fourth.status, 200);
    const std::string r4 = fourth.json()["refresh_token"];
    // r3 has been spent once and still has its grace use left, so the refusal after 31 seconds is
    // due to time alone.
    backend->advanceClock(std::chrono::seconds(31));
    EXPECT_EQ(refresh(r3).status, 401);

    // Logout revokes the family: its refresh token and its access tokens.
    const std::string jwt4 = fourth.json()["jwt"];
    // jwt4 is still accepted at this point, so the refused r3 did not end the session.
    EXPECT_EQ(client->post("/api/auth/logout", json::object(), jwt4).status, 200);
    EXPECT_EQ(refresh(r4).code(), "INVALID_TOKEN");
    EXPECT_EQ(client->get("/api/auth/me", jwt4).status, 401);

    // Without rotation the reply has no refresh token and the same one keeps working.
    json other = login();
    backend->setRotateRefreshTokens(false);
    // The same token is sent twice in a row. With rotation on, the second use would count as the
    // grace use; here the missing refresh_token in the reply tells the client to keep what it has.
    auto kept = refresh(other["refresh_token"]);
    ASSERT_EQ(kept.status, 200);
    EXPECT_FALSE(kept.json().contains("refresh_token"));
    EXPECT_EQ(refresh(other["refresh_token"]).status, 200);
}

TEST_F(DevBackendTest, AccessTokensExpireWithTheirTtl) {
    registerUser();
    // Set before the login so that the token is issued with the 30-second lifetime, which the
    // 31-second jump then exceeds.
    backend->setJwtTtl(std::chrono::seconds(30));
    json session = login();
    EXPECT_EQ(client->get("/api/auth/me", session["jwt"]).status, 200);
    backend->advanceClock(std::chrono::seconds(31));
    auto expired = client->get("/api/auth/me", session["jwt"]);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.code(), "INVALID_TOKEN");
}

TEST_F(DevBackendTest, BadInputGetsClearErrors) {
    registerUser();
    json session = login();
    const std::string jwt = session["jwt"];
    // One request and its expected answer. An empty `code` is a check too: the reply must then
    // carry an error text but no code.
    struct Case {
        const char* name;
        std::string method;
        std::string target;
        std::string body;
        long status;
        std::string code;
    };
    // One byte over the limit, the smallest body that has to be refused for its size.
    const std::string big(DevBackend::bodyLimit + 1, 'x');
    const Case cases[] = {
        {"existing address", "POST", "/api/auth/register",
         R"({"email":"reader@example.com","password":"long enough","region":"eu"})", 409, "EMAIL_EXISTS"},
        {"address in another case", "POST", "/api/auth/register",
         R"({"email":"READER@example.com","password":"long enough","region":"eu"})", 409, "EMAIL_EXISTS"},
        {"unknown region", "POST", "/api/auth/register",
         R"({"email":"b@example.com","password":"long enough","region":"mars"})", 400, "INVALID_REGION"},
        {"no region", "POST", "/api/auth/register", R"({"email":"b@example.com","password":"long enough"})", 400,
         "REGION_REQUIRED"},
        {"region of another type", "POST", "/api/auth/register",
         R"({"email":"b@example.com","password":"long enough","region":7})", 400, ""},
        {"short password", "POST", "/api/auth/register",
         R"({"email":"b@example.com","password":"short","region":"eu"})", 400, ""},
        {"not JSON", "POST", "/api/auth/login", "<html>hello</html>", 400, ""},
        {"JSON array", "POST", "/api/auth/login", "[1,2]", 400, ""},
        {"email of another type", "POST", "/api/auth/login", R"({"email":1,"password":"x"})", 400, ""},
        {"wrong password", "POST", "/api/auth/login", R"({"email":"reader@example.com","password":"nope"})", 401,
         "INVALID_CREDENTIALS"},
        {"unknown address", "POST", "/api/auth/login", R"({"email":"nobody@example.com","password":"nope"})", 401,
         "INVALID_CREDENTIALS"},
        {"unknown refresh token", "POST", "/api/auth/refresh", R"({"refresh_token":"abc"})", 401, "INVALID_TOKEN"},
        {"refresh token of another type", "POST", "/api/auth/refresh", R"({"refresh_token":false})", 400, ""},
        {"unknown route", "GET", "/api/auth/nothing", "", 404, ""},
        {"known path, other method", "GET", "/api/auth/login", "", 404, ""},
        {"body over 64 KiB", "POST", "/api/auth/login", big, 413, ""},
        {"no bearer", "GET", "/api/auth/me", "", 401, "INVALID_TOKEN"},
        {"preference of another type", "PATCH", "/api/auth/preferences", R"({"marketing_opt_in":"yes"})", 400, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> headers;
        // Found by the case's name, so renaming the case means changing this line. The others go
        // without a bearer, which the "no bearer" case depends on.
        if (std::string(c.name) == "preference of another type") headers["Authorization"] = "Bearer " + jwt;
        auto reply = client->send(c.method, c.target, c.body, headers);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        auto body = reply.json();
        // Stops before the body is indexed by key, which would throw on a JSON array or string.
        ASSERT_TRUE(body.is_object()) << reply.body;
        EXPECT_TRUE(body["error"].is_string());
        EXPECT_EQ(reply.code(), c.code);
    }
    // Still serving after all of that.
    EXPECT_EQ(client->get("/api/auth/me", jwt).status, 200);
}

TEST_F(DevBackendTest, RepeatedWrongPasswordsLockTheAccountForAWhile) {
    registerUser();
    // Four wrong passwords still get the ordinary answer; the fifth, sent after the loop, locks
    // the account.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(client->post("/api/auth/login", {{"email", readerEmail}, {"password", "wrong"}}).code(),
                  "INVALID_CREDENTIALS");
    }
    auto locked = client->post("/api/auth/login", {{"email", readerEmail}, {"password", "wrong"}});
    EXPECT_EQ(locked.status, 429);
    EXPECT_EQ(locked.code(), "ACCOUNT_LOCKED");
    EXPECT_EQ(locked.json()["retryAfter"], 300);
    // The right password does not help while locked.
    auto still = client->post("/api/auth/login", {{"email", readerEmail}, {"password", readerPassword}});
    EXPECT_EQ(still.code(), "ACCOUNT_LOCKED");
    // Checked loosely because some of the 300 seconds may have passed since the lock began.
    EXPECT_GT(still.json()["retryAfter"].get<int>(), 0);
    // One second past the lock of 300. login() then does the checking, as it expects a 200.
    backend->advanceClock(std::chrono::seconds(301));
    login();
}

TEST_F(DevBackendTest, PasswordResetTokensAreSingleUseAndRevokeSessions) {
    registerUser();
    json session = login();
    // Asked for first, so that the absence of a reset token can be checked before a real one
    // exists.
    auto unknown = client->post("/api/auth/forgot-password", {{"email", "nobody@example.com"}});
    EXPECT_EQ(unknown.status, 200);
    EXPECT_FALSE(backend->latestResetToken());
    auto known = client->post("/api/auth/forgot-password", {{"email", readerEmail}});
    EXPECT_EQ(known.status, 200);
    EXPECT_EQ(known.body, unknown.body);  // the same answer either way
    auto token = backend->latestResetToken();
    ASSERT_TRUE(token);
    {
        // Held for this block only; the requests after it need the callbacks to get the lock.
        std::lock_guard lock(mutex);
        // The registration's verification code, then the reset token (none for the unknown address).
        ASSERT_EQ(mail.size(), 2u);
        EXPECT_EQ(mail[0].rfind("Verification code for ", 0), 0u);
        // The token has to appear in full, since the mailbox line is how it reaches the user,
        // while the address keeps just its first letter and its domain.
        EXPECT_NE(mail[1].find(*token), std::string::npos);
        EXPECT_EQ(mail[1].find(readerEmail), std::string::npos);  // address masked
        EXPECT_NE(mail[1].find("r***@example.com"), std::string::npos);
    }

    EXPECT_EQ(client->post("/api/auth/reset-password", {{"token", "unknown"}, {"new_password", "another one"}}).code(),
              "INVALID_TOKEN");
    auto reset = client->post("/api/auth/reset-password", {{"token", *token}, {"new_password", "another one"}});
    EXPECT_EQ(reset.status, 200) << reset.body;
    // The new password is long enough, so the spent token is the one reason left for the 400.
    auto reused = client->post("/api/auth/reset-password", {{"token", *token}, {"new_password", "third one!"}});
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.code(), "INVALID_TOKEN");
    // The reset ended the sessions of the account.
    EXPECT_EQ(refresh(session["refresh_token"]).status, 401);
    login("another one");

    client->post("/api/auth/forgot-password", {{"email", readerEmail}});
    auto late = backend->latestResetToken();
    // One second more than an hour, after which even an unused token is refused.
    backend->advanceClock(std::chrono::seconds(3601));
    EXPECT_EQ(client->post("/api/auth/reset-password", {{"token", *late}, {"new_password", "too late now"}}).code(),
              "INVALID_TOKEN");
}

// A new account is sent its verification code with the registration's
// reply; a resend replaces it, and a refused registration mails nothing.
TEST_F(DevBackendTest, RegistrationMailsTheVerificationCodeAndAResendReplacesIt) {
    const std::string jwt = registerUser()["jwt"];
    std::vector<std::string> mailed;
    {
        // Copies the mail and lets go of the lock before the next request.
        std::lock_guard lock(mutex);
        mailed = mail;
    }
    ASSERT_EQ(mailed.size(), 1u);
    const std::string prefix = "Verification code for " + ferrow::devbackend::AccountRoutes::maskedEmail(readerEmail) + ": ";
    // rfind with position 0 tests for a prefix. It is an ASSERT because the code is cut out behind
    // the prefix in the next step.
    ASSERT_EQ(mailed[0].rfind(prefix, 0), 0u) << mailed[0];
    const std::string first = mailed[0].substr(prefix.size());
    EXPECT_EQ(first.size(), 6u);
    EXPECT_EQ(backend->latestVerificationCode(), first);
    EXPECT_EQ(client->get("/api/auth/me", jwt).json()["email_verified"], false);

    ASSERT_EQ(client->post("/api/auth/send-verification", json::object(), jwt).status, 200);
    const auto second = backend->latestVerificationCode();
    ASSERT_TRUE(second);
    // Two codes of six characters can happen to be equal, and then the first would rightly be
    // accepted. When they differ, the failed try uses up one of the attempts without reaching the
    // limit.
    if (*second != first) {
        EXPECT_EQ(client->post("/api/auth/verify-email", {{"code", first}}, jwt).code(), "INVALID_CODE");
    }
    EXPECT_EQ(client->post("/api/auth/verify-email", {{"code", *second}}, jwt).status, 200);
    EXPECT_EQ(client->get("/api/auth/me", jwt).json()["email_verified"], true);
    // A code that has been accepted is gone, so the answer is NO_CODE and not INVALID_CODE.
    EXPECT_EQ(client->post("/api/auth/verify-email", {{"code", *second}}, jwt).code(), "NO_CODE");

    const auto again = client->post("/api/auth/register",
                                    {{"email", readerEmail}, {"password", readerPassword}, {"region", "eu"}});
    EXPECT_EQ(again.code(), "EMAIL_EXISTS");
    std::lock_guard lock(mutex);
    // One mail from the registration and one from the resend; the refused second registration
    // added none.
    EXPECT_EQ(mail.size(), 2u);
}

TEST_F(DevBackendTest, VerificationCodesAllowFiveWrongAttempts) {
    registerUser();
    const std::string jwt = login()["jwt"];
    ASSERT_EQ(client->post("/api/auth/send-verification", json::object(), jwt).status, 200);
    auto code = backend->latestVerificationCode();
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size(), 6u);
    // Picks a code that is certain to be wrong, whatever the real one is.
    const std::string wrong = *code == "111111" ? "222222" : "111111";
    for (int i = 0; i < 5; ++i) {
        auto reply = client->post("/api/auth/verify-email", {{"code", wrong}}, jwt);
        EXPECT_EQ(reply.status, 400);
    }
    // The sixth try has the right code and is still refused: five failures block the code itself.
    // A newly sent code starts again with no failures.
    auto blocked = client->post("/api/auth/verify-email", {{"code", *code}}, jwt);
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.code(), "TOO_MANY_ATTEMPTS");

    client->post("/api/auth/send-verification", json::object(), jwt);
    auto fresh = backend->latestVerificationCode();
    EXPECT_EQ(client->post("/api/auth/verify-email", {{"code", *fresh}}, jwt).status, 200);
    EXPECT_EQ(client->get("/api/auth/me", jwt).json()["email_verified"], true);
    EXPECT_EQ(client->post("/api/auth/verify-email", {{"code", *fresh}}, jwt).code(), "NO_CODE");

    ASSERT_EQ(client->send("PATCH", "/api/auth/preferences", R"({"marketing_opt_in":false})",
                           {{"Authorization", "Bearer " + jwt}})
                  .status,
              200);
    EXPECT_EQ(client->get("/api/auth/me", jwt).json()["marketing_opt_in"], false);
    // Deleting the account ends its sessions at once, and the old password then gets the same 401
    // as an unknown address.
    ASSERT_EQ(client->send("DELETE", "/api/auth/account", "", {{"Authorization", "Bearer " + jwt}}).status, 200);
    EXPECT_EQ(client->get("/api/auth/me", jwt).status, 401);
    EXPECT_EQ(client->post("/api/auth/login", {{"email", readerEmail}, {"password", readerPassword}}).status, 401);
}

TEST_F(DevBackendTest, TicketRequestNeedsAFreshSignatureAndABearer) {
    registerUser();
    const std::string jwt = login()["jwt"];
    const std::string body = R"({"device_id":"d1"})";
    // Taken from the backend's clock rather than the system's, because the time stamps are judged
    // against the former.
    const int64_t now = backend->now();

    auto ok = client->send("POST", "/api/auth/ws-ticket", body, signedHeaders(body, now, "NONCE-1", jwt));
    ASSERT_EQ(ok.status, 200) << ok.body;
    const std::string ticket = ok.json()["ticket"];
    EXPECT_EQ(ok.json()["expires_in"], 30);
    EXPECT_TRUE(backend->consumeTicket(ticket));
    EXPECT_FALSE(backend->consumeTicket(ticket));  // single use

    struct Case {
        const char* name;
        std::string sentBody;
        std::map<std::string, std::string> headers;
    };
    // These three start from correctly signed headers with a nonce of their own and then lose or
    // change one header, so the nonce cannot be the reason for the refusal.
    auto withoutSignature = signedHeaders(body, now, "NONCE-5", jwt);
    withoutSignature.erase("X-Ferrow-Signature");
    auto otherVersion = signedHeaders(body, now, "NONCE-6", jwt);
    otherVersion["X-Ferrow-Version"] = "2";
    auto noBearer = signedHeaders(body, now, "NONCE-7", jwt);
    noBearer.erase("Authorization");
    // The tampered case signs the body with d1 but sends d2. The replayed case repeats NONCE-1,
    // which the successful request above has spent. An old time stamp only gets older while the
    // test runs, so 301 is enough, whereas one that lies ahead comes nearer and needs the larger
    // margin.
    const Case refused[] = {
        {"tampered body", R"({"device_id":"d2"})", signedHeaders(body, now, "NONCE-2", jwt)},
        {"replayed nonce", body, signedHeaders(body, now, "NONCE-1", jwt)},
        {"time stamp 301 s old", body, signedHeaders(body, now - 301, "NONCE-3", jwt)},
        // The backend's clock may have moved on since `now` was read: ahead by a margin.
        {"time stamp 310 s ahead", body, signedHeaders(body, now + 310, "NONCE-4", jwt)},
        {"no signature", body, withoutSignature},
        {"another version", body, otherVersion},
        {"no bearer", body, noBearer},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        auto reply = client->send("POST", "/api/auth/ws-ticket", c.sentBody, c.headers);
        EXPECT_EQ(reply.status, 401) << reply.body;
    }
    // Within the window is fine.
    EXPECT_EQ(client->send("POST", "/api/auth/ws-ticket", body, signedHeaders(body, now - 290, "NONCE-8", jwt)).status,
              200);
}

TEST_F(DevBackendTest, TheDatabaseHoldsNoPlainPasswordOrToken) {
    registerUser();
    json session = login();
    // Rotates once so that both a spent and a current refresh token exist to be searched for.
    auto rotated = refresh(session["refresh_token"]);
    client->post("/api/auth/send-verification", json::object(), session["jwt"]);
    client->post("/api/auth/forgot-password", {{"email", readerEmail}});
    // Read while the backend is still running, hence the care fileBytes() takes with the side
    // files.
    const std::string bytes = fileBytes();
    ASSERT_FALSE(bytes.empty());
    EXPECT_NE(bytes.find(readerEmail), std::string::npos);  // the file is the one written
    // Covers the password, both refresh tokens, the access token, the reset token and the
    // verification code.
    for (const std::string& secret :
         {readerPassword, session["refresh_token"].get<std::string>(), rotated.json()["refresh_token"].get<std::string>(),
          session["jwt"].get<std::string>(), *backend->latestResetToken(), *backend->latestVerificationCode()}) {
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    }
    // The request log names method, path and status only.
    std::lock_guard lock(mutex);
    for (const std::string& line : logLines) {
        EXPECT_EQ(line.find(readerPassword), std::string::npos) << line;
        EXPECT_EQ(line.find(readerEmail), std::string::npos) << line;
        EXPECT_EQ(line.find(session["refresh_token"].get<std::string>()), std::string::npos) << line;
    }
    // A counter-check: without a real login line in the log, the searches above would pass on an
    // empty list.
    EXPECT_NE(std::find_if(logLines.begin(), logLines.end(),
                           [](const std::string& l) { return l.rfind("POST /api/auth/login 200", 0) == 0; }),
              logLines.end());
}

TEST_F(DevBackendTest, ScriptedAnswersAndTheRequestLog) {
    registerUser();
    // Drops the registration from the record, so that index 0 below is the first scripted login.
    backend->clearRequests();
    // The last argument is how often the answer is used: two logins get the 503, the third reaches
    // the real route.
    backend->script("POST", "/api/auth/login", ScriptedAnswer::reply(503, R"({"error":"busy"})"), 2);
    backend->script("GET", "/api/auth/me", ScriptedAnswer::dropped());
    for (int i = 0; i < 2; ++i) {
        auto busy = client->post("/api/auth/login", {{"email", readerEmail}, {"password", readerPassword}});
        EXPECT_EQ(busy.status, 503);
        EXPECT_EQ(busy.body, R"({"error":"busy"})");
    }
    json session = login();  // the script is used up
    auto dropped = client->get("/api/auth/me", session["jwt"]);
    // A dropped connection yields no HTTP status, which the client reports as 0 together with an
    // error text.
    EXPECT_EQ(dropped.status, 0);
    EXPECT_FALSE(dropped.error.empty());

    // A delay keeps the real answer: the request still returns 200, just no sooner than 200 ms.
    backend->script("GET", "/api/auth/me", ScriptedAnswer::delayed(std::chrono::milliseconds(200)));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client->get("/api/auth/me", session["jwt"]).status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));

    auto requests = backend->requests();
    // Two busy logins, one real login, one dropped and one delayed request. Scripted and dropped
    // requests are recorded like the rest.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/auth/login");
    EXPECT_EQ(json::parse(requests[0].body)["email"], readerEmail);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(backend->requestCount("GET", "/api/auth/me"), 2u);
}

TEST(DevBackendExecutableTest, PrintsItsUrlSignsInTheSeedUserAndStopsOnSigterm) {
    TempDir dir;
    {
        // The inner scope closes the file, so the key is written out before the process starts.
        std::ofstream key(dir.path() / "key");
        key << signingKey << "\n";
    }
    ferrow::test::TestProcess::Options options;
    options.arguments = {DEVBACKEND_PATH,     "--data-dir",  (dir.path() / "data").string(),
                         "--ca-out",          (dir.path() / "ca.pem").string(),
                         "--signing-key-file", (dir.path() / "key").string(),
                         "--seed-user",       "seed@example.com:seed password"};
    options.outputFile = dir.path() / "out.txt";
    ferrow::test::TestProcess process(options);
    ASSERT_TRUE(process.waitForOutput("Account backend at https://127.0.0.1:", std::chrono::seconds(20)))
        << process.output();
    const std::string output = process.output();
    const std::string marker = "Account backend at ";
    // The port is known only from the output, so the URL is taken from the text between the marker
    // and the end of its line.
    const size_t start = output.find(marker) + marker.size();
    const std::string url = output.substr(start, output.find('\n', start) - start);
    // Read after the URL has been printed; the test counts on the certificate being in place by
    // then.
    std::ifstream caFile(dir.path() / "ca.pem");
    const std::string ca((std::istreambuf_iterator<char>(caFile)), {});
    HttpsTestClient client(url, ca);
    auto reply = client.post("/api/auth/login", {{"email", "seed@example.com"}, {"password", "seed password"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The seed user is verified from the start and needs no code, unlike an account made through
    // registration.
    EXPECT_EQ(client.get("/api/auth/me", reply.json()["jwt"]).json()["email_verified"], true);

    // Waits for the log line, so that the searches below have a logged login to look at.
    ASSERT_TRUE(process.waitForOutput("POST /api/auth/login 200", std::chrono::seconds(5)));
    process.signal(SIGTERM);
    ASSERT_TRUE(process.waitForExit(std::chrono::seconds(10)));
    EXPECT_EQ(process.exitCode(), 0);
    // Fetched again after the exit, so that lines printed during shutdown are searched too.
    const std::string log = process.output();
    EXPECT_EQ(log.find("seed password"), std::string::npos);
    EXPECT_EQ(log.find(reply.json()["jwt"].get<std::string>()), std::string::npos);
    EXPECT_EQ(log.find("seed@example.com"), std::string::npos);

    // Bad arguments: usage and status 2.
    ferrow::test::TestProcess::Options bad;
    // Gives a data directory and nothing else. The program has to stop by itself, and its status 2
    // differs from the 1 of a refused database folder.
    bad.arguments = {DEVBACKEND_PATH, "--data-dir", (dir.path() / "d2").string()};
    bad.outputFile = dir.path() / "bad.txt";
    ferrow::test::TestProcess usage(bad);
    ASSERT_TRUE(usage.waitForExit(std::chrono::seconds(10)));
    EXPECT_EQ(usage.exitCode(), 2);
}
