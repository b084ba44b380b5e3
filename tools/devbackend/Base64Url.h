#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ferrow::devbackend {

// base64url without padding (RFC 4648 section 5), as JSON Web Tokens use it.
class Base64Url {
public:
    static std::string encode(std::string_view bytes);
    // Nothing for characters outside the alphabet or an impossible length.
    static std::optional<std::string> decode(std::string_view text);
};

}  // namespace ferrow::devbackend
