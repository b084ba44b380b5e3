#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ferrow::shared {

// Syntax of a downloadable list. Coded as its key string.
class BlocklistFormat {
public:
    // auto_ has the key "auto".
    enum Value : uint8_t { hosts, domains, abp, wildcard, auto_ };
    static constexpr int count = 5;
    static constexpr std::string_view typeName = "BlocklistFormat";

    constexpr BlocklistFormat(Value value) : value_(value) {}

    constexpr Value value() const { return value_; }
    std::string_view rawValue() const;
    // Exact, case-sensitive match of the keys.
    static std::optional<BlocklistFormat> fromRawValue(std::string_view text);
    static const std::vector<BlocklistFormat>& allCases();

    nlohmann::json toJson() const;
    // An unknown key string is a decoding error.
    static BlocklistFormat fromJson(const nlohmann::json& value, const std::string& path = "");

    constexpr bool operator==(const BlocklistFormat&) const = default;

private:
    Value value_;
};

}  // namespace ferrow::shared

template <>
struct std::hash<ferrow::shared::BlocklistFormat> {
    size_t operator()(ferrow::shared::BlocklistFormat v) const noexcept { return std::hash<int>{}(v.value()); }
};
