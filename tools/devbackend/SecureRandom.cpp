/*
 * Draws bytes from OpenSSL and shapes them into tokens, digit codes and UUIDs. These draw through
 * bytes, so a generator failure reaches the caller as an exception.
 */
#include "SecureRandom.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "Base64Url.h"

namespace ferrow::devbackend {

std::string SecureRandom::bytes(size_t count) {
    std::string out(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        throw std::runtime_error("no random bytes");
    }
    return out;
}

std::string SecureRandom::token(size_t count) { return Base64Url::encode(bytes(count)); }

std::string SecureRandom::digits(size_t count) {
    std::string out;
    // Bytes from 250 up are dropped, so a round can fall short and the loop draws again. A byte of
    // 137 gives the digit 7.
    while (out.size() < count) {
        // 250 is the largest multiple of 10 below 256: no bias.
        for (unsigned char byte : bytes(count)) {
            if (byte < 250 && out.size() < count) out.push_back(static_cast<char>('0' + byte % 10));
        }
    }
    return out;
}

std::string SecureRandom::uuid() {
    std::string raw = bytes(16);
    // Version and variant bits replace random ones: 0xab becomes 0x4b here, and 0xff in byte 8
    // becomes 0xbf.
    raw[6] = static_cast<char>((raw[6] & 0x0f) | 0x40);
    raw[8] = static_cast<char>((raw[8] & 0x3f) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        unsigned char byte = static_cast<unsigned char>(raw[i]);
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 15]);
    }
    return text;
}

}  // namespace ferrow::devbackend
