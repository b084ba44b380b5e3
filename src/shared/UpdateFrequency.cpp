/*
 * Maps update frequencies to and from their key strings, with the enum value serving as index into
 * one table.
 */
#include "shared/UpdateFrequency.h"

#include <nlohmann/json.hpp>

#include "shared/JsonFields.h"

namespace ferrow::shared {

namespace {

// Must stay in the order of the Value enum: daily is 2 and keys[2] is "daily". Reordering one
// without the other would change what a stored key means.
constexpr std::string_view keys[UpdateFrequency::count] = {"hourly", "every6Hours", "daily", "weekly", "manual"};

}  // namespace

std::string_view UpdateFrequency::rawValue() const { return keys[value_]; }

std::optional<UpdateFrequency> UpdateFrequency::fromRawValue(std::string_view text) {
    for (int i = 0; i < count; ++i) {
        if (keys[i] == text) return UpdateFrequency(static_cast<Value>(i));
    }
    return std::nullopt;
}

const std::vector<UpdateFrequency>& UpdateFrequency::allCases() {
    static const std::vector<UpdateFrequency> cases{hourly, every6Hours, daily, weekly, manual};
    return cases;
}

nlohmann::json UpdateFrequency::toJson() const { return std::string(rawValue()); }

UpdateFrequency UpdateFrequency::fromJson(const nlohmann::json& value, const std::string& path) {
    return json::asRawEnum<UpdateFrequency>(value, path);
}

}  // namespace ferrow::shared
