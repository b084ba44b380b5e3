/*
 * Runs passkey registration and sign-in from end to end against a test backend, with a scripted
 * prompt standing in for the dialog. The account service fetches options from the backend, the
 * coordinator passes them to the software authenticator, the authenticator asks the prompt and
 * uses keys kept in the harness's store, and the service sends the result back. The tests then
 * look at the recorded requests, the stored items and the error that surfaced. Those about altered
 * credentials run the begin and complete steps separately, so that a credential can be changed in
 * between.
 */
#include "app/core/devices/SoftwarePasskeyAuthenticator.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <filesystem>

#include "app/core/account/AuthError.h"
#include "app/core/devices/PasskeyBase64Url.h"
#include "app/core/devices/PasskeyCoordinator.h"
#include "app/core/devices/PasskeyError.h"
#include "app/core/devices/PasskeyListResponse.h"
#include "app/core/devices/PasskeySigningKey.h"
#include "core/account/AccountHarness.h"
#include "core/devices/ScriptedPasskeyPrompt.h"
#include "shared/DecodingError.h"
#include "support/FileMode.h"

using ferrow::app::AccountService;
using ferrow::app::AuthError;
using ferrow::app::AuthErrorCode;
using ferrow::app::PasskeyAssertionCredential;
using ferrow::app::PasskeyBase64Url;
using ferrow::app::PasskeyCoordinator;
using ferrow::app::PasskeyError;
using ferrow::app::PasskeyInfo;
using ferrow::app::PasskeyListResponse;
using ferrow::app::PasskeyPrompt;
using ferrow::app::PasskeySigningKey;
using ferrow::app::SoftwarePasskeyAuthenticator;
using ferrow::devbackend::ScriptedAnswer;
using ferrow::test::AccountHarness;
using ferrow::test::runTask;
using ferrow::test::spinUntil;
using ferrow::test::taskError;
using ferrow::test::TestBackend;

using ferrow::test::readerEmail;
using ferrow::test::readerPassword;

namespace {


// Binary credential members travel as base64url text, both in the service's completion call and in
// the bodies built by hand.
QString b64(const QByteArray& bytes) { return PasskeyBase64Url::encode(bytes); }

class SoftwarePasskeyTest : public ::testing::Test {
protected:
    // The user must exist before a test signs in, and the start-up restore must be over so that it
    // cannot mix with the test's own sign-in. A failed assertion here makes gtest skip the test
    // body.
    void SetUp() override {
        backend.server->ensureUser(readerEmail.toStdString(), readerPassword.toStdString());
        service = &h.start();
        ASSERT_TRUE(h.waitForRestore());
        service->setPasskeyCoordinator(&coordinator);
    }

    void signInWithPassword() { runTask(service->login(readerEmail, readerPassword)); }

    // Adds each comparison as 0 or 1. Only the path is compared, not the method, and the count
    // starts from the last clearRequests().
    size_t count(const std::string& path) const {
        size_t n = 0;
        for (const auto& request : backend.server->requests()) n += request.path == path;
        return n;
    }

    // Needs a signed-in session, and itself adds a request to the backend's record, so call it
    // after checks on that record or clear the record first.
    QList<PasskeyInfo> backendPasskeys() {
        return PasskeyListResponse::decode(runTask(service->authenticatedGet(QStringLiteral("/api/auth/passkeys")))).passkeys;
    }

    // The stored item of the computer's only passkey.
    QJsonObject storedItem() {
        // The lookup takes two steps: the index item is a JSON array of base64url ids, and the
        // decoded id gives the account name under which the credential's own item is stored.
        const auto index = h.store.files().read(SoftwarePasskeyAuthenticator::service, SoftwarePasskeyAuthenticator::indexAccount);
        const QJsonArray ids = QJsonDocument::fromJson(index.data).array();
        // With no passkey, or with several, the result is an empty object, so members read from it
        // come out as empty text or 0.
        if (ids.size() != 1) return {};
        const auto item = h.store.files().read(SoftwarePasskeyAuthenticator::service,
                                               SoftwarePasskeyAuthenticator::credentialAccount(
                                                   *PasskeyBase64Url::decode(ids[0].toString())));
        return QJsonDocument::fromJson(item.data).object();
    }

    // A genuine assertion for a fresh challenge, made by the computer's authenticator.
    PasskeyAssertionCredential assertion() {
        // The inner task finishes first and fetches the challenge; the outer one then signs it.
        // Nothing is sent for completion, so the caller may alter the result. The prompt has to
        // answer by itself here, because the call waits for the ceremony to end.
        return runTask(coordinator.performAssertion(runTask(service->beginPasskeyLogin(std::nullopt))));
    }

    // For credentials that should be accepted: a refusal leaves runTask as an exception and fails
    // the test. Success signs the user in, which is why callers log out before the next attempt.
    void complete(const PasskeyAssertionCredential& c) {
        runTask(service->completePasskeyLogin(b64(c.credentialId), b64(c.rawClientDataJSON), b64(c.rawAuthenticatorData),
                                              b64(c.signature), b64(c.userHandle)));
    }

    // The order of these members matters. The harness takes the backend, the authenticator takes
    // the harness's store and the prompt, and the coordinator takes the authenticator, so each
    // must be built after what it uses and destroyed before it.
    TestBackend backend;
    AccountHarness h{backend};
    AccountService* service = nullptr;
    ferrow::test::ScriptedPasskeyPrompt prompt;
    SoftwarePasskeyAuthenticator authenticator{h.store, prompt, h.log.logger.withCategory("PasskeyAuthenticator")};
    PasskeyCoordinator coordinator{authenticator, h.log.logger.withCategory("PasskeyCoordinator")};
};

}  // namespace

TEST_F(SoftwarePasskeyTest, RegisterThenSignInThroughMe) {
    signInWithPassword();
    // Drops the requests of the password sign-in, so that index 0 below is the registration's
    // begin and index 1 its completion.
    backend.server->clearRequests();
    const PasskeyInfo created = runTask(service->registerPasskey());
    EXPECT_EQ(created.deviceName, "test-host");  // the name a password sign-in sends
    EXPECT_EQ(created.transports, QStringList{"internal"});
    ASSERT_EQ(prompt.dialogs.size(), 1u);
    EXPECT_EQ(prompt.dialogs[0]->request.kind, PasskeyPrompt::Request::Kind::create);
    EXPECT_EQ(prompt.dialogs[0]->request.accountName, readerEmail);
    // The message is a template whose placeholder is filled with the account name, so the test
    // fills it in the same way before comparing.
    EXPECT_EQ(prompt.dialogs[0]->request.message.arg(readerEmail), "Create a passkey for reader@example.com on this computer?");
    const auto completeBody = QJsonDocument::fromJson(QByteArray::fromStdString(backend.server->requests().at(1).body)).object();
    EXPECT_EQ(completeBody.keys(),
              (QStringList{"attestation_object", "client_data_json", "credential_id", "device_name", "transports"}));
    EXPECT_EQ(completeBody["transports"].toArray(), QJsonArray{"internal"});
    EXPECT_EQ(backendPasskeys().size(), 1);
    // The user is fetched again so that the check sees the account's sign-in methods as they are
    // after the registration.
    runTask(service->fetchCurrentUser());
    EXPECT_TRUE(service->authState().user->authMethodSet().contains("passkey"));

    runTask(service->logout());
    // Compared as a difference, because the password sign-in earlier in the test may already have
    // raised the counter.
    const int readyBefore = h.ready;
    backend.server->clearRequests();
    runTask(service->loginWithPasskey());
    ASSERT_TRUE(service->authState().isSignedIn());
    EXPECT_EQ(service->authState().user->email, readerEmail);
    EXPECT_EQ(h.ready - readyBefore, 1);
    std::vector<std::string> paths;
    for (const auto& request : backend.server->requests()) paths.push_back(request.path);
    // The whole list is compared, so an extra request or a changed order also fails: the user is
    // fetched only after the completion.
    EXPECT_EQ(paths, (std::vector<std::string>{"/api/auth/passkey/login/begin", "/api/auth/passkey/login/complete",
                                               "/api/auth/me"}));
    EXPECT_EQ(backend.server->requests()[0].body, "{}");  // no address given
    ASSERT_EQ(prompt.dialogs.size(), 2u);
    // The sign-in's dialog offers the stored account as its single choice, and the automatic
    // answer 0 picks it.
    EXPECT_EQ(prompt.dialogs[1]->request.kind, PasskeyPrompt::Request::Kind::choose);
    EXPECT_EQ(prompt.dialogs[1]->request.choices, QStringList{readerEmail});
    EXPECT_TRUE(h.item(AccountService::refreshTokenKey).isFound());
    // One assertion has been made since the registration, so the stored counter stands at 1.
    EXPECT_EQ(storedItem()["signCount"].toInt(), 1);

    // The credential's files are private, and no log line holds key, token or challenge text.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(h.dir.path() / "secrets")) {
        // A directory needs the execute bit to be entered, hence 0700 for directories and 0600 for
        // files.
        EXPECT_EQ(ferrow::test::fileMode(entry.path()), entry.is_directory() ? 0700u : 0600u) << entry.path();
    }
    const QString privateKey = storedItem()["privateKey"].toString();
    ASSERT_FALSE(privateKey.isEmpty());
    const QString jwt = runTask(service->validAccessToken());
    const QByteArray refresh = h.item(AccountService::refreshTokenKey).data;
    // Index 1 is still the sign-in's completion, as the record was last cleared just before
    // loginWithPasskey() and later requests are added behind it.
    const auto loginComplete = QJsonDocument::fromJson(QByteArray::fromStdString(backend.server->requests()[1].body)).object();
    // The challenge is taken from the client data that was really sent: base64url text, then JSON,
    // then its "challenge" member.
    const QString challenge = QJsonDocument::fromJson(*PasskeyBase64Url::decode(loginComplete["client_data_json"].toString()))
                                  .object()["challenge"]
                                  .toString();
    // The application's log and the backend's are joined, so one search covers both sides.
    std::string logs = h.log.all();
    for (const auto& line : backend.log) logs += line + "\n";
    for (const QString& secret : {privateKey, jwt, QString::fromUtf8(refresh), challenge,
                                  loginComplete["signature"].toString(), QString(readerEmail)}) {
        // An empty string is found in any text, so an empty value would be reported as a leak;
        // this assertion names the real cause instead.
        ASSERT_FALSE(secret.isEmpty());
        EXPECT_EQ(logs.find(secret.toStdString()), std::string::npos) << "leaked: " << secret.left(12).toStdString();
    }
}

TEST_F(SoftwarePasskeyTest, TamperedSignInsGet401AndTheMappedError) {
    signInWithPassword();
    runTask(service->registerPasskey());
    runTask(service->logout());
    complete(assertion());  // the backend now holds counter 1
    runTask(service->logout());

    // The private key is read back from the store so that the test can sign altered data just as
    // the authenticator would.
    const auto key = PasskeySigningKey::fromPrivateKey(*PasskeyBase64Url::decode(storedItem()["privateKey"].toString()));
    ASSERT_TRUE(key);
    // The signature covers the authenticator data followed by the SHA-256 of the client data.
    // Signing again after a change keeps the signature valid, so the refusal must come from the
    // check on the changed member and not from the signature check.
    auto resign = [&](PasskeyAssertionCredential c) {
        c.signature = key->sign(c.rawAuthenticatorData + PasskeySigningKey::sha256(c.rawClientDataJSON));
        return c;
    };
    // Changing a member changes the hash of the client data, so the copy is signed again before it
    // is returned.
    auto withClientData = [&](PasskeyAssertionCredential c, const char* member, const QJsonValue& value) {
        QJsonObject data = QJsonDocument::fromJson(c.rawClientDataJSON).object();
        data[member] = value;
        c.rawClientDataJSON = QJsonDocument(data).toJson(QJsonDocument::Compact);
        return resign(c);
    };
    // Kept beyond its own sign-in, because the "reused challenge" case sends its client data a
    // second time.
    PasskeyAssertionCredential used = assertion();
    complete(used);  // counter 2 accepted, its challenge spent
    runTask(service->logout());

    // The credential is made by a callback so that each case fetches its own challenge in its turn
    // of the loop, while the service is signed out.
    struct Case {
        const char* name;
        std::function<PasskeyAssertionCredential()> make;
    };
    const Case cases[] = {
        {"tampered signature",
         [&] {
             auto c = assertion();
             // Flips the lowest bit of the last byte, which leaves the length and the rest of the
             // signature as they were.
             c.signature[c.signature.size() - 1] = static_cast<char>(c.signature.back() ^ 1);
             return c;
         }},
        {"other origin", [&] { return withClientData(assertion(), "origin", "https://evil.example"); }},
        {"registration type", [&] { return withClientData(assertion(), "type", "webauthn.create"); }},
        {"other rp id hash",
         [&] {
             auto c = assertion();
             // The first 32 bytes of the authenticator data are the hash of the relying party's
             // id. The byte at 32 holds the flags, and the four bytes from 33 hold the counter,
             // highest byte first; the cases below change those.
             c.rawAuthenticatorData.replace(0, 32, PasskeySigningKey::sha256("evil.example"));
             return resign(c);
         }},
        {"user not present",
         [&] {
             auto c = assertion();
             // Clearing the whole flags byte also clears the bit that says a user was present.
             c.rawAuthenticatorData[32] = 0;
             return resign(c);
         }},
        {"reused challenge",
         [&] {
             auto c = used;
             // The counter is set to 9, above the accepted 2, so the counter check cannot be what
             // refuses this one; only the spent challenge is left.
             c.rawAuthenticatorData.replace(33, 4, QByteArray("\0\0\0\x09", 4));
             return resign(c);
         }},
        {"unchanged sign count",
         [&] {
             auto c = assertion();
             // The backend last accepted 2, so sending 2 again shows that an equal counter is
             // refused and that it has to grow.
             c.rawAuthenticatorData.replace(33, 4, QByteArray("\0\0\0\x02", 4));
             return resign(c);
         }},
        {"other user handle",
         [&] {
             auto c = assertion();
             // The user handle is not part of the signed bytes, so the signature stays valid
             // without signing again. The same holds for the credential id in the next case.
             c.userHandle = "someone else";
             return c;
         }},
        {"unknown credential",
         [&] {
             auto c = assertion();
             c.credentialId = QByteArray(32, 'x');
             return c;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made before the record is cleared, because making it sends a begin request. The count of
        // 1 below is then the completion alone, with no retry and no user fetch after it.
        const PasskeyAssertionCredential bad = c.make();
        backend.server->clearRequests();
        auto error = taskError<AuthError>(service->completePasskeyLogin(b64(bad.credentialId), b64(bad.rawClientDataJSON),
                                                                        b64(bad.rawAuthenticatorData), b64(bad.signature),
                                                                        b64(bad.userHandle)));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), AuthErrorCode::sessionExpired);  // a 401 without a known code
        ASSERT_EQ(backend.server->requests().size(), 1u);
        // A refused sign-in must leave nothing behind, neither an access token in the service nor
        // a refresh token in the store.
        EXPECT_FALSE(service->hasAccessToken());
        EXPECT_FALSE(h.item(AccountService::refreshTokenKey).isFound());
    }
    // A genuine one still signs in.
    runTask(service->loginWithPasskey());
    EXPECT_TRUE(service->authState().isSignedIn());
}

TEST_F(SoftwarePasskeyTest, ATamperedRegistrationGets400AndStoresNothing) {
    signInWithPassword();
    // This and the next helper do by hand the two halves of registerPasskey(), so that the
    // credential can be altered between them.
    auto begin = [&] {
        return ferrow::app::PasskeyRegisterBeginResponse::decode(
            runTask(service->post(QStringLiteral("/api/auth/passkey/register/begin"), QJsonObject(), true)));
    };
    auto send = [&](const ferrow::app::PasskeyRegistrationCredential& c) {
        // The same five members that the service's own completion sends, so a refusal is not due
        // to the shape of the body.
        const QJsonObject body{{"credential_id", b64(c.credentialId)},
                               {"client_data_json", b64(c.rawClientDataJSON)},
                               {"attestation_object", b64(*c.rawAttestationObject)},
                               {"transports", QJsonArray{"internal"}},
                               {"device_name", "x"}};
        return taskError<AuthError>(service->post(QStringLiteral("/api/auth/passkey/register/complete"), body, true));
    };
    // Unlike the sign-in helper, this one signs nothing: with the "none" attestation format the
    // object carries no signature over the client data.
    auto withClientData = [&](ferrow::app::PasskeyRegistrationCredential c, const char* member, const QJsonValue& value) {
        QJsonObject data = QJsonDocument::fromJson(c.rawClientDataJSON).object();
        data[member] = value;
        c.rawClientDataJSON = QJsonDocument(data).toJson(QJsonDocument::Compact);
        return c;
    };
    // Only the altered copy is sent here; the genuine credential stays unchanged in "reused" for
    // the last case.
    const auto reused = runTask(coordinator.performRegistration(begin()));
    ASSERT_TRUE(send(withClientData(reused, "origin", "https://evil.example")));  // refused, and its challenge is spent
    // Four cases alter one thing each. The last sends a genuine credential whose challenge went
    // with the refused attempt above, which shows that a refusal spends a challenge too.
    const std::function<ferrow::app::PasskeyRegistrationCredential()> cases[] = {
        [&] { return withClientData(runTask(coordinator.performRegistration(begin())), "type", "webauthn.get"); },
        [&] { return withClientData(runTask(coordinator.performRegistration(begin())), "challenge", "AAAA"); },
        [&] {
            auto c = runTask(coordinator.performRegistration(begin()));
            // The attestation object still holds the real id, so the two no longer agree.
            c.credentialId = "another id";
            return c;
        },
        [&] {
            auto c = runTask(coordinator.performRegistration(begin()));
            // Both names have four letters, so the length stored before the text stays right and
            // the object still parses; only the format name differs.
            c.rawAttestationObject->replace("none", "fido");  // the format
            return c;
        },
        [&] { return reused; },
    };
    for (const auto& make : cases) {
        auto error = send(make());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), AuthError::Kind::unrecognised);
    }
    // Covers the first refused attempt as well as the five cases.
    EXPECT_TRUE(backendPasskeys().isEmpty());
}

TEST_F(SoftwarePasskeyTest, CancelGivesCanceledAndSendsNoCompletion) {
    signInWithPassword();
    // The outer optional is set and the inner one is empty: the dialog answers by itself, with no
    // choice. An empty outer optional would leave the answer to the test.
    prompt.automatic = std::optional<int>();  // "Cancel"
    backend.server->clearRequests();
    auto registration = taskError<PasskeyError>(service->registerPasskey());
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->kind(), PasskeyError::Kind::canceled);
    // The options are fetched before the dialog appears, so one begin request is expected even
    // when the user cancels.
    EXPECT_EQ(count("/api/auth/passkey/register/begin"), 1u);
    EXPECT_EQ(count("/api/auth/passkey/register/complete"), 0u);

    // A passkey must exist before the sign-in can be canceled; without one it would end with
    // noCredential and show no dialog.
    prompt.automatic = std::optional<int>(0);
    runTask(service->registerPasskey());
    prompt.automatic = std::optional<int>();
    auto signIn = taskError<PasskeyError>(service->loginWithPasskey());
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->kind(), PasskeyError::Kind::canceled);
    EXPECT_EQ(count("/api/auth/passkey/login/complete"), 0u);
}

TEST_F(SoftwarePasskeyTest, AFiveCharacterChallengeIsInvalidAndShowsNoDialog) {
    signInWithPassword();
    // The rest of the options is well formed, so the challenge alone is at fault. Four base64url
    // characters give three bytes; a fifth adds only six bits, too few for another byte, so
    // "abcde" does not decode.
    const std::string options = R"({"challenge":"abcde","rp":{"id":"localhost","name":"F"},
        "user":{"id":"dXNlcg","name":"a","displayName":"a"},"pubKeyCredParams":[{"type":"public-key","alg":-7}],
        "timeout":60000,"authenticatorSelection":{"residentKey":"required","userVerification":"preferred"},
        "excludeCredentials":[],"attestation":"none"})";
    backend.server->script("POST", "/api/auth/passkey/register/begin", ScriptedAnswer::reply(200, options));
    auto error = taskError<PasskeyError>(service->registerPasskey());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), PasskeyError::Kind::invalidServerResponse);
    EXPECT_EQ(error->errorDescription(), "The server returned an invalid passkey challenge.");
    // The sign-in path gets a challenge with a space, which is outside the base64url alphabet.
    backend.server->script("POST", "/api/auth/passkey/login/begin",
                           ScriptedAnswer::reply(200, R"({"challenge":"ab cd","rpId":"localhost","timeout":1,
                               "userVerification":"preferred"})"));
    auto signIn = taskError<PasskeyError>(service->loginWithPasskey());
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->kind(), PasskeyError::Kind::invalidServerResponse);
    // Options that do not decode fail the call, with a log line.
    backend.server->script("POST", "/api/auth/passkey/login/begin", ScriptedAnswer::reply(200, R"({"challenge":"AAAA"})"));
    // The challenge is fine here but other members are missing, so the failure comes from decoding
    // and is a DecodingError, not a PasskeyError.
    EXPECT_TRUE(taskError<ferrow::shared::DecodingError>(service->loginWithPasskey()));
    EXPECT_TRUE(h.log.contains("Failed to decode the passkey reply"));
    // Holds for the three failed calls together: each one stops before the prompt is asked.
    EXPECT_TRUE(prompt.dialogs.empty());
}

TEST_F(SoftwarePasskeyTest, ASecondCeremonyCancelsTheFirstWhoseLateApprovalChangesNothing) {
    signInWithPassword();
    prompt.automatic.reset();  // the test clicks
    std::optional<PasskeyInfo> first;
    std::optional<PasskeyInfo> second;
    std::exception_ptr firstFailure;
    ferrow::app::TaskScope scope;
    // Spawned and not run with runTask, which would wait for the end, because the two ceremonies
    // have to overlap. A result goes into the optional, and the callback gets the exception if the
    // task fails.
    scope.spawn(ferrow::test::detail::storeResult(service->registerPasskey(), &first),
                [&](std::exception_ptr e) { firstFailure = e; });
    // The first ceremony must already be waiting at its dialog when the second starts.
    ASSERT_TRUE(spinUntil([&] { return prompt.dialogs.size() == 1; }));
    bool secondDone = false;
    scope.spawn(ferrow::test::detail::storeResult(service->registerPasskey(), &second),
                [&](std::exception_ptr) { secondDone = true; });
    // Waits for both effects at once, without assuming whether the first failure or the second
    // dialog comes first.
    ASSERT_TRUE(spinUntil([&] { return prompt.dialogs.size() == 2 && firstFailure; }));
    try {
        // An exception_ptr can only be examined by throwing it again. An exception of another type
        // would not be caught here and would fail the test.
        std::rethrow_exception(firstFailure);
    } catch (const PasskeyError& error) {
        EXPECT_EQ(error.kind(), PasskeyError::Kind::canceled);
    }
    EXPECT_TRUE(prompt.dialogs[0]->closed);
    EXPECT_FALSE(prompt.dialogs[1]->closed);

    // The late click in the first dialog: no key made, nothing sent, the second still waits.
    prompt.click(0, 0);
    // That something does not happen cannot be waited for with a condition, so the event loop runs
    // for a fixed time in which a wrong completion could show up.
    ferrow::test::spinFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(secondDone);
    EXPECT_EQ(count("/api/auth/passkey/register/complete"), 0u);
    // The pending registration is now the second one, and an answer meant for the first must not
    // end it.
    EXPECT_TRUE(coordinator.hasPendingRegistration());

    prompt.click(1, 0);
    ASSERT_TRUE(spinUntil([&] { return secondDone; }));
    ASSERT_TRUE(second);
    EXPECT_FALSE(first);
    EXPECT_EQ(count("/api/auth/passkey/register/complete"), 1u);
    EXPECT_EQ(backendPasskeys().size(), 1);
    // The backend's list would not reveal a key that was made and never sent, so the computer's
    // own index is checked as well.
    const auto index = h.store.files().read(SoftwarePasskeyAuthenticator::service, SoftwarePasskeyAuthenticator::indexAccount);
    EXPECT_EQ(QJsonDocument::fromJson(index.data).array().size(), 1);
}

TEST_F(SoftwarePasskeyTest, ASignInWhoseUserFetchFailsLeavesNoToken) {
    signInWithPassword();
    runTask(service->registerPasskey());
    runTask(service->logout());
    const int readyBefore = h.ready;
    // The user fetch follows the completion, so the backend has already accepted the passkey when
    // this error arrives; the sign-in has to be undone.
    backend.server->script("GET", "/api/auth/me", ScriptedAnswer::reply(500, R"({"error":"down"})"), 3);
    EXPECT_TRUE(taskError<AuthError>(service->loginWithPasskey()));
    EXPECT_FALSE(service->hasAccessToken());
    EXPECT_FALSE(service->hasRefreshToken());
    EXPECT_FALSE(h.item(AccountService::refreshTokenKey).isFound());
    // The store has a separate entry for a pending refresh token, and that must be gone too.
    EXPECT_FALSE(h.item(AccountService::pendingRefreshTokenKey).isFound());
    EXPECT_FALSE(service->authState().isSignedIn());
    EXPECT_EQ(h.ready, readyBefore);
}

TEST_F(SoftwarePasskeyTest, NoMatchingPasskeyShowsNoDialogAndADamagedItemIsSkipped) {
    // The account exists but has no passkey, so the request itself succeeds and the failure is
    // found on the computer.
    backend.server->ensureUser("other@example.com", "another password");
    // An address whose account has no passkey: an empty list of allowed credentials.
    auto none = taskError<PasskeyError>(service->loginWithPasskey(QStringLiteral("other@example.com")));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->kind(), PasskeyError::Kind::noCredential);
    EXPECT_TRUE(prompt.dialogs.empty());

    signInWithPassword();
    runTask(service->registerPasskey());
    runTask(service->logout());
    // Undecodable allowed entries are skipped; the valid one still answers.
    const QString id = storedItem()["credentialId"].toString();
    // The challenge is made up by the test. That is enough, because the assertion goes straight to
    // the coordinator and is not sent to the backend.
    const QJsonObject options{{"challenge", b64("0123456789abcdef0123456789abcdef")},
                              {"rpId", "localhost"},
                              {"timeout", 60000},
                              {"userVerification", "preferred"},
                              {"allowCredentials", QJsonArray{QJsonObject{{"type", "public-key"}, {"id", "abcde"}},
                                                              QJsonObject{{"type", "public-key"}, {"id", id}}}}};
    const auto credential = runTask(coordinator.performAssertion(
        ferrow::app::PasskeyLoginBeginResponse::decode(QJsonDocument(options).toJson())));
    EXPECT_EQ(b64(credential.credentialId), id);

    // A damaged item: a fresh start of the authenticator skips it, says so, and finds nothing.
    h.store.files().write(SoftwarePasskeyAuthenticator::service,
                          SoftwarePasskeyAuthenticator::credentialAccount(*PasskeyBase64Url::decode(id)), "{\"version\":1,");
    // The index still lists the id, so the new authenticator does reach the cut-off item and has
    // to cope with it. It gets its own prompt, so that its dialogs are counted apart from the
    // earlier ones.
    ferrow::test::ScriptedPasskeyPrompt freshPrompt;
    SoftwarePasskeyAuthenticator fresh(h.store, freshPrompt, h.log.logger);
    PasskeyCoordinator freshCoordinator(fresh, h.log.logger);
    service->setPasskeyCoordinator(&freshCoordinator);
    auto damaged = taskError<PasskeyError>(service->loginWithPasskey());
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->kind(), PasskeyError::Kind::noCredential);
    EXPECT_TRUE(h.log.contains("Skipped a missing or damaged passkey item"));
    EXPECT_TRUE(freshPrompt.dialogs.empty());
    // The new coordinator is a local of this test and goes away at its end, while the service
    // belongs to the fixture and lives longer, so the service is pointed back at the fixture's
    // coordinator.
    service->setPasskeyCoordinator(&coordinator);
}

TEST_F(SoftwarePasskeyTest, RenameAndDeleteByEncodedId) {
    signInWithPassword();
    // A given name takes the place of the host name that is used by default.
    const PasskeyInfo created = runTask(service->registerPasskey(QStringLiteral("Desk")));
    EXPECT_EQ(created.deviceName, "Desk");
    const PasskeyInfo renamed = runTask(service->renamePasskey(created.id, QStringLiteral("Office")));
    EXPECT_EQ(renamed.deviceName, "Office");
    EXPECT_EQ(renamed.id, created.id);
    backend.server->clearRequests();
    EXPECT_TRUE(taskError<AuthError>(service->deletePasskey(QStringLiteral("a/b?c"))));
    // The slash and the question mark are percent-encoded, so "a/b?c" stays one path segment and
    // does not start a query.
    EXPECT_EQ(backend.server->requests().at(0).target, "/api/auth/passkeys/a%2Fb%3Fc");
    // An empty id is refused before a request goes out, which is why the record still holds just
    // the one above.
    EXPECT_THROW(runTask(service->deletePasskey(QString())), std::invalid_argument);
    EXPECT_EQ(backend.server->requests().size(), 1u);
    runTask(service->deletePasskey(created.id));
    EXPECT_TRUE(backendPasskeys().isEmpty());
}
