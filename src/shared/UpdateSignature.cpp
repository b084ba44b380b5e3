/*
 * Checks Ed25519 signatures with OpenSSL and decodes the hex and base64 text around them. verify()
 * wants the signature as 64 raw bytes, so base64 text has to go through decodeBase64() first,
 * while the key is passed as hex and decoded inside. Malformed input gives false or an empty
 * optional, with no reason attached.
 */
#include "shared/UpdateSignature.h"

#include <openssl/evp.h>

#include <memory>

namespace ferrow::shared {

namespace {

// Either case is accepted, and "4f" becomes 4 * 16 + 15 = 79. Empty text gives an empty string,
// not a failure, so the caller has to check the length.
std::optional<std::string> fromHex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = digit(text[i]);
        int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

}  // namespace

std::string UpdateSignature::pinnedPublicKey() { return FERROW_UPDATE_PUBLIC_KEY; }

bool UpdateSignature::verify(std::string_view publicKeyHex, std::string_view message, std::string_view signature) {
    const auto key = fromHex(publicKeyHex);
    if (!key || key->size() != publicKeySize || signature.size() != signatureSize) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()),
                                    key->size()),
        &EVP_PKEY_free);
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so the digest type must stay null.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // A mismatch gives 0 and an error may give a negative value, so the result is compared with 1
    // instead of being used as a truth value.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> UpdateSignature::decodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0 || text.size() > 4096) return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                           c == '/';
        // '=' may stand in the last two places, and in the second-last just when the last is '='
        // too: "QQ==" passes, "QQ=A" does not.
        const bool padding = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text.back() == '=');
        if (!plain && !padding) return std::nullopt;
    }
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    size_t length = static_cast<size_t>(n);
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" yields 3, and its two '=' bring the
    // length down to 1.
    if (text.back() == '=') --length;
    if (text.size() >= 2 && text[text.size() - 2] == '=') --length;
    out.resize(length);
    return out;
}

}  // namespace ferrow::shared
