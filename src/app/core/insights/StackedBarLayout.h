#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <vector>

#include "app/core/insights/ChartBar.h"

namespace ferrow::app {

// Geometry of a stacked bar chart (allowed at the bottom, blocked on top):
// bar rectangles, axis labels and grid values for a given size. Pure, so the
// Quick item only paints what this computes. The y axis is as wide as its
// widest label (the counts written as the count cards write them) as the
// caller's font measures it.
class StackedBarLayout {
public:
    struct Bar {
        QRectF allowed;  // height 0 when every query was blocked
        QRectF blocked;
    };
    struct AxisLabel {
        double position = 0;  // x centre of an x label, y centre of a y label
        QString text;
    };
    struct Result {
        // At its leading side, the y labels, aligned `yLabelGap` from it:
        // left of it, or right of it when mirrored.
        QRectF plot;
        std::vector<Bar> bars;  // one per input bar, in input order
        std::vector<AxisLabel> xLabels;
        std::vector<AxisLabel> yLabels;  // also where the grid lines go
        int64_t axisMaximum = 1;
        // Laid out right to left: the y axis at the right, time running
        // from right to left.
        bool mirrored = false;
        double width = 0;  // of the whole chart
    };

    // The width of a text in the labels' font.
    using TextWidth = std::function<double(const QString&)>;

    static constexpr double yLabelGap = 4;  // between a y label and the plot
    static constexpr double xLabelHeight = 14;
    static constexpr double topInset = 6;  // room for the top grid label
    static constexpr double barFill = 0.7;  // share of a slot covered by its bar

    // One slot per bar, labelled with the bar's label.
    static Result categories(const std::vector<ChartBar>& bars, QSizeF size, const TextWidth& textWidth);
    // `slotCount` hours from `axisStart`; each bar sits at its own hour (a
    // missing hour leaves a gap); a label at every hour whose local hour is a
    // multiple of `labelEvery`, with the text `hourLabel` gives.
    static Result hours(const std::vector<ChartBar>& bars, shared::Date axisStart, int slotCount, int labelEvery,
                        QSizeF size, const std::function<QString(shared::Date)>& hourLabel, const TextWidth& textWidth);

    // Where a label `textWidth` wide centred at `centre` starts: moved in
    // so that it stays within the chart's `chartWidth` (the last hour's
    // label at the right edge).
    static double labelLeft(double centre, double textWidth, double chartWidth);

    // Grid values from 0 in steps of 1, 2 or 5 × 10^k, about three steps,
    // the last at or above `maximum`.
    static std::vector<int64_t> gridValues(int64_t maximum);
    // A grid value's label: "0", "500", "1.5K", "2.0M".
    static QString yLabel(int64_t value);
    // Where a y label centred at `position` is drawn (aligned to the plot's
    // side of it: right-aligned, or left-aligned when mirrored).
    static QRectF yLabelBox(const Result& result, double position);
    // The same chart laid out right to left, as a right-to-left page lays
    // out its rows: every x reflected across the chart's width.
    static Result mirrored(Result result);

private:
    static Result frame(const std::vector<ChartBar>& bars, QSizeF size, const TextWidth& textWidth);
    static Bar place(const ChartBar& bar, double centre, double width, const Result& frame);
};

}  // namespace ferrow::app
