#pragma once

#include <cstdint>

#include <QString>

#include "shared/LocalCalendar.h"

namespace ferrow::app {

// One bar of a statistics chart: the hour or day it stands for, its label
// (the short weekday of a day; empty for an hour) and its two counts.
struct ChartBar {
    shared::Date date;
    QString label;
    int64_t total = 0;
    int64_t blocked = 0;

    bool operator==(const ChartBar&) const = default;
};

}  // namespace ferrow::app
