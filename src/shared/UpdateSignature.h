#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ferrow::shared {

// Ed25519 signatures of the application's update feed. The public key that
// releases are checked against is fixed when the product is built.
class UpdateSignature {
public:
    static constexpr size_t publicKeySize = 32;
    static constexpr size_t signatureSize = 64;

    // The build's key, 64 hex digits.
    static std::string pinnedPublicKey();

    // True when `signature` (64 raw bytes) is the signature of exactly
    // `message` by the key given as 64 hex digits. Any malformed part: false.
    static bool verify(std::string_view publicKeyHex, std::string_view message, std::string_view signature);

    // Standard base64 (with padding) to bytes; none when malformed.
    static std::optional<std::string> decodeBase64(std::string_view text);
};

}  // namespace ferrow::shared
