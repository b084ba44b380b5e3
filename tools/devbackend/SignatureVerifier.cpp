/*
 * Decides whether a signed request is genuine, recent and not seen before. verify runs its checks
 * in a fixed order and returns the first that fails; describe turns that result into text. The
 * nonce cache is the only state that changes between calls, and only a request with a matching
 * signature reaches it.
 */
#include "SignatureVerifier.h"

#include <string>

namespace ferrow::devbackend {

namespace {

constexpr size_t maximumNonceLength = 128;

std::optional<int64_t> parseSeconds(const std::string& text) {
    // 18 digits stay below the int64_t limit of about 9.2e18, so the sum below cannot overflow. A
    // sign or a space also gives nothing.
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

SignatureVerifier::SignatureVerifier(std::optional<shared::RequestCanonicalizer::Key> key, std::chrono::seconds window)
    : key_(key), window_(window) {}

SignatureVerifier::Result SignatureVerifier::verify(const RecordedRequest& request, int64_t now) {
    using C = shared::RequestCanonicalizer;
    if (!key_) return Result::notConfigured;
    const std::string timestamp = request.header(C::timestampHeader);
    const std::string nonce = request.header(C::nonceHeader);
    const std::string signature = request.header(C::signatureHeader);
    const std::string version = request.header(C::versionHeader);
    if (timestamp.empty() || nonce.empty() || signature.empty() || version.empty() ||
        nonce.size() > maximumNonceLength) {
        return Result::missingHeaders;
    }
    if (version != C::version) return Result::badVersion;
    const std::optional<int64_t> seconds = parseSeconds(timestamp);
    const int64_t window = window_.count();
    // Both ends count: with a window of 300 and now at 1000, stamps from 700 to 1300 pass.
    if (!seconds || *seconds > now + window || *seconds < now - window) return Result::staleTimestamp;
    const std::string expected =
        C::signature(*key_, C::canonicalText(timestamp, nonce, request.method, request.target, request.body));
    if (!C::sameSignature(signature, expected)) return Result::badSignature;
    // Runs after the signature check, so a request with a wrong signature cannot use up a nonce.
    // The expiry is the last second its time stamp passes: 1000 with a window of 300 gives 1300.
    if (!nonces_.remember(nonce, *seconds + window, now)) return Result::replayedNonce;
    return Result::valid;
}

const char* SignatureVerifier::describe(Result result) {
    switch (result) {
        case Result::valid: return "valid";
        case Result::notConfigured: return "request signing is not configured";
        case Result::missingHeaders: return "signing headers missing";
        case Result::badVersion: return "unknown signature version";
        case Result::staleTimestamp: return "time stamp outside the window";
        case Result::replayedNonce: return "nonce already used";
        case Result::badSignature: return "signature does not match";
    }
    return "invalid signature";
}

}  // namespace ferrow::devbackend
