/*
 * Builds the text that a request signature covers, and computes and compares signatures over it.
 * canonicalText joins its parts with signedPath and bodyHash; signature runs HMAC-SHA256 over the
 * result with a key from decodeKey. The functions keep no state, and both ends must produce the
 * same bytes, so a change to any step makes signatures differ.
 */
#include "shared/RequestCanonicalizer.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cctype>

namespace ferrow::shared {

namespace {

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hexadecimal digits after it is kept as it stands, so "%zz" and a
        // trailing "%2" pass through unchanged. A "+" is not turned into a blank.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hexValue(text[i + 1]);
            int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

std::optional<RequestCanonicalizer::Key> RequestCanonicalizer::decodeKey(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    // 32 bytes are 43 characters of data and one "=".
    if (text.size() != 44 || text[43] != '=') return std::nullopt;
    Key key{};
    uint32_t bits = 0;
    int count = 0;
    size_t out = 0;
    for (size_t i = 0; i < 43; ++i) {
        int value = base64Value(text[i]);
        if (value < 0) return std::nullopt;
        // Old bits fall off the top of the 32-bit value, which does no harm: at most 13 low bits
        // are in use. Four characters give three bytes, with the count going 6, 12 to 4, 10 to 2,
        // 8 to 0. All 43 characters are 258 bits, that is 32 bytes and two bits.
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            if (out >= keySize) return std::nullopt;
            key[out++] = static_cast<uint8_t>((bits >> count) & 0xff);
        }
    }
    // The two bits left over must be zero (canonical encoding).
    if (out != keySize || (bits & ((1u << count) - 1)) != 0) return std::nullopt;
    return key;
}

std::string RequestCanonicalizer::signedPath(std::string_view encodedTarget) {
    const size_t mark = encodedTarget.find('?');
    // Without a "?" mark is npos, and substr then yields the whole target.
    std::string path = percentDecoded(encodedTarget.substr(0, mark));
    if (mark != std::string_view::npos && mark + 1 < encodedTarget.size()) {
        path += '?';
        path += encodedTarget.substr(mark + 1);
    }
    return path;
}

std::string RequestCanonicalizer::bodyHash(std::string_view body) {
    if (body.empty()) return {};
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * sizeof digest);
    for (unsigned char byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

std::string RequestCanonicalizer::canonicalText(std::string_view timestamp, std::string_view nonce,
                                                std::string_view method, std::string_view encodedTarget,
                                                std::string_view body) {
    std::string upper(method.empty() ? std::string_view("GET") : method);
    // The cast keeps toupper defined for characters that are negative as char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string text;
    text.append(timestamp).append(":").append(nonce).append(":").append(upper).append(":");
    // An empty body leaves the text ending in a colon, as in "5:n:GET:/a b?x=%20y:".
    text.append(signedPath(encodedTarget)).append(":").append(bodyHash(body));
    return text;
}

std::string RequestCanonicalizer::signature(const Key& key, std::string_view canonical) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(canonical.data()),
         canonical.size(), mac, &length);
    // base64url without "=": 32 bytes give 43 characters.
    std::string text;
    uint32_t bits = 0;
    int count = 0;
    for (unsigned int i = 0; i < length; ++i) {
        bits = (bits << 8) | mac[i];
        count += 8;
        while (count >= 6) {
            count -= 6;
            text.push_back(base64Alphabet[(bits >> count) & 63]);
        }
    }
    // 32 bytes are 256 bits: 42 characters and four bits over, which are shifted left by two to
    // make the 43rd.
    if (count > 0) text.push_back(base64Alphabet[(bits << (6 - count)) & 63]);
    for (char& c : text) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return text;
}

bool RequestCanonicalizer::sameSignature(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp needs equal lengths, so a difference in length ends here.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace ferrow::shared
