#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ferrow::devbackend {

// What a relying party checks of a passkey's output: the client data, a
// "none" attestation object with its authenticator data and COSE key, and
// an assertion's ES256 signature. Everything arrives from the network and
// may be hostile: every length is checked, CBOR is read with limits, and
// each failure throws WebAuthnVerifier::Failure saying what was wrong.
class WebAuthnVerifier {
public:
    class Failure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    struct ClientData {
        std::string type;
        std::string challenge;  // base64url, as sent
        std::string origin;
    };

    struct Registration {
        std::string credentialId;  // raw bytes
        std::string publicKey;     // the uncompressed P-256 point, 65 bytes
        int64_t signCount = 0;
        bool backedUp = false;
    };

    static constexpr uint8_t userPresent = 0x01;
    static constexpr uint8_t userVerified = 0x04;
    static constexpr uint8_t backupState = 0x10;
    static constexpr uint8_t attestedCredentialData = 0x40;
    static constexpr uint8_t extensionData = 0x80;

    static ClientData clientData(std::string_view json);
    // A "none" attestation whose authenticator data belongs to `rpId`, with
    // the user present and a P-256 ES256 key.
    static Registration registration(std::string_view attestationObject, const std::string& rpId);
    // Checks the authenticator data (rp id hash, user present) and the DER
    // ES256 signature over authenticatorData || SHA-256(clientDataJSON);
    // gives the signature counter.
    static int64_t assertion(std::string_view authenticatorData, std::string_view clientDataJson,
                             std::string_view signature, const std::string& publicKey, const std::string& rpId);

    static std::string sha256(std::string_view bytes);
};

}  // namespace ferrow::devbackend
