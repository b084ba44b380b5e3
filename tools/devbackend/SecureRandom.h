#pragma once

#include <cstddef>
#include <string>

namespace ferrow::devbackend {

// Random values from OpenSSL's generator; throws std::runtime_error when it fails.
class SecureRandom {
public:
    static std::string bytes(size_t count);
    // `count` random bytes as base64url text.
    static std::string token(size_t count = 32);
    // A text of `count` decimal digits.
    static std::string digits(size_t count);
    // A version 4 UUID in lower case.
    static std::string uuid();
};

}  // namespace ferrow::devbackend
