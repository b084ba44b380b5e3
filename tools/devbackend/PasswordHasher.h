#pragma once

#include <string>
#include <string_view>

namespace ferrow::devbackend {

// Password hashes as PBKDF2-HMAC-SHA256 with a random 16-byte salt, stored
// as "pbkdf2_sha256$<iterations>$<salt>$<hash>" (base64url).
class PasswordHasher {
public:
    explicit PasswordHasher(int iterations) : iterations_(iterations) {}

    std::string hash(std::string_view password) const;
    // Compares in time independent of where the hashes differ.
    static bool verify(std::string_view password, std::string_view stored);

private:
    int iterations_;
};

}  // namespace ferrow::devbackend
