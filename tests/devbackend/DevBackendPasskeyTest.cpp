/*
 * Runs a DevBackend on a temporary data directory and drives its passkey and device routes over
 * HTTPS, with the test playing browser and authenticator. genuine() fetches a challenge and fills
 * a Registration, whose fields a case may alter before body() turns them into the request.
 * assertion() signs in with the same key and credential id, so a registration must be completed
 * first, and it sends the userHandle that genuine() stored. Both passkey tests end by showing that
 * a correct request still works after the refused ones.
 */
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <functional>
#include <memory>
#include <mutex>

#include "Base64Url.h"
#include "DevBackend.h"
#include "HttpsTestClient.h"
#include "platform/CborValue.h"
#include "platform/CborWriter.h"
#include "support/TempDir.h"

using ferrow::devbackend::Base64Url;
using ferrow::devbackend::DevBackend;
using ferrow::platform::CborValue;
using ferrow::platform::CborWriter;
using ferrow::test::HttpsTestClient;
using ferrow::test::readerEmail;
using ferrow::test::readerPassword;
using nlohmann::json;

namespace {


// Returns the 32 raw digest bytes, not hex. The explicit size matters, since a digest may contain
// zero bytes.
std::string sha256(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// Writes the low `bytes` bytes of the value, highest first: 32 in 2 bytes gives 00 20. Keep
// `bytes` at 4 or below, as shifting a 32-bit value by 32 or more is undefined.
std::string bigEndian(uint32_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

// A P-256 key of the test's own, independent of the application's code.
struct TestKey {
    TestKey() : key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free) {}

    // The uncompressed point: the byte 04, then 32 bytes of X and 32 of Y, which fills the 65-byte
    // buffer. coseKey() cuts the coordinates out by these offsets.
    std::string point() const {
        unsigned char out[65];
        size_t length = 0;
        EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, out, sizeof out, &length);
        return std::string(reinterpret_cast<const char*>(out), length);
    }
    // Signs with ECDSA over SHA-256 and returns the DER form. The data is hashed in here, so
    // callers pass the message, not its digest.
    std::string sign(const std::string& data) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        size_t length = 0;
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get());
        // With a null output this call only reports an upper bound for the signature's size.
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        std::string signature(length, '\0');
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
        // A DER signature varies in length and is often shorter than the bound, so the unused tail
        // has to be cut off.
        signature.resize(length);
        return signature;
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key;
};

// The parts of a registration, each of which a case may spoil.
struct Registration {
    std::string challenge;
    std::string type = "webauthn.create";
    std::string origin = "https://localhost";
    std::string rpId = "localhost";
    // 0x45 is user present (0x01), user verified (0x04) and attested credential data included
    // (0x40). The flag cases clear one bit each: 0x44 loses presence, 0x05 loses the credential
    // data.
    uint8_t flags = 0x45;
    // assertion() repeats this value as a literal, so the two must change together.
    std::string credentialId = std::string(32, '\x07');
    CborValue coseKey;
    std::string afterKey;
    CborValue format = CborValue::text("none");
    CborValue statement = CborValue::map({});
    // When set, this replaces the whole encoded attestation, and the fields that would have gone
    // into it no longer count.
    std::optional<std::string> rawAttestation;
    // When set, these two bytes stand in for the true id length, so the declared length can
    // disagree with the bytes that follow.
    std::optional<std::string> declaredIdLength;

    std::string clientData() const {
        return json{{"type", type}, {"challenge", challenge}, {"origin", origin}}.dump();
    }
    // Joins the fields in WebAuthn order: rp id hash (32 bytes), flags (1), counter (4), AAGUID
    // (16), id length (2), credential id, COSE key. With the 32-byte default id the key starts at
    // offset 87. The flags do not steer the layout: with 0x40 cleared the credential data is still
    // appended.
    std::string authData() const {
        std::string data = sha256(rpId);
        data.push_back(static_cast<char>(flags));
        // The counter is registered as 0, which is why the assertions start counting at 1.
        data += bigEndian(0, 4) + std::string(16, '\0');
        data += declaredIdLength.value_or(bigEndian(static_cast<uint32_t>(credentialId.size()), 2));
        data += credentialId + CborWriter::encode(coseKey) + afterKey;
        return data;
    }
    std::string attestation() const {
        if (rawAttestation) return *rawAttestation;
        return CborWriter::encode(CborValue::map({{CborValue::text("fmt"), format},
                                                  {CborValue::text("attStmt"), statement},
                                                  {CborValue::text("authData"), CborValue::bytes(authData())}}));
    }
    // The credential id travels twice, here in plain sight and again inside the attestation, so a
    // case can make the two differ.
    json body() const {
        return {{"credential_id", Base64Url::encode(credentialId)},
                {"client_data_json", Base64Url::encode(clientData())},
                {"attestation_object", Base64Url::encode(attestation())},
                {"transports", {"internal"}},
                {"device_name", "test"}};
    }
};

// Builds a COSE key from a 65-byte uncompressed point. The labels are 1 for key type, 3 for
// algorithm, -1 for curve, -2 for X and -3 for Y; the defaults mean EC2, ES256 and P-256. A case
// that changes one number keeps the real coordinates, so nothing else about the key is wrong.
CborValue coseKey(const std::string& point, int64_t kty = 2, int64_t alg = -7, int64_t crv = 1) {
    return CborValue::map({{CborValue::integer(1), CborValue::integer(kty)},
                           {CborValue::integer(3), CborValue::integer(alg)},
                           {CborValue::integer(-1), CborValue::integer(crv)},
                           {CborValue::integer(-2), CborValue::bytes(point.substr(1, 32))},
                           {CborValue::integer(-3), CborValue::bytes(point.substr(33, 32))}});
}

class DevBackendPasskeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        DevBackend::Options options;
        options.dataDirectory = dir.path() / "data";
        options.passwordIterations = 1000;
        backend = std::make_unique<DevBackend>(options);
        backend->ensureUser(readerEmail, readerPassword);
        client = std::make_unique<HttpsTestClient>(backend->baseUrl(), backend->caCertificatePem());
        auto session = client->post("/api/auth/login", {{"email", readerEmail}, {"password", readerPassword}, {"device_name", "desk"}});
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // valid jwt.
        ASSERT_EQ(session.status, 200);
        jwt = session.json()["jwt"];
    }

    // Starts a registration on the server and returns matching, unspoiled parts. Every call
    // fetches its own challenge, while key and credential id stay the same throughout a test.
    Registration genuine() {
        auto begin = client->post("/api/auth/passkey/register/begin", json::object(), jwt);
        EXPECT_EQ(begin.status, 200) << begin.body;
        Registration r;
        r.challenge = begin.json()["challenge"];
        userHandle = *Base64Url::decode(begin.json()["user"]["id"].get<std::string>());
        r.coseKey = coseKey(key.point());
        return r;
    }

    size_t passkeyCount() { return client->get("/api/auth/passkeys", jwt).json()["passkeys"].size(); }

    // A genuine assertion's body for a fresh challenge, with counter `count`.
    json assertion(uint32_t count) {
        auto begin = client->post("/api/auth/passkey/login/begin", json::object());
        EXPECT_EQ(begin.status, 200) << begin.body;
        const std::string data =
            json{{"type", "webauthn.get"}, {"challenge", begin.json()["challenge"]}, {"origin", "https://localhost"}}.dump();
        // Sign-in data ends after the counter: 32 + 1 + 4 = 37 bytes. The flags 0x05 say present
        // and verified, without credential data. The signature below covers these bytes followed
        // by the hash of the client data.
        const std::string authData = sha256("localhost") + std::string(1, '\x05') + bigEndian(count, 4);
        return {{"credential_id", Base64Url::encode(std::string(32, '\x07'))},
                {"client_data_json", Base64Url::encode(data)},
                {"authenticator_data", Base64Url::encode(authData)},
                {"signature", Base64Url::encode(key.sign(authData + sha256(data)))},
                {"user_handle", Base64Url::encode(userHandle)}};
    }

    // Declared first and therefore destroyed last, after the client and the backend that keeps its
    // data in here.
    ferrow::test::TempDir dir;
    std::unique_ptr<DevBackend> backend;
    std::unique_ptr<HttpsTestClient> client;
    std::string jwt;
    TestKey key;
    std::string userHandle;
};

}  // namespace

TEST_F(DevBackendPasskeyTest, HostileRegistrationsAre400AndStoreNothing) {
    // 0x81 opens a CBOR array of one element, so this is 40 arrays inside each other around the
    // integer 0.
    const std::string deep = std::string(40, '\x81') + '\x00';
    struct Case {
        const char* name;
        std::function<void(Registration&)> spoil;
    };
    // Each entry departs from a correct registration in one respect, so that a 400 can be put down
    // to that change.
    const Case cases[] = {
        {"CBOR nested too deep", [&](Registration& r) { r.rawAttestation = deep; }},
        {"CBOR length past the buffer", [](Registration& r) { r.rawAttestation = std::string("\xa1\x63" "fmt\x5a\xff\xff\xff\xff", 9); }},
        {"CBOR truncated", [](Registration& r) { r.rawAttestation = r.attestation().substr(0, 20); }},
        {"not a map", [](Registration& r) { r.rawAttestation = CborWriter::encode(CborValue::array({})); }},
        {"format packed", [](Registration& r) { r.format = CborValue::text("packed"); }},
        {"format of another type", [](Registration& r) { r.format = CborValue::integer(1); }},
        {"a statement", [](Registration& r) { r.statement = CborValue::map({{CborValue::text("sig"), CborValue::bytes("x")}}); }},
        {"client data of a sign-in", [](Registration& r) { r.type = "webauthn.get"; }},
        {"other origin", [](Registration& r) { r.origin = "https://evil.example"; }},
        {"unknown challenge", [](Registration& r) { r.challenge = Base64Url::encode(std::string(32, 'c')); }},
        {"other rp id hash", [](Registration& r) { r.rpId = "evil.example"; }},
        {"user not present", [](Registration& r) { r.flags = 0x44; }},
        {"no credential data", [](Registration& r) { r.flags = 0x05; }},
        {"credential id past the data", [](Registration& r) { r.declaredIdLength = bigEndian(0xffff, 2); }},
        {"OKP key type", [&](Registration& r) { r.coseKey = coseKey(key.point(), 1); }},
        {"EdDSA algorithm", [&](Registration& r) { r.coseKey = coseKey(key.point(), 2, -8); }},
        {"P-384 curve", [&](Registration& r) { r.coseKey = coseKey(key.point(), 2, -7, 2); }},
        {"text key labels",
         [&](Registration& r) {
             // The labels are the texts "1" and "3" where COSE wants integers.
             r.coseKey = CborValue::map({{CborValue::text("1"), CborValue::integer(2)},
                                         {CborValue::text("3"), CborValue::integer(-7)}});
         }},
        {"short coordinate",
         [&](Registration& r) {
             // X has 31 bytes instead of 32; the labels and numbers are those of a proper P-256
             // key.
             r.coseKey = CborValue::map({{CborValue::integer(1), CborValue::integer(2)},
                                         {CborValue::integer(3), CborValue::integer(-7)},
                                         {CborValue::integer(-1), CborValue::integer(1)},
                                         {CborValue::integer(-2), CborValue::bytes(std::string(31, 'x'))},
                                         {CborValue::integer(-3), CborValue::bytes(std::string(32, 'y'))}});
         }},
        {"point off the curve", [&](Registration& r) { r.coseKey = coseKey(std::string(1, '\x04') + std::string(64, '\x01')); }},
        {"bytes after the key", [](Registration& r) { r.afterKey = "junk"; }},
        {"credential id not the attested one",
         [](Registration& r) {
             // The attestation is frozen with the original id before the field changes. The other
             // way round, both copies of the id would change together and agree.
             r.rawAttestation = r.attestation();
             r.credentialId = std::string(16, '\x01');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh challenge per case keeps one refusal from causing the next.
        Registration r = genuine();
        c.spoil(r);
        auto reply = client->post("/api/auth/passkey/register/complete", r.body(), jwt);
        EXPECT_EQ(reply.status, 400) << reply.body;
        EXPECT_TRUE(reply.json().is_object() && reply.json()["error"].is_string()) << reply.body;
    }
    // Bodies that are no registration at all.
    for (const std::string& body : {std::string("{"), std::string("[]"), std::string(R"({"client_data_json":7})"),
                                    std::string(R"({"client_data_json":"***"})")}) {
        Registration r = genuine();
        auto reply = client->send("POST", "/api/auth/passkey/register/complete", body, {{"Authorization", "Bearer " + jwt}});
        EXPECT_EQ(reply.status, 400) << body;
    }
    // 70 KiB is above the server's 64 KiB body limit, so the answer is 413 rather than 400.
    auto huge = client->send("POST", "/api/auth/passkey/register/complete", std::string(70 * 1024, 'x'),
                             {{"Authorization", "Bearer " + jwt}});
    EXPECT_EQ(huge.status, 413);
    EXPECT_TRUE(huge.json()["error"].is_string());
    // genuine() itself uses the valid token, so the registration is in order and the bearer alone
    // is wrong.
    EXPECT_EQ(client->post("/api/auth/passkey/register/complete", genuine().body(), "not-a-token").status, 401);
    EXPECT_EQ(passkeyCount(), 0u);

    // The challenge is single use, and the server still serves a genuine registration.
    Registration r = genuine();
    EXPECT_EQ(client->post("/api/auth/passkey/register/complete", r.body(), jwt).status, 200);
    EXPECT_EQ(client->post("/api/auth/passkey/register/complete", r.body(), jwt).status, 400);
    EXPECT_EQ(passkeyCount(), 1u);
}

TEST_F(DevBackendPasskeyTest, HostileAssertionsAre401AndIssueNothing) {
    // Registers the key that the assertions sign with. Evaluating genuine() also fills userHandle.
    ASSERT_EQ(client->post("/api/auth/passkey/register/complete", genuine().body(), jwt).status, 200);
    struct Case {
        const char* name;
        std::function<void(json&)> spoil;
    };
    const Case cases[] = {
        {"signature not DER", [](json& b) { b["signature"] = Base64Url::encode("not a signature"); }},
        {"signature of another key",
         [](json& b) {
             // Signs the very same bytes with a new key pair, so the signature is well-formed and
             // fails only on verification.
             TestKey other;
             const std::string data = *Base64Url::decode(b["client_data_json"].get<std::string>());
             const std::string authData = *Base64Url::decode(b["authenticator_data"].get<std::string>());
             b["signature"] = Base64Url::encode(other.sign(authData + sha256(data)));
         }},
        {"short authenticator data", [](json& b) { b["authenticator_data"] = Base64Url::encode("short"); }},
        {"client data not JSON", [](json& b) { b["client_data_json"] = Base64Url::encode("{"); }},
        {"no credential id", [](json& b) { b.erase("credential_id"); }},
        {"credential id of another type", [](json& b) { b["credential_id"] = 7; }},
        {"other user handle", [](json& b) { b["user_handle"] = Base64Url::encode("someone"); }},
        {"not base64url", [](json& b) { b["signature"] = "***"; }},
    };
    // Eight cases use up the counters 1 to 8, which leaves 9 for the genuine sign-in after them.
    uint32_t count = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json body = assertion(count++);
        c.spoil(body);
        auto reply = client->post("/api/auth/passkey/login/complete", body);
        EXPECT_EQ(reply.status, 401) << reply.body;
        EXPECT_TRUE(reply.json()["error"].is_string());
        EXPECT_FALSE(reply.json().contains("jwt"));
    }
    // Malformed bodies get 401 here as well, where the registration route answers 400.
    for (const std::string& body : {std::string("{"), std::string("null"), std::string(R"({"client_data_json":[]})")}) {
        EXPECT_EQ(client->send("POST", "/api/auth/passkey/login/complete", body).status, 401) << body;
    }
    // Still serving: a genuine assertion signs in, with a counter above the stored one.
    auto reply = client->post("/api/auth/passkey/login/complete", assertion(count));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(reply.json()["jwt"].is_string());
    EXPECT_EQ(client->get("/api/auth/me", reply.json()["jwt"]).json()["auth_methods"], "password,passkey");
    // The challenge is new and the signature correct, but 9 is not above the stored 9.
    EXPECT_EQ(client->post("/api/auth/passkey/login/complete", assertion(count)).status, 401);  // counter not moved on
}

TEST_F(DevBackendPasskeyTest, DeviceCallsNeedTheirHeadersAndStayOnTheirDevice) {
    const std::map<std::string, std::string> bearer = {{"Authorization", "Bearer " + jwt}};
    // The two headers fail differently: a missing device id is 400, a missing bearer 401.
    EXPECT_EQ(client->send("GET", "/api/devices", {}, bearer).status, 400);  // no X-Device-Id
    EXPECT_EQ(client->send("GET", "/api/devices", {}, {{"X-Device-Id", "d1"}}).status, 401);
    auto headers = bearer;
    headers["X-Device-Id"] = "d1";
    // The first call that carries both headers ties the session to d1 and lists it under the
    // device name given at login.
    auto list = client->send("GET", "/api/devices", {}, headers);
    ASSERT_EQ(list.status, 200);
    ASSERT_EQ(list.json()["devices"].size(), 1u);
    const json device = list.json()["devices"][0];
    EXPECT_EQ(device["device_name"], "desk");
    EXPECT_EQ(device["device_type"], "linux");
    EXPECT_EQ(device["is_current"], true);
    EXPECT_EQ(device["assigned_at"].get<std::string>().size(), 20u);  // 2024-03-01T12:34:56Z
    // The session belongs to d1 now.
    auto elsewhere = headers;
    elsewhere["X-Device-Id"] = "d2";
    EXPECT_EQ(client->send("GET", "/api/devices", {}, elsewhere).status, 403);
    const std::string path = "/api/devices/" + device["id"].get<std::string>();
    // Not JSON, a number, an empty name and a name of 300 characters. The listing further down
    // shows that none of them changed the name.
    for (const std::string& body : {std::string("{"), std::string(R"({"device_name":5})"), std::string(R"({"device_name":""})"),
                                    std::string(R"({"device_name":")") + std::string(300, 'x') + "\"}"}) {
        auto reply = client->send("PATCH", path, body, headers);
        EXPECT_EQ(reply.status, 400) << body;
        EXPECT_TRUE(reply.json()["error"].is_string());
    }
    // %zz is no valid percent escape, so the path itself is refused, before the question of an
    // unknown device (404) arises.
    EXPECT_EQ(client->send("PATCH", "/api/devices/%zz", R"({"device_name":"x"})", headers).status, 400);
    EXPECT_EQ(client->send("DELETE", "/api/devices/unknown", {}, headers).status, 404);
    EXPECT_EQ(client->send("GET", "/api/devices", {}, headers).json()["devices"][0]["device_name"], "desk");
    // Removing its own device ends the session.
    EXPECT_EQ(client->send("DELETE", path, {}, headers).status, 200);
    EXPECT_EQ(client->get("/api/auth/me", jwt).status, 401);
}
