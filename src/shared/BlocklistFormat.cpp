/*
 * Maps list formats to their key strings and back through one table indexed by enum value, and
 * builds the JSON form on that mapping.
 */
#include "shared/BlocklistFormat.h"

#include <nlohmann/json.hpp>

#include "shared/JsonFields.h"

namespace ferrow::shared {

namespace {

// Positions must match the enumerators: auto_ is 4 and reads "auto".
constexpr std::string_view keys[BlocklistFormat::count] = {"hosts", "domains", "abp", "wildcard", "auto"};

}  // namespace

std::string_view BlocklistFormat::rawValue() const { return keys[value_]; }

std::optional<BlocklistFormat> BlocklistFormat::fromRawValue(std::string_view text) {
    for (int i = 0; i < count; ++i) {
        if (keys[i] == text) return BlocklistFormat(static_cast<Value>(i));
    }
    return std::nullopt;
}

const std::vector<BlocklistFormat>& BlocklistFormat::allCases() {
    // Listed by hand, unlike the counted loop above, so a new enumerator has to be added here as
    // well as to keys and count.
    static const std::vector<BlocklistFormat> cases{hosts, domains, abp, wildcard, auto_};
    return cases;
}

nlohmann::json BlocklistFormat::toJson() const { return std::string(rawValue()); }

BlocklistFormat BlocklistFormat::fromJson(const nlohmann::json& value, const std::string& path) {
    return json::asRawEnum<BlocklistFormat>(value, path);
}

}  // namespace ferrow::shared
