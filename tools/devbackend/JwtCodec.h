#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrow::devbackend {

// Access tokens as HS256 JSON Web Tokens with the claims "sub" (the user),
// "sid" (the sign-in's token family), "iat" and "exp" in Unix seconds, and a random "jti".
class JwtCodec {
public:
    struct Claims {
        std::string subject;
        std::string session;
        int64_t issuedAt = 0;
        int64_t expiresAt = 0;
    };

    explicit JwtCodec(std::string secret);

    std::string issue(const Claims& claims) const;
    // The claims of a token signed with this secret that has not expired at `now`.
    std::optional<Claims> verify(std::string_view token, int64_t now) const;

private:
    std::string mac(std::string_view signingInput) const;

    std::string secret_;
};

}  // namespace ferrow::devbackend
