/*
 * Converts the answer types to and from their key strings, with one table serving both directions
 * and JSON built on top of it.
 */
#include "shared/BlockResponseType.h"

#include <nlohmann/json.hpp>

#include "shared/JsonFields.h"

namespace ferrow::shared {

namespace {

// Indexed by the enum's value, so the order here must match the declaration of Value.
constexpr std::string_view keys[BlockResponseType::count] = {"nxdomain", "zeroIP", "refused"};

}  // namespace

std::string_view BlockResponseType::rawValue() const { return keys[value_]; }

std::optional<BlockResponseType> BlockResponseType::fromRawValue(std::string_view text) {
    for (int i = 0; i < count; ++i) {
        // The position found is the enum value itself.
        if (keys[i] == text) return BlockResponseType(static_cast<Value>(i));
    }
    return std::nullopt;
}

const std::vector<BlockResponseType>& BlockResponseType::allCases() {
    static const std::vector<BlockResponseType> cases{nxdomain, zeroIP, refused};
    return cases;
}

nlohmann::json BlockResponseType::toJson() const { return std::string(rawValue()); }

BlockResponseType BlockResponseType::fromJson(const nlohmann::json& value, const std::string& path) {
    return json::asRawEnum<BlockResponseType>(value, path);
}

}  // namespace ferrow::shared
