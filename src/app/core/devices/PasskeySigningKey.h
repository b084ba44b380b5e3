#pragma once

#include <QByteArray>
#include <memory>
#include <optional>

namespace ferrow::app {

// One P-256 key pair of a passkey (OpenSSL). The private key travels only
// as its DER encoding, to and from the secret store.
class PasskeySigningKey {
public:
    // A new random key; throws std::runtime_error when none can be made.
    static PasskeySigningKey generate();
    // Nothing for bytes that are not a P-256 private key.
    static std::optional<PasskeySigningKey> fromPrivateKey(const QByteArray& der);

    PasskeySigningKey(PasskeySigningKey&&) noexcept;
    PasskeySigningKey& operator=(PasskeySigningKey&&) noexcept;
    ~PasskeySigningKey();

    QByteArray privateKey() const;
    // The uncompressed public point: 0x04, then x and y (32 bytes each).
    QByteArray publicPoint() const;
    // DER-encoded ECDSA-SHA256 signature over `data`; throws std::runtime_error.
    QByteArray sign(const QByteArray& data) const;

    static QByteArray sha256(const QByteArray& data);
    static QByteArray randomBytes(int count);

private:
    struct Key;
    explicit PasskeySigningKey(std::unique_ptr<Key> key);

    std::unique_ptr<Key> key_;
};

}  // namespace ferrow::app
