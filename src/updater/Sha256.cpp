/*
 * Feeds bytes into an OpenSSL digest context and renders the final digest as hex; construction
 * starts the digest, update may run many times, and finishHex ends it.
 */
#include "updater/Sha256.h"

#include <openssl/evp.h>
#include <stdexcept>

namespace ferrow::updater {

struct Sha256::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    // The pointer is tested first because EVP_MD_CTX_new returns null when allocation fails.
    if (!context_->ctx || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is unavailable");
    }
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t length) {
    if (length > 0) EVP_DigestUpdate(context_->ctx, data, length);
}

std::string Sha256::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->ctx, digest, &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high nibble goes first: byte 0xa7 gives 'a' and then '7', so 32 bytes become 64
        // digits.
        text.push_back(digits[digest[i] >> 4]);
        text.push_back(digits[digest[i] & 0x0f]);
    }
    return text;
}

std::string Sha256::hex(std::string_view bytes) {
    Sha256 hasher;
    hasher.update(bytes.data(), bytes.size());
    return hasher.finishHex();
}

}  // namespace ferrow::updater
