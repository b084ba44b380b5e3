#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace ferrow::daemon {

// Makes and checks the stored form of the parental PIN: PBKDF2-HMAC-SHA256
// over the PIN's UTF-8 bytes with a fresh 16-byte random salt. Both are kept
// as standard base64 text: 44 characters of hash, 24 of salt.
class AuthService {
public:
    static constexpr int defaultIterations = 200000;
    static constexpr size_t hashLength = 32;
    static constexpr size_t saltLength = 16;

    static constexpr size_t minimumPinLength = 4;
    static constexpr size_t maximumPinLength = 8;
    static constexpr const char* pinFormText = "The PIN must be 4 to 8 digits.";

    explicit AuthService(int iterations = defaultIterations) : iterations_(iterations) {}

    // The form of a PIN that may be set: 4 to 8 ASCII digits, as the
    // application's PIN pads enter them.
    static bool isWellFormedPin(std::string_view pin);

    struct HashedPin {
        std::string hash;
        std::string salt;
    };

    // Throws std::runtime_error when the random generator or the key
    // derivation fails; a PIN is never stored with a weak salt.
    HashedPin hashPin(std::string_view pin) const;
    // Constant-time comparison; false for a stored pair of the wrong shape.
    bool verifyPin(std::string_view pin, std::string_view storedHash, std::string_view salt) const;

private:
    std::string derive(std::string_view pin, std::string_view salt) const;

    int iterations_;
};

}  // namespace ferrow::daemon
