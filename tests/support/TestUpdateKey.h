/*
 * Makes a fresh Ed25519 key pair in the constructor and keeps it in key_ for the object's
 * lifetime. publicKeyHex and sign both read that one key, so a signature verifies only against the
 * public key of the same object. base64 and sha256Hex are static and use no key; they turn raw
 * bytes, such as a signature, into text.
 */
#pragma once

// An Ed25519 key pair made by a test, to sign update feeds the way a release
// is signed.

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace ferrow::test {

class TestUpdateKey {
public:
    TestUpdateKey() {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        // Starting from null makes EVP_PKEY_keygen allocate the key; key_ then takes ownership.
        EVP_PKEY* made = nullptr;
        if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1) {
            throw std::runtime_error("cannot make an Ed25519 key");
        }
        key_.reset(made);
    }

    // The public half as 64 hex digits.
    std::string publicKeyHex() const {
        unsigned char raw[32];
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_.get(), raw, &length);
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (size_t i = 0; i < length; ++i) {
            // The high four bits go first, so byte 0xa7 becomes "a7".
            out += digits[raw[i] >> 4];
            out += digits[raw[i] & 15];
        }
        return out;
    }

    // The raw 64-byte signature of `message`.
    std::string sign(const std::string& message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        std::string signature(64, '\0');
        size_t length = signature.size();
        // Ed25519 does its own hashing, so the digest argument stays null and the message goes in
        // with a single call.
        if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
            throw std::runtime_error("cannot sign");
        }
        return signature;
    }

    static std::string base64(const std::string& bytes) {
        // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
        // writes. A 64-byte signature needs 4 * 22 + 1 = 89 bytes, and the resize below keeps 88.
        std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
        int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        out.resize(static_cast<size_t>(n));
        return out;
    }

    static std::string sha256Hex(const std::string& bytes) {
        unsigned char sum[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(bytes.data(), bytes.size(), sum, &length, EVP_sha256(), nullptr);
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned i = 0; i < length; ++i) {
            out += digits[sum[i] >> 4];
            out += digits[sum[i] & 15];
        }
        return out;
    }

private:
    struct Free {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, Free> key_;
};

}  // namespace ferrow::test
