/*
 * Wraps one OpenSSL P-256 key pair, plus the hash and random bytes that go with it. An object
 * comes from generate() or from fromPrivateKey(), which reads back what privateKey() wrote; both
 * establish a non-null key that the other methods rely on. A moved-from object has lost its key
 * and must not be used for them.
 */
#include "app/core/devices/PasskeySigningKey.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <stdexcept>
#include <string>

namespace ferrow::app {

namespace {

// Empties this thread's OpenSSL error queue before throwing, so old errors aren't mistaken for
// those of a later call.
[[noreturn]] void fail(const char* what) {
    ERR_clear_error();
    throw std::runtime_error(what);
}

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// OpenSSL reports the curve under the name prime256v1, even for a key generated as "P-256".
bool isP256(EVP_PKEY* key) {
    char group[64] = {};
    size_t length = 0;
    return EVP_PKEY_is_a(key, "EC") &&
           EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) == 1 &&
           std::string(group, length) == "prime256v1";
}

}  // namespace

// Owns the OpenSSL handle; defined here so the header needs no OpenSSL types.
struct PasskeySigningKey::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

PasskeySigningKey::PasskeySigningKey(std::unique_ptr<Key> key) : key_(std::move(key)) {}
PasskeySigningKey::PasskeySigningKey(PasskeySigningKey&&) noexcept = default;
PasskeySigningKey& PasskeySigningKey::operator=(PasskeySigningKey&&) noexcept = default;
// The destructor and moves are defined where Key is complete, as unique_ptr needs that to delete
// it.
PasskeySigningKey::~PasskeySigningKey() = default;

PasskeySigningKey PasskeySigningKey::generate() {
    auto key = std::make_unique<Key>();
    key->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key->pkey) fail("no P-256 key could be made");
    return PasskeySigningKey(std::move(key));
}

std::optional<PasskeySigningKey> PasskeySigningKey::fromPrivateKey(const QByteArray& der) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    auto key = std::make_unique<Key>();
    // The call advances the pointer it is given, hence the separate variable.
    key->pkey = d2i_AutoPrivateKey(nullptr, &bytes, der.size());
    if (!key->pkey || !isP256(key->pkey)) {
        ERR_clear_error();
        return std::nullopt;
    }
    return PasskeySigningKey(std::move(key));
}

QByteArray PasskeySigningKey::privateKey() const {
    unsigned char* out = nullptr;
    // With a null pointer passed in, OpenSSL allocates the buffer, which must then be freed here.
    const int length = i2d_PrivateKey(key_->pkey, &out);
    if (length <= 0) fail("the private key cannot be encoded");
    QByteArray der(reinterpret_cast<const char*>(out), length);
    // Wipes the private key from the temporary buffer before freeing it; the returned copy is the
    // caller's to look after.
    OPENSSL_clear_free(out, static_cast<size_t>(length));
    return der;
}

QByteArray PasskeySigningKey::publicPoint() const {
    // 1 + 32 + 32 bytes. Another length, such as the 33 of a compressed point, is refused.
    unsigned char point[65];
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key_->pkey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &length) != 1 ||
        length != sizeof point) {
        fail("the public key cannot be encoded");
    }
    return QByteArray(reinterpret_cast<const char*>(point), static_cast<qsizetype>(length));
}

// Hashes `data` itself, so callers pass the message and not its digest. The first EVP_DigestSign
// call only asks for the largest size, and the second signs.
QByteArray PasskeySigningKey::sign(const QByteArray& data) const {
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    size_t length = 0;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_->pkey) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<size_t>(data.size())) != 1) {
        fail("the data cannot be signed");
    }
    QByteArray signature(static_cast<qsizetype>(length), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.constData()), static_cast<size_t>(data.size())) != 1) {
        fail("the data cannot be signed");
    }
    // A DER signature varies in length, at most 72 bytes for P-256, so the unused tail is cut off.
    signature.resize(static_cast<qsizetype>(length));
    return signature;
}

QByteArray PasskeySigningKey::sha256(const QByteArray& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.constData()), static_cast<size_t>(data.size()), digest);
    return QByteArray(reinterpret_cast<const char*>(digest), sizeof digest);
}

QByteArray PasskeySigningKey::randomBytes(int count) {
    QByteArray bytes(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) fail("no random bytes");
    return bytes;
}

}  // namespace ferrow::app
