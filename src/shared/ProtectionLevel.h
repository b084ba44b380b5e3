#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ferrow::shared {

// The five steps of ad-and-tracker protection, ordered by declaration.
class ProtectionLevel {
public:
    enum Value : uint8_t { light, normal, pro, proPlus, ultimate };
    static constexpr int count = 5;
    static constexpr std::string_view typeName = "ProtectionLevel";

    constexpr ProtectionLevel(Value value) : value_(value) {}

    constexpr Value value() const { return value_; }
    std::string_view rawValue() const;
    // Exact, case-sensitive match of the five keys.
    static std::optional<ProtectionLevel> fromRawValue(std::string_view text);
    static const std::vector<ProtectionLevel>& allCases();

    nlohmann::json toJson() const;
    static ProtectionLevel fromJson(const nlohmann::json& value, const std::string& path = "");

    // Localized at each call ("Pro++" for proPlus).
    std::string description() const;

    constexpr auto operator<=>(const ProtectionLevel&) const = default;

private:
    Value value_;
};

}  // namespace ferrow::shared

template <>
struct std::hash<ferrow::shared::ProtectionLevel> {
    size_t operator()(ferrow::shared::ProtectionLevel l) const noexcept { return std::hash<int>{}(l.value()); }
};
