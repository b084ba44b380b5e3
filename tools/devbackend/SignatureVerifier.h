#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "NonceCache.h"
#include "RecordedRequest.h"
#include "shared/RequestCanonicalizer.h"

namespace ferrow::devbackend {

// Checks the four signing headers of a request with the key shared with the
// application: version "1", a time stamp within the window of the clock, a
// nonce not seen within the window, and the signature over the canonical
// text (compared in constant time). Not thread-safe.
class SignatureVerifier {
public:
    enum class Result { valid, notConfigured, missingHeaders, badVersion, staleTimestamp, replayedNonce, badSignature };

    SignatureVerifier(std::optional<shared::RequestCanonicalizer::Key> key, std::chrono::seconds window);

    // A valid signature's nonce is remembered, so the same request fails the second time.
    Result verify(const RecordedRequest& request, int64_t now);

    static const char* describe(Result result);

private:
    std::optional<shared::RequestCanonicalizer::Key> key_;
    std::chrono::seconds window_;
    NonceCache nonces_;
};

}  // namespace ferrow::devbackend
