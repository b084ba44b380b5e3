#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ferrow::shared {

// How the DNS proxy answers a blocked name. Coded as its key string.
class BlockResponseType {
public:
    enum Value : uint8_t { nxdomain, zeroIP, refused };
    static constexpr int count = 3;
    static constexpr std::string_view typeName = "BlockResponseType";

    constexpr BlockResponseType(Value value) : value_(value) {}

    constexpr Value value() const { return value_; }
    std::string_view rawValue() const;
    // Exact, case-sensitive match of the keys.
    static std::optional<BlockResponseType> fromRawValue(std::string_view text);
    static const std::vector<BlockResponseType>& allCases();

    nlohmann::json toJson() const;
    // An unknown key string is a decoding error.
    static BlockResponseType fromJson(const nlohmann::json& value, const std::string& path = "");

    constexpr bool operator==(const BlockResponseType&) const = default;

private:
    Value value_;
};

}  // namespace ferrow::shared

template <>
struct std::hash<ferrow::shared::BlockResponseType> {
    size_t operator()(ferrow::shared::BlockResponseType v) const noexcept { return std::hash<int>{}(v.value()); }
};
