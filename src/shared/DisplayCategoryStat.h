#pragma once

#include <optional>
#include <string>

#include "shared/StatisticsDisplayCategory.h"

namespace ferrow::shared {

// Blocked queries of one display bucket over a period. Equality ignores `id`.
struct DisplayCategoryStat {
    std::string id;  // random UUID text
    StatisticsDisplayCategory category;
    int count = 0;
    std::optional<double> percentage;  // share of the period's blocked total, 0 to 100

    bool operator==(const DisplayCategoryStat& other) const {
        return category == other.category && count == other.count && percentage == other.percentage;
    }
};

}  // namespace ferrow::shared
