#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/BlocklistCategory.h"

namespace ferrow::shared {

// The eleven buckets into which blocked-query categories are folded for display.
class StatisticsDisplayCategory {
public:
    enum Value : uint8_t {
        adsTrackers,
        securityThreats,
        adultContent,
        gambling,
        drugs,
        piracy,
        socialMedia,
        deviceTrackers,
        aiServices,
        suspiciousDomains,
        networkSecurity,
    };
    static constexpr int count = 11;
    static constexpr std::string_view typeName = "StatisticsDisplayCategory";

    constexpr StatisticsDisplayCategory(Value value) : value_(value) {}
    // The bucket of a blocklist category; every category has exactly one.
    explicit StatisticsDisplayCategory(BlocklistCategory category);

    constexpr Value value() const { return value_; }

    std::string_view rawValue() const;
    static std::optional<StatisticsDisplayCategory> fromRawValue(std::string_view text);
    // Declaration order.
    static const std::vector<StatisticsDisplayCategory>& allCases();

    // Localized at each call.
    std::string title() const;
    std::string_view icon() const;

    constexpr bool operator==(const StatisticsDisplayCategory&) const = default;
    constexpr auto operator<=>(const StatisticsDisplayCategory&) const = default;

private:
    Value value_;
};

}  // namespace ferrow::shared
