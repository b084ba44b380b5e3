#pragma once

#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ferrow::shared {

// The user's own lists: domains never blocked and domains always blocked.
struct UserOverrides {
    std::set<std::string> allowlist{};
    std::set<std::string> blocklist{};

    bool operator==(const UserOverrides&) const = default;

    // Both keys required, each an array of strings.
    nlohmann::json toJson() const;
    static UserOverrides fromJson(const nlohmann::json& value);
    std::string encode() const;
    static UserOverrides decode(std::string_view text);
};

}  // namespace ferrow::shared
