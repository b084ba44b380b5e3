/*
 * Wraps a small enum in a value type that converts to and from a text key, yields a localized
 * title, and can be listed and compared.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrow::shared {

// The seven groups the category screens list categories under.
class BlocklistCategoryGroup {
public:
    enum Value : uint8_t { adsTracking, security, contentFiltering, socialMedia, aiServices, deviceTrackers, advanced };
    // Sizes the row table and bounds the loops that cast an int back to Value, so it must equal
    // the number of enumerators.
    static constexpr int count = 7;
    static constexpr std::string_view typeName = "BlocklistCategoryGroup";

    constexpr BlocklistCategoryGroup(Value value) : value_(value) {}

    constexpr Value value() const { return value_; }
    std::string_view rawValue() const;
    static std::optional<BlocklistCategoryGroup> fromRawValue(std::string_view text);
    static const std::vector<BlocklistCategoryGroup>& allCases();

    // Localized at each call.
    std::string displayName() const;

    constexpr bool operator==(const BlocklistCategoryGroup&) const = default;

private:
    Value value_;
};

}  // namespace ferrow::shared
