/*
 * Checks that the signature RequestSigner makes is the one the receiving side works out. A request
 * is reduced to one canonical text of timestamp, nonce, method, target and body hash, and the HMAC
 * of that text travels in a header beside the timestamp, nonce and version. Fixed time and nonce
 * make the table of vectors repeatable, and each result is compared with RequestCanonicalizer and
 * run through the backend's SignatureVerifier. The other tests cover the default time and nonce,
 * unusable keys and a request without a URL.
 */
#include "app/core/account/RequestSigner.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QNetworkRequest>
#include <QUuid>

#include "SignatureVerifier.h"
#include "shared/RequestCanonicalizer.h"
#include "support/TestLogger.h"

using ferrow::app::RequestSigner;
using ferrow::shared::RequestCanonicalizer;

namespace {

// Bytes 0x00 to 0x1f.
const QByteArray testKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
const QString fixedNonce = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");

// The default time ends in 999 ms on purpose: 1700000000999 has to give the timestamp 1700000000,
// where rounding would give 1700000001.
RequestSigner fixedSigner(ferrow::test::TestLogger& log, std::optional<QByteArray> key = testKey,
                          qint64 msecs = 1700000000999) {
    RequestSigner::Options options;
    // Captured by value, because the signer calls this after fixedSigner has returned.
    options.currentMSecsSinceEpoch = [msecs] { return msecs; };
    options.makeNonce = [] { return fixedNonce; };
    return RequestSigner(std::move(key), log.logger, options);
}

// One request and the text it has to be signed as. An empty signature means that no independent
// value exists, and the row is then checked only against RequestCanonicalizer and the verifier.
struct Vector {
    const char* name;
    QByteArray method;
    QString url;
    QByteArray body;
    std::string canonical;   // expected canonical text
    std::string signature;   // worked out independently, when given
};

}  // namespace

// The same table is checked against the backend's verifier in DevBackendTest.
TEST(RequestSignerTest, SharedVectors) {
    const std::string prefix = "1700000000:" + fixedNonce.toStdString() + ":";
    const QByteArray body = R"({"device_id":"abc"})";
    // Each text is timestamp:nonce:METHOD:target:hash. An empty body leaves the hash out
    // altogether instead of using the SHA-256 of nothing, so the text ends in a colon. The second
    // and last rows differ only in host and port and therefore share a signature.
    const Vector vectors[] = {
        // HMAC-SHA256 of these texts with the key above, computed with another tool.
        {"body", "POST", "https://127.0.0.1:8443/api/auth/ws-ticket", body,
         prefix + "POST:/api/auth/ws-ticket:a0569934a41f0713b3bd6fca81bf24cac77b8bf9cd9a70fa03c1ee1e4c029eeb",
         "oBsEna_3dVAWr-6S8K5AVJbtfIRPmc6oL3f8rckTeM4"},
        {"empty body ends in a colon", "POST", "https://127.0.0.1:8443/api/auth/ws-ticket", {},
         prefix + "POST:/api/auth/ws-ticket:", "vfPxDyoMx8AMxaKvUIUA06ThBJECSTa9EvKUKRIToIY"},
        {"encoded space in the path is decoded, the query stays encoded", "get",
         "https://backend.example/a%20b/c?x=%20y&z=1", {}, prefix + "GET:/a b/c?x=%20y&z=1:", ""},
        {"bare question mark dropped", "POST", "https://backend.example/path?", {}, prefix + "POST:/path:", ""},
        {"query kept", "PATCH", "https://backend.example/p?a=1", {}, prefix + "PATCH:/p?a=1:", ""},
        {"no method signs as GET", "", "https://backend.example/p", {}, prefix + "GET:/p:", ""},
        {"host and port are not covered", "POST", "https://other.example:1/api/auth/ws-ticket", {},
         prefix + "POST:/api/auth/ws-ticket:", "vfPxDyoMx8AMxaKvUIUA06ThBJECSTa9EvKUKRIToIY"},
    };
    ferrow::test::TestLogger log;
    RequestSigner signer = fixedSigner(log);
    auto key = RequestCanonicalizer::decodeKey(testKey.toStdString());
    ASSERT_TRUE(key);
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.name);
        const QUrl url(v.url);
        const QByteArray target = RequestSigner::encodedTarget(url);
        // The text is checked apart from the signature, so a failure shows whether the text or the
        // HMAC is wrong. The method goes in as given: "get" has to become GET, and an empty one
        // GET as well.
        EXPECT_EQ(RequestCanonicalizer::canonicalText("1700000000", fixedNonce.toStdString(), v.method.toStdString(),
                                                      target.toStdString(), v.body.toStdString()),
                  v.canonical);
        auto headers = signer.signatureHeaders(v.method, url, v.body);
        ASSERT_TRUE(headers);
        EXPECT_EQ(headers->timestamp, "1700000000");  // truncated, not rounded
        EXPECT_EQ(headers->nonce, fixedNonce);
        EXPECT_EQ(headers->version, "1");
        // Computed over the expected text, which ties the signer to v.canonical even in rows
        // without an independent signature.
        EXPECT_EQ(headers->signature.toStdString(), RequestCanonicalizer::signature(*key, v.canonical));
        if (!v.signature.empty()) {
            EXPECT_EQ(headers->signature.toStdString(), v.signature);
        }
        // An HMAC-SHA256 is 32 bytes, which is 44 characters in Base64 with one "=" at the end, so
        // 43 without padding. The alphabet is the URL form, with "-" and "_" for "+" and "/".
        EXPECT_EQ(headers->signature.size(), 43);
        EXPECT_FALSE(headers->signature.contains('+') || headers->signature.contains('/') ||
                     headers->signature.contains('='));

        // The backend accepts the request as it arrives on the wire, once.
        ferrow::devbackend::RecordedRequest received;
        // A request on the wire has a method, so the empty one arrives as GET. The lower-case
        // "get" is passed on as it is, and the verifier has to accept it.
        received.method = v.method.isEmpty() ? "GET" : v.method.toStdString();
        received.target = target.toStdString();
        received.body = v.body.toStdString();
        received.headers = {{"x-ferrow-timestamp", headers->timestamp.toStdString()},
                            {"x-ferrow-nonce", headers->nonce.toStdString()},
                            {"x-ferrow-signature", headers->signature.toStdString()},
                            {"x-ferrow-version", headers->version.toStdString()}};
        // A new verifier for each row: all rows use the same nonce, and one that had already seen
        // it would answer replayedNonce.
        ferrow::devbackend::SignatureVerifier verifier(key, std::chrono::seconds(300));
        using Result = ferrow::devbackend::SignatureVerifier::Result;
        // The verifier is given its current time, here equal to the signed timestamp, so the age
        // of the request plays no part.
        EXPECT_EQ(verifier.verify(received, 1700000000), Result::valid);
        EXPECT_EQ(verifier.verify(received, 1700000000), Result::replayedNonce);
    }
}

// Uses the default clock and nonce, so the expected signature has to be rebuilt from the values
// found in the headers.
TEST(RequestSignerTest, SignAddsTheFourHeadersOverTheBodyAsSent) {
    ferrow::test::TestLogger log;
    RequestSigner signer(testKey, log.logger);
    QNetworkRequest request(QUrl("https://127.0.0.1/api/auth/ws-ticket"));
    // A header left from an earlier attempt has to be replaced, or the old signature would go out
    // with a new nonce.
    request.setRawHeader("X-Ferrow-Signature", "stale");
    const QByteArray body = R"({"device_id":"x"})";
    // sign returns the error text, so an empty optional means success.
    EXPECT_FALSE(signer.sign(request, "POST", body));
    const QByteArray timestamp = request.rawHeader("X-Ferrow-Timestamp");
    const QByteArray nonce = request.rawHeader("X-Ferrow-Nonce");
    EXPECT_EQ(request.rawHeader("X-Ferrow-Version"), "1");
    EXPECT_TRUE(QUuid::fromString(QString::fromLatin1(nonce)).isNull() == false);
    EXPECT_EQ(nonce, nonce.toUpper());
    auto key = RequestCanonicalizer::decodeKey(testKey.toStdString());
    const std::string canonical = RequestCanonicalizer::canonicalText(timestamp.toStdString(), nonce.toStdString(),
                                                                      "POST", "/api/auth/ws-ticket", body.toStdString());
    EXPECT_EQ(request.rawHeader("X-Ferrow-Signature").toStdString(), RequestCanonicalizer::signature(*key, canonical));
    // The text ends in the body's SHA-256 in hex, 32 bytes as 64 characters. This confirms that
    // the hash is of the very bytes passed to sign.
    EXPECT_EQ(canonical.substr(canonical.size() - 64),
              QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex().toStdString());

    // Two signatures of one request differ (nonce).
    QNetworkRequest again(request.url());
    signer.sign(again, "POST", body);
    EXPECT_NE(again.rawHeader("X-Ferrow-Nonce"), nonce);
    // The key never reaches the log.
    EXPECT_EQ(log.all().find(testKey.toStdString()), std::string::npos);
}

TEST(RequestSignerTest, AnInvalidKeyFailsTheSignatureWithAnError) {
    // A key has to be standard Base64 for exactly 32 bytes, so 44 characters with one "=". The
    // last character then carries four bits of the key and two spare ones, which have to be zero:
    // "8" is 60, or 111100, and passes, while "9" is 61, or 111101, and does not.
    const std::optional<QByteArray> keys[] = {
        std::nullopt,
        QByteArray(),
        "short",
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8",     // 43 characters, no padding
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8==",   // 45
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh*=",    // outside the alphabet
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX GBkaGxwdHh=",    // a blank inside
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh-=",    // base64url is not accepted
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh9=",    // stray bits after the last byte
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd",        // 30 bytes
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key ? key->toStdString() : "(none)");
        ferrow::test::TestLogger log;
        RequestSigner signer(key, log.logger);
        // A bad key does not make the constructor throw; it shows in hasKey and again in each
        // attempt to sign.
        EXPECT_FALSE(signer.hasKey());
        QNetworkRequest request(QUrl("https://127.0.0.1/api/auth/ws-ticket"));
        const std::optional<QString> error = signer.sign(request, "POST", "{}");
        ASSERT_TRUE(error);
        EXPECT_FALSE(error->isEmpty());
        // A failed signing must not leave a signature header on the request.
        EXPECT_FALSE(request.hasRawHeader("X-Ferrow-Signature"));
        // An empty key is left out because searching for an empty string always succeeds at
        // position 0, which would fail the check.
        if (key && !key->isEmpty()) {
            EXPECT_EQ(log.all().find(key->toStdString()), std::string::npos);
        }
    }
    // Blanks and a line end around a valid key are fine (a key file).
    ferrow::test::TestLogger log;
    // Only the ends are trimmed; the row above with a blank inside the key stays invalid.
    EXPECT_TRUE(RequestSigner("  " + testKey + "\n", log.logger).hasKey());
}

TEST(RequestSignerTest, RequestWithoutUrlGetsAnEmptySignature) {
    ferrow::test::TestLogger log;
    RequestSigner signer = fixedSigner(log);
    // Unlike an unusable key, a missing URL is not reported as an error: the headers come back
    // with the time filled in and the signature empty, and the log tells why.
    auto headers = signer.signatureHeaders("POST", QUrl(), "{}");
    ASSERT_TRUE(headers);
    EXPECT_TRUE(headers->signature.isEmpty());
    EXPECT_EQ(headers->timestamp, "1700000000");
    EXPECT_TRUE(log.contains("Cannot sign request without URL"));
}
