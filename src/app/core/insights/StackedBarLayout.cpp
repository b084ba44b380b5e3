/*
 * Turns chart bars into rectangles and label positions, without keeping state between calls. Both
 * layouts start from a shared frame, which picks the grid, sizes the y axis and fixes the plot;
 * each bar is then scaled against that frame, so the frame has to be complete first. Right-to-left
 * charts are laid out left to right and reflected afterwards as a whole. The two label helpers
 * work on finished positions, at drawing time.
 */
#include "app/core/insights/StackedBarLayout.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/core/insights/StatisticsShaping.h"

namespace ferrow::app {

std::vector<int64_t> StackedBarLayout::gridValues(int64_t maximum) {
    // An empty or all-zero chart still gets the grid 0, 1, so the last value is at least 1 and can
    // be divided by.
    if (maximum < 1) maximum = 1;
    const double rough = static_cast<double>(maximum) / 3.0;
    int64_t magnitude = 1;
    while (static_cast<double>(magnitude) * 10 <= rough) magnitude *= 10;
    int64_t step = magnitude;
    // The step is the first candidate of at least a third of the maximum, so three steps always
    // suffice. For 1000, the third is 333.3 and the magnitude 100; 100 and 200 are too small, 500
    // fits, and the grid is 0, 500, 1000.
    for (int64_t factor : {1, 2, 5, 10}) {
        step = factor * magnitude;
        if (static_cast<double>(step) >= rough) break;
    }
    std::vector<int64_t> values;
    for (int64_t v = 0;; v += step) {
        values.push_back(v);
        if (v >= maximum) break;
    }
    return values;
}

QString StackedBarLayout::yLabel(int64_t value) { return StatisticsShaping::formatNumber(value); }

QRectF StackedBarLayout::yLabelBox(const Result& result, double position) {
    if (result.mirrored) {
        const double left = result.plot.right() + yLabelGap;
        return QRectF(left, position - 6, std::max(0.0, result.width - left), 12);
    }
    return QRectF(0, position - 6, std::max(0.0, result.plot.left() - yLabelGap), 12);
}

StackedBarLayout::Result StackedBarLayout::mirrored(Result result) {
    // Reflecting twice would undo the layout, so a mirrored result passes through unchanged.
    if (result.mirrored) return result;
    const double width = result.width;
    // The old right edge becomes the new left one: in a width of 300, a bar from 40 to 60 moves to
    // 240 to 260.
    const auto reflect = [width](const QRectF& r) { return QRectF(width - r.right(), r.top(), r.width(), r.height()); };
    result.plot = reflect(result.plot);
    for (Bar& bar : result.bars) {
        bar.allowed = reflect(bar.allowed);
        bar.blocked = reflect(bar.blocked);
    }
    for (AxisLabel& label : result.xLabels) label.position = width - label.position;
    result.mirrored = true;
    return result;
}

StackedBarLayout::Result StackedBarLayout::frame(const std::vector<ChartBar>& bars, QSizeF size,
                                                 const TextWidth& textWidth) {
    Result result;
    result.width = size.width();
    int64_t maximum = 0;
    for (const ChartBar& bar : bars) maximum = std::max(maximum, bar.total);
    const std::vector<int64_t> grid = gridValues(maximum);
    result.axisMaximum = grid.back();
    double widest = 0;
    for (int64_t value : grid) {
        // The position stays 0 until the plot is known, since the plot's left edge depends on the
        // widest label.
        result.yLabels.push_back({0, yLabel(value)});
        widest = std::max(widest, textWidth(result.yLabels.back().text));
    }
    const double axisWidth = std::min(std::ceil(widest) + yLabelGap, size.width());
    result.plot = QRectF(axisWidth, topInset, std::max(0.0, size.width() - axisWidth),
                         std::max(0.0, size.height() - xLabelHeight - topInset));
    for (size_t i = 0; i < grid.size(); ++i) {
        result.yLabels[i].position = result.plot.bottom() - result.plot.height() * static_cast<double>(grid[i]) /
                                                                 static_cast<double>(result.axisMaximum);
    }
    return result;
}

StackedBarLayout::Bar StackedBarLayout::place(const ChartBar& bar, double centre, double width, const Result& frame) {
    const double scale = frame.plot.height() / static_cast<double>(frame.axisMaximum);
    // Blocked is held within 0 and the total, so the stack never exceeds the total: 12 blocked of
    // 10 gives 10 blocked and 0 allowed.
    const int64_t blocked = std::clamp<int64_t>(bar.blocked, 0, std::max<int64_t>(bar.total, 0));
    const int64_t allowed = std::max<int64_t>(bar.total, 0) - blocked;
    const double left = centre - width / 2;
    const double allowedHeight = static_cast<double>(allowed) * scale;
    const double blockedHeight = static_cast<double>(blocked) * scale;
    Bar placed;
    placed.allowed = QRectF(left, frame.plot.bottom() - allowedHeight, width, allowedHeight);
    placed.blocked = QRectF(left, placed.allowed.top() - blockedHeight, width, blockedHeight);
    return placed;
}

StackedBarLayout::Result StackedBarLayout::categories(const std::vector<ChartBar>& bars, QSizeF size,
                                                      const TextWidth& textWidth) {
    Result result = frame(bars, size, textWidth);
    // Without bars the axis and grid are still returned, and the division by the bar count is
    // avoided.
    if (bars.empty()) return result;
    const double slot = result.plot.width() / static_cast<double>(bars.size());
    for (size_t i = 0; i < bars.size(); ++i) {
        const double centre = result.plot.left() + slot * (static_cast<double>(i) + 0.5);
        result.bars.push_back(place(bars[i], centre, slot * barFill, result));
        result.xLabels.push_back({centre, bars[i].label});
    }
    return result;
}

StackedBarLayout::Result StackedBarLayout::hours(const std::vector<ChartBar>& bars, shared::Date axisStart,
                                                 int slotCount, int labelEvery, QSizeF size,
                                                 const std::function<QString(shared::Date)>& hourLabel,
                                                 const TextWidth& textWidth) {
    Result result = frame(bars, size, textWidth);
    if (slotCount < 1) return result;
    const double slot = result.plot.width() / slotCount;
    using std::chrono::hours;
    for (const ChartBar& bar : bars) {
        // The offset is a fractional hour count, so a bar dated 90 minutes after the start gets
        // index 1.5. Bars outside the slots are not dropped.
        const double index = std::chrono::duration<double, std::ratio<3600>>(bar.date - axisStart).count();
        const double centre = result.plot.left() + slot * (index + 0.5);
        result.bars.push_back(place(bar, centre, slot * barFill, result));
    }
    for (int i = 0; i < slotCount; ++i) {
        const shared::Date at = axisStart + hours(i);
        // The test for a positive interval comes first to keep zero out of the modulo; zero or
        // less labels every slot.
        if (labelEvery > 0 && shared::localHour(at) % labelEvery != 0) continue;
        result.xLabels.push_back({result.plot.left() + slot * (i + 0.5), hourLabel(at)});
    }
    return result;
}

double StackedBarLayout::labelLeft(double centre, double textWidth, double chartWidth) {
    // The left limit is applied last, so a label wider than the chart starts at 0. Centred at 295
    // in a width of 300, a label 30 wide moves from 280 to 270.
    return std::max(0.0, std::min(centre - textWidth / 2, chartWidth - textWidth));
}

}  // namespace ferrow::app
