/*
 * Builds and checks tokens of three parts joined by dots: a fixed header, a base64url JSON payload
 * and a MAC over the first two. verify() recomputes with mac() what issue() appended, and reads
 * the payload only once the two agree. Each refusal is a plain nullopt, so the caller does not
 * learn which check failed.
 */
#include "JwtCodec.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <nlohmann/json.hpp>

#include "Base64Url.h"
#include "SecureRandom.h"

namespace ferrow::devbackend {

namespace {
// verify() compares a token's header with this exact text, so another algorithm name, or the same
// fields in another order, is refused.
const std::string header = Base64Url::encode(R"({"alg":"HS256","typ":"JWT"})");
}

JwtCodec::JwtCodec(std::string secret) : secret_(std::move(secret)) {}

std::string JwtCodec::mac(std::string_view signingInput) const {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
         reinterpret_cast<const unsigned char*>(signingInput.data()), signingInput.size(), out, &length);
    return Base64Url::encode(std::string_view(reinterpret_cast<const char*>(out), length));
}

std::string JwtCodec::issue(const Claims& claims) const {
    // "jti" makes two tokens issued in the same second differ.
    nlohmann::json payload = {{"sub", claims.subject},
                              {"sid", claims.session},
                              {"iat", claims.issuedAt},
                              {"exp", claims.expiresAt},
                              {"jti", SecureRandom::token(12)}};
    std::string input = header + "." + Base64Url::encode(payload.dump());
    return input + "." + mac(input);
}

std::optional<JwtCodec::Claims> JwtCodec::verify(std::string_view token, int64_t now) const {
    const size_t first = token.find('.');
    const size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
    // Exactly two dots are required: "a.b" leaves second at npos and "a.b.c.d" has a third dot, so
    // both fail.
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
    const std::string_view input = token.substr(0, second);
    const std::string expected = mac(input);
    const std::string_view given = token.substr(second + 1);
    // The sizes must agree first, because CRYPTO_memcmp reads the same number of bytes from both
    // buffers. Its running time does not depend on where they differ.
    if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), given.size()) != 0) {
        return std::nullopt;
    }
    if (token.substr(0, first) != header) return std::nullopt;
    auto payloadText = Base64Url::decode(token.substr(first + 1, second - first - 1));
    if (!payloadText) return std::nullopt;
    // With exceptions off, malformed JSON gives a discarded value, which the object check below
    // refuses.
    nlohmann::json payload = nlohmann::json::parse(*payloadText, nullptr, false);
    if (!payload.is_object()) return std::nullopt;
    Claims claims;
    auto sub = payload.find("sub");
    auto sid = payload.find("sid");
    auto iat = payload.find("iat");
    auto exp = payload.find("exp");
    if (sub == payload.end() || !sub->is_string() || sid == payload.end() || !sid->is_string() ||
        iat == payload.end() || !iat->is_number_integer() || exp == payload.end() || !exp->is_number_integer()) {
        return std::nullopt;
    }
    claims.subject = sub->get<std::string>();
    claims.session = sid->get<std::string>();
    claims.issuedAt = iat->get<int64_t>();
    claims.expiresAt = exp->get<int64_t>();
    // A token with "exp" 1000 passes at 999 and is refused at 1000.
    if (claims.expiresAt <= now) return std::nullopt;
    return claims;
}

}  // namespace ferrow::devbackend
