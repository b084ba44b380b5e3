/*
 * Turns a PIN into a salted hash for storage, and later checks a PIN by deriving the hash again
 * with the stored salt. hashPin and verifyPin share derive, so a check can succeed only with the
 * iteration count that made the hash.
 */
#include "daemon/AuthService.h"

#include <algorithm>
#include <array>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace ferrow::daemon {

namespace {

std::string base64(const unsigned char* bytes, size_t size) {
    // Base64 gives 4 characters for each started group of 3 bytes: 32 bytes give 4 * 11 = 44, and
    // 16 give 4 * 6 = 24. EVP_EncodeBlock also writes a closing NUL, which lands on the string's
    // own terminator.
    std::string out(4 * ((size + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size));
    out.resize(static_cast<size_t>(written));
    return out;
}

}  // namespace

// hashPin does not apply this test itself, so a caller that sets a PIN has to do it first.
bool AuthService::isWellFormedPin(std::string_view pin) {
    return pin.size() >= minimumPinLength && pin.size() <= maximumPinLength &&
           std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The salt's base64 text is the PBKDF2 salt, as the PIN was once hashed
// together with that text.
std::string AuthService::derive(std::string_view pin, std::string_view salt) const {
    std::array<unsigned char, hashLength> key{};
    if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), iterations_, EVP_sha256(), static_cast<int>(key.size()),
                          key.data()) != 1) {
        throw std::runtime_error("PIN key derivation failed");
    }
    std::string text = base64(key.data(), key.size());
    OPENSSL_cleanse(key.data(), key.size());
    return text;
}

AuthService::HashedPin AuthService::hashPin(std::string_view pin) const {
    std::array<unsigned char, saltLength> salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
        throw std::runtime_error("the random generator failed");
    }
    HashedPin result;
    result.salt = base64(salt.data(), salt.size());
    result.hash = derive(pin, result.salt);
    return result;
}

bool AuthService::verifyPin(std::string_view pin, std::string_view storedHash, std::string_view salt) const {
    // The length test also keeps the comparison below inside storedHash, since it reads as many
    // bytes as computed has, 44.
    if (storedHash.size() != 4 * ((hashLength + 2) / 3) || salt.empty()) return false;
    std::string computed;
    try {
        computed = derive(pin, salt);
    } catch (const std::exception&) {
        return false;
    }
    return CRYPTO_memcmp(computed.data(), storedHash.data(), computed.size()) == 0;
}

}  // namespace ferrow::daemon
