/*
 * Derives salted password hashes and checks passwords against them. The stored text carries the
 * iteration count and the salt, so verify repeats the derivation from that text alone, and hashes
 * made with another count still match. Malformed stored text gives false, while a failing
 * derivation throws.
 */
#include "PasswordHasher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

#include "Base64Url.h"
#include "SecureRandom.h"

namespace ferrow::devbackend {

namespace {

constexpr size_t hashSize = 32;
// Bounds the work one stored text can ask of verify. A hasher's own count has to stay within it,
// as verify refuses more.
constexpr int maximumIterations = 10'000'000;

std::string derive(std::string_view password, const std::string& salt, int iterations) {
    std::string out(hashSize, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return out;
}

// Keeps empty parts, so "a$$b" gives three, and an empty text gives one. The parts are views into
// `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::string PasswordHasher::hash(std::string_view password) const {
    const std::string salt = SecureRandom::bytes(16);
    return "pbkdf2_sha256$" + std::to_string(iterations_) + "$" + Base64Url::encode(salt) + "$" +
           Base64Url::encode(derive(password, salt, iterations_));
}

bool PasswordHasher::verify(std::string_view password, std::string_view stored) {
    auto parts = split(stored, '$');
    if (parts.size() != 4 || parts[0] != "pbkdf2_sha256") return false;
    int iterations = 0;
    try {
        iterations = std::stoi(std::string(parts[1]));
    } catch (const std::exception&) {
        return false;
    }
    if (iterations < 1 || iterations > maximumIterations) return false;
    auto salt = Base64Url::decode(parts[2]);
    auto expected = Base64Url::decode(parts[3]);
    // The length has to be known before the comparison, which reads hashSize bytes from both
    // sides.
    if (!salt || !expected || expected->size() != hashSize) return false;
    const std::string actual = derive(password, *salt, iterations);
    return CRYPTO_memcmp(actual.data(), expected->data(), hashSize) == 0;
}

}  // namespace ferrow::devbackend
