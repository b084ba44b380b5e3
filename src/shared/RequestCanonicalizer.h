#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrow::shared {

// The signed form of a backend request, built the same way by the
// application that signs and the account backend that checks: the text
// "timestamp:nonce:METHOD:path:bodyhash" and its HMAC-SHA256 in base64url.
// The path is the request target's path percent-decoded, followed by "?" and
// the query as sent when the query is not empty. The host is not covered.
class RequestCanonicalizer {
public:
    static constexpr size_t keySize = 32;
    using Key = std::array<uint8_t, keySize>;

    static constexpr const char* timestampHeader = "X-Ferrow-Timestamp";
    static constexpr const char* nonceHeader = "X-Ferrow-Nonce";
    static constexpr const char* signatureHeader = "X-Ferrow-Signature";
    static constexpr const char* versionHeader = "X-Ferrow-Version";
    static constexpr const char* version = "1";

    // A key as 44 characters of standard base64 (32 bytes); surrounding
    // blanks and line ends are ignored, anything else invalid gives nothing.
    static std::optional<Key> decodeKey(std::string_view text);

    // "/a%20b?x=%20y" -> "/a b?x=%20y"; a bare "?" is dropped.
    static std::string signedPath(std::string_view encodedTarget);
    // Lower-case hexadecimal SHA-256 of the body; empty for an empty body.
    static std::string bodyHash(std::string_view body);
    // The text the signature covers; an empty method counts as "GET".
    static std::string canonicalText(std::string_view timestamp, std::string_view nonce, std::string_view method,
                                     std::string_view encodedTarget, std::string_view body);
    // HMAC-SHA256 of the text in base64url without padding (43 characters).
    static std::string signature(const Key& key, std::string_view canonical);
    // Compares two signatures in time independent of where they differ.
    static bool sameSignature(std::string_view a, std::string_view b);
};

}  // namespace ferrow::shared
