/*
 * Converts the user's two domain lists to and from JSON, as a value or as text.
 */
#include "shared/UserOverrides.h"

#include <nlohmann/json.hpp>

#include "shared/JsonFields.h"

namespace ferrow::shared {

nlohmann::json UserOverrides::toJson() const {
    return nlohmann::json{{"allowlist", allowlist}, {"blocklist", blocklist}};
}

UserOverrides UserOverrides::fromJson(const nlohmann::json& value) {
    const auto& o = json::asObject(value, "");
    // Filled by position, so the order must match the member declarations; swapped, the lists
    // would trade places without a compile error.
    return {json::requireStringSet(o, "allowlist"), json::requireStringSet(o, "blocklist")};
}

std::string UserOverrides::encode() const { return json::encode(toJson()); }

UserOverrides UserOverrides::decode(std::string_view text) { return fromJson(json::parse(text)); }

}  // namespace ferrow::shared
