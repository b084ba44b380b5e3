#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ferrow::shared {

// How often a downloadable list is refreshed. Coded as its key string.
class UpdateFrequency {
public:
    enum Value : uint8_t { hourly, every6Hours, daily, weekly, manual };
    static constexpr int count = 5;
    static constexpr std::string_view typeName = "UpdateFrequency";

    constexpr UpdateFrequency(Value value) : value_(value) {}

    constexpr Value value() const { return value_; }
    std::string_view rawValue() const;
    // Exact, case-sensitive match of the keys.
    static std::optional<UpdateFrequency> fromRawValue(std::string_view text);
    static const std::vector<UpdateFrequency>& allCases();

    nlohmann::json toJson() const;
    // An unknown key string is a decoding error.
    static UpdateFrequency fromJson(const nlohmann::json& value, const std::string& path = "");

    constexpr bool operator==(const UpdateFrequency&) const = default;

private:
    Value value_;
};

}  // namespace ferrow::shared

template <>
struct std::hash<ferrow::shared::UpdateFrequency> {
    size_t operator()(ferrow::shared::UpdateFrequency v) const noexcept { return std::hash<int>{}(v.value()); }
};
