/*
 * Maps each protection level to its stored key and its display text through one table, which the
 * JSON conversion also relies on by way of the raw value.
 */
#include "shared/ProtectionLevel.h"

#include <nlohmann/json.hpp>

#include "shared/JsonFields.h"
#include "shared/Localization.h"

namespace ferrow::shared {

namespace {

struct LevelRow {
    std::string_view key;
    std::string_view description;
};

// Indexed by the enum's number, so the rows must keep the order of Value: proPlus is 3 and finds
// "Pro++". A new level needs a row here, a higher count and an entry in allCases().
constexpr LevelRow levelRows[ProtectionLevel::count] = {
    {"light", "Light"}, {"normal", "Normal"}, {"pro", "Pro"}, {"proPlus", "Pro++"}, {"ultimate", "Ultimate"},
};

}  // namespace

std::string_view ProtectionLevel::rawValue() const { return levelRows[value_].key; }

std::optional<ProtectionLevel> ProtectionLevel::fromRawValue(std::string_view text) {
    for (int i = 0; i < count; ++i) {
        if (levelRows[i].key == text) return ProtectionLevel(static_cast<Value>(i));
    }
    return std::nullopt;
}

const std::vector<ProtectionLevel>& ProtectionLevel::allCases() {
    static const std::vector<ProtectionLevel> cases{light, normal, pro, proPlus, ultimate};
    return cases;
}

nlohmann::json ProtectionLevel::toJson() const { return std::string(rawValue()); }

ProtectionLevel ProtectionLevel::fromJson(const nlohmann::json& value, const std::string& path) {
    return json::asRawEnum<ProtectionLevel>(value, path);
}

std::string ProtectionLevel::description() const { return localized(levelRows[value_].description); }

}  // namespace ferrow::shared
