/*
 * Checks what a passkey's authenticator returns at registration and at sign-in, keeping no state
 * between calls. registration unpacks the CBOR attestation object, reads the fixed header of the
 * authenticator data, then the credential id and COSE key behind it, and returns the key as a
 * plain point. assertion takes that point back to check a signature over the same kind of data.
 * clientData only extracts fields: comparing the type, challenge and origin with the expected
 * ones, and the returned counter with the stored one, is left to the caller.
 */
#include "WebAuthnVerifier.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/sha.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "platform/CborError.h"
#include "platform/CborReader.h"

namespace ferrow::devbackend {

using platform::CborReader;
using platform::CborValue;

namespace {

constexpr size_t rpIdHashLength = 32;
constexpr size_t headerLength = 37;  // rp id hash, flags, counter
constexpr size_t aaguidLength = 16;
constexpr size_t maximumCredentialIdLength = 1023;

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Never returns, so code after a check can rely on it. Clearing OpenSSL's error queue keeps
// entries of a failed call from being taken for errors of a later call on the same thread.
[[noreturn]] void fail(const std::string& what) {
    ERR_clear_error();
    throw WebAuthnVerifier::Failure(what);
}

CborReader::Limits limits() {
    CborReader::Limits l;
    l.maxDepth = 8;
    l.maxItems = 256;
    return l;
}

// The public key of an uncompressed P-256 point; a point off the curve fails.
std::unique_ptr<EVP_PKEY, PkeyDeleter> publicKeyOf(const std::string& point) {
    if (point.size() != 65 || point[0] != 0x04) fail("the public key is not an uncompressed P-256 point");
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextDeleter> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1) fail("no EC support");
    // Non-const copies, because OSSL_PARAM takes pointers to non-const data; they have to live
    // until EVP_PKEY_fromdata returns.
    char group[] = "prime256v1";
    std::string octets = point;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, octets.data(), octets.size()),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1 || !raw) {
        fail("the public key is not a point on P-256");
    }
    // From here the key is freed on each path, also when the check below throws.
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(raw);
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextDeleter> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) fail("the public key is not a point on P-256");
    return key;
}

// signCount is wider than the 32-bit counter, so 4294967295 stays positive.
struct AuthenticatorData {
    uint8_t flags = 0;
    int64_t signCount = 0;
    size_t attestedStart = headerLength;
};

// The length check comes first because the rest reads fixed offsets: the hash at 0 to 31, the
// flags at 32 and the counter at 33 to 36.
AuthenticatorData header(std::string_view data, const std::string& rpId) {
    if (data.size() < headerLength) fail("the authenticator data is too short");
    if (data.substr(0, rpIdHashLength) != WebAuthnVerifier::sha256(rpId)) fail("the rp id hash does not match");
    AuthenticatorData parsed;
    parsed.flags = static_cast<uint8_t>(data[32]);
    if (!(parsed.flags & WebAuthnVerifier::userPresent)) fail("the user was not present");
    uint32_t count = 0;
    // Big-endian: 00 00 01 02 gives 258. The cast to uint8_t keeps bytes from 0x80 up from being
    // sign-extended.
    for (size_t i = 33; i < 37; ++i) count = (count << 8) | static_cast<uint8_t>(data[i]);
    parsed.signCount = count;
    return parsed;
}

// The reference points into `map`, which has to outlive it; `name` serves the error text only.
const CborValue& member(const CborValue& map, const CborValue& key, const char* name) {
    const CborValue* value = map.find(key);
    if (!value) fail(std::string("the COSE key has no ") + name);
    return *value;
}

}  // namespace

std::string WebAuthnVerifier::sha256(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    // The length is given because a digest can contain zero bytes.
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

WebAuthnVerifier::ClientData WebAuthnVerifier::clientData(std::string_view json) {
    // With exceptions off, bad JSON comes back as a discarded value and ends in Failure like the
    // other errors.
    nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) fail("the client data is not a JSON object");
    ClientData data;
    for (auto [key, out] : {std::pair{"type", &data.type}, std::pair{"challenge", &data.challenge},
                            std::pair{"origin", &data.origin}}) {
        auto it = parsed.find(key);
        if (it == parsed.end() || !it->is_string()) fail(std::string("the client data has no text \"") + key + "\"");
        *out = it->get<std::string>();
    }
    return data;
}

WebAuthnVerifier::Registration WebAuthnVerifier::registration(std::string_view attestationObject,
                                                              const std::string& rpId) {
    CborValue object;
    try {
        object = CborReader::decode(attestationObject, limits());
    } catch (const platform::CborError& error) {
        fail(std::string("the attestation object is not readable: ") + error.what());
    }
    if (!object.isMap()) fail("the attestation object is not a map");
    const CborValue* format = object.find("fmt");
    if (!format || !format->isText() || format->asString() != "none") fail("the attestation format is not \"none\"");
    const CborValue* statement = object.find("attStmt");
    if (!statement || !statement->isMap() || !statement->asMap().empty()) fail("a \"none\" attestation has an empty statement");
    const CborValue* authData = object.find("authData");
    if (!authData || !authData->isBytes()) fail("the attestation object has no authenticator data");
    const std::string& data = authData->asString();

    const AuthenticatorData parsed = header(data, rpId);
    if (!(parsed.flags & attestedCredentialData)) fail("the authenticator data holds no credential");
    size_t at = parsed.attestedStart;
    // header made sure of 37 bytes, so the subtraction cannot wrap. The 2 is the id's length
    // field.
    if (data.size() - at < aaguidLength + 2) fail("the attested credential data is too short");
    at += aaguidLength;
    // Big-endian: 00 20 gives an id of 32 bytes, and the key then starts at 37 + 16 + 2 + 32 = 87.
    const size_t idLength = (static_cast<size_t>(static_cast<uint8_t>(data[at])) << 8) | static_cast<uint8_t>(data[at + 1]);
    at += 2;
    if (idLength == 0 || idLength > maximumCredentialIdLength) fail("the credential id has an impossible length");
    if (data.size() - at < idLength) fail("the credential id runs past the authenticator data");
    Registration registration;
    registration.credentialId = data.substr(at, idLength);
    at += idLength;

    size_t consumed = 0;
    CborValue key;
    try {
        // The key has no length field in front of it; the decoder reports in `consumed` how many
        // bytes it took.
        key = CborReader::decodeFirst(std::string_view(data).substr(at), consumed, limits());
    } catch (const platform::CborError& error) {
        fail(std::string("the credential's public key is not readable: ") + error.what());
    }
    at += consumed;
    // Leftover bytes are accepted, unread, only when the flags announce extensions.
    if (at != data.size() && !(parsed.flags & extensionData)) fail("bytes after the credential's public key");
    if (!key.isMap()) fail("the credential's public key is not a COSE key");
    // COSE names these members by integer; the values required below are the ones for ES256 on
    // P-256.
    const CborValue& kty = member(key, CborValue::integer(1), "key type");
    const CborValue& alg = member(key, CborValue::integer(3), "algorithm");
    const CborValue& crv = member(key, CborValue::integer(-1), "curve");
    const CborValue& x = member(key, CborValue::integer(-2), "x");
    const CborValue& y = member(key, CborValue::integer(-3), "y");
    if (!kty.isInteger() || kty.asInteger() != 2) fail("the COSE key is not an EC2 key");
    if (!alg.isInteger() || alg.asInteger() != -7) fail("the COSE key's algorithm is not ES256");
    if (!crv.isInteger() || crv.asInteger() != 1) fail("the COSE key's curve is not P-256");
    if (!x.isBytes() || !y.isBytes() || x.asString().size() != 32 || y.asString().size() != 32) {
        fail("the COSE key's coordinates are not 32 bytes each");
    }
    // One prefix byte and two coordinates make the 65 bytes publicKeyOf expects: 1 + 32 + 32.
    registration.publicKey = std::string(1, '\x04') + x.asString() + y.asString();
    // Called for its exception; the key object is dropped at once.
    publicKeyOf(registration.publicKey);  // on the curve
    registration.signCount = parsed.signCount;
    registration.backedUp = (parsed.flags & backupState) != 0;
    return registration;
}

int64_t WebAuthnVerifier::assertion(std::string_view authenticatorData, std::string_view clientDataJson,
                                    std::string_view signature, const std::string& publicKey, const std::string& rpId) {
    const AuthenticatorData parsed = header(authenticatorData, rpId);
    auto key = publicKeyOf(publicKey);
    // The signature covers the authenticator data as received, followed by the hash of the client
    // data, so altering the counter or the challenge breaks it.
    std::string signedBytes(authenticatorData);
    signedBytes += sha256(clientDataJson);
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
        fail("cannot verify signatures");
    }
    const int verified = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                          signature.size(), reinterpret_cast<const unsigned char*>(signedBytes.data()),
                                          signedBytes.size());
    // 0 means a mismatch and a negative value an error such as a malformed signature, so only 1
    // passes.
    if (verified != 1) fail("the signature does not verify");
    return parsed.signCount;
}

}  // namespace ferrow::devbackend
