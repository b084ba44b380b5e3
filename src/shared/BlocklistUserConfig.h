#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "shared/BlocklistCategory.h"
#include "shared/JsonFields.h"

namespace ferrow::shared {

// The user's category choice as one value. Equality compares all four fields.
struct BlocklistUserConfig {
    struct CodingKeys {
        static constexpr std::string_view enabledCategories = "enabledCategories";
        static constexpr std::string_view basePresetId = "basePresetId";
        static constexpr std::string_view lastModified = "lastModified";
        static constexpr std::string_view preferMiniVariants = "preferMiniVariants";
    };

    std::set<BlocklistCategory> enabledCategories{};
    // Absent for a custom selection.
    std::optional<std::string> basePresetId{};
    Date lastModified{};
    bool preferMiniVariants = false;

    bool operator==(const BlocklistUserConfig&) const = default;

    // An unknown category key fails the whole record; a missing
    // preferMiniVariants reads as false.
    nlohmann::json toJson() const;
    static BlocklistUserConfig fromJson(const nlohmann::json& value);
    std::string encode() const;
    static BlocklistUserConfig decode(std::string_view text);
};

}  // namespace ferrow::shared
