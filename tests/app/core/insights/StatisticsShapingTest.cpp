/*
 * Pins the calculations between stored statistics and the charts drawn from them.
 * StatisticsShaping groups, merges, sorts and words raw counts per category, application and day;
 * StackedBarLayout turns bars into rectangles, grid values and label positions. The daily test
 * runs the two in sequence, while the others feed one of them directly. Text widths come from a
 * measuring function handed to the layout, so the expected positions do not depend on a font.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>

#include "app/core/insights/StackedBarLayout.h"
#include "app/core/insights/StatisticsShaping.h"
#include "shared/LocalCalendar.h"

using ferrow::app::ChartBar;
using ferrow::app::StackedBarLayout;
using ferrow::app::StatisticsShaping;
using ferrow::shared::AppActivityStats;
using ferrow::shared::StatisticsDisplayCategory;
using namespace std::chrono_literals;

namespace {

// Labels measured as 5 px a character.
double fiveEach(const QString& text) { return 5.0 * static_cast<double>(text.size()); }

}  // namespace

TEST(StatisticsShapingTest, CategoryBucketsAndShares) {
    // The first two keys share a bucket, 30 + 10 = 40. The unknown key is left out of the total as
    // well as the list, so the shares are taken of 50: 40 gives 80 % and 10 gives 20 %. Counting
    // its 99 would bring the first down to about 27 %.
    const auto stats = StatisticsShaping::categoryBreakdown(
        {{"adsTrackersPro", 30}, {"popUpAds", 10}, {"malwarePhishing", 10}, {"noSuchCategory", 99}});
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].category, StatisticsDisplayCategory::adsTrackers);
    EXPECT_EQ(stats[0].count, 40);
    EXPECT_DOUBLE_EQ(*stats[0].percentage, 80.0);
    EXPECT_EQ(stats[1].category, StatisticsDisplayCategory::securityThreats);
    EXPECT_DOUBLE_EQ(*stats[1].percentage, 20.0);

    EXPECT_TRUE(StatisticsShaping::categoryBreakdown({}).empty());
    // A known category with a zero count makes no entry, so the result is an empty list and not a
    // 0 % row.
    EXPECT_TRUE(StatisticsShaping::categoryBreakdown({{"gambling", 0}, {"unknown", 4}}).empty());
}

TEST(StatisticsShapingTest, EqualCategoryCountsKeepTheBucketOrder) {
    // Keys whose map order is the reverse of the buckets' order.
    for (int round = 0; round < 3; ++round) {
        // The 7 puts gambling first. The three fives tie, so the bucket order alone separates
        // them; unsafeSearchEngines is counted under networkSecurity, the last of the three.
        const auto stats = StatisticsShaping::categoryBreakdown(
            {{"unsafeSearchEngines", 5}, {"piracy", 5}, {"adsTrackersPro", 5}, {"gambling", 7}});
        ASSERT_EQ(stats.size(), 4u);
        EXPECT_EQ(stats[0].category, StatisticsDisplayCategory::gambling);
        EXPECT_EQ(stats[1].category, StatisticsDisplayCategory::adsTrackers);
        EXPECT_EQ(stats[2].category, StatisticsDisplayCategory::piracy);
        EXPECT_EQ(stats[3].category, StatisticsDisplayCategory::networkSecurity);
    }
}

TEST(StatisticsShapingTest, ApplicationMergeWithParentAndSystemLast) {
    // An identifier that matches neither rule keeps a default identity, with no parent and no
    // system flag, and so stands for itself in the merge.
    const auto lookup = [](const std::string& id) {
        StatisticsShaping::AppIdentity identity;
        if (id == "/opt/browser/crash_handler") identity.parentSigningId = "/opt/browser/browser";
        if (id.rfind("/usr/sbin/", 0) == 0) identity.isSystemProcess = true;
        return identity;
    };
    // The numbers in a row begin with connections, blocked connections and bytes received. The
    // crash handler's 5, 1 and 100 are added to its parent's 20, 2 and 2000, which gives 25, 3 and
    // 2100. The resolver is a system process, so its 100 connections join the 3 already under
    // "_system" and make 103.
    const std::vector<AppActivityStats> rows = {
        {"/usr/sbin/systemd-resolved", 100, 0, 10, 1},
        {"/opt/browser/browser", 20, 2, 2000, 200},
        {"/usr/bin/zeta", 12, 0, 5, 5},
        {"/usr/bin/alpha", 12, 1, 6, 6},
        {"/opt/browser/crash_handler", 5, 1, 100, 10},
        {"_system", 3, 1, 1, 1},
    };
    const auto items = StatisticsShaping::mergeAppActivity(rows, lookup);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].signingId, "/opt/browser/browser");
    EXPECT_EQ(items[0].totalConnections, 25);
    EXPECT_EQ(items[0].blockedConnections, 3);
    EXPECT_EQ(items[0].bytesReceived, 2100);
    // Equal totals by signing identifier.
    EXPECT_EQ(items[1].signingId, "/usr/bin/alpha");
    EXPECT_EQ(items[2].signingId, "/usr/bin/zeta");
    // The system entry is last although it holds the most.
    EXPECT_EQ(items[3].signingId, "_system");
    EXPECT_EQ(items[3].totalConnections, 103);

    // A system process without connections yields no system entry, although its row carries 50
    // bytes received.
    const auto idle = StatisticsShaping::mergeAppActivity({{"/usr/sbin/cron", 0, 0, 50, 0}}, lookup);
    EXPECT_TRUE(idle.empty());
}

TEST(StatisticsShapingTest, CompactNumbersAndShares) {
    // Numbers below 1000, negative ones included, are written as they are. Above that one decimal
    // is kept, so 1260 is 1.26 thousand and reads "1.3K". The unit is chosen before rounding:
    // 999999 is still in thousands, and 999.999 rounds to "1000.0K" and not to "1.0M".
    const std::vector<std::pair<int64_t, QString>> numbers = {
        {-5, "-5"}, {999, "999"}, {1000, "1.0K"}, {1260, "1.3K"}, {999999, "1000.0K"}, {1500000, "1.5M"},
    };
    for (const auto& [n, text] : numbers) EXPECT_EQ(StatisticsShaping::formatNumber(n), text) << n;

    // The two ends are not symmetrical. 1 of 200 is 0.5 % and reads "<1%" where rounding would
    // give 1 %, while 397 of 400 is 99.25 % and still reads "99%", because ">99%" is for an
    // inexact share that would round to 100 %, such as 199 of 200. In between, halves round up: 3
    // of 200 is 1.5 % and reads "2%". A total of zero gives "0%" whatever the blocked count is.
    struct Share {
        int64_t blocked, total;
        QString text;
    };
    // 0 % and 100 % only when exact: 604 of 607 is not all, 1 of 200 not none.
    const std::vector<Share> shares = {{1, 200, "<1%"},     {3, 200, "2%"},    {1, 3, "33%"},   {2, 3, "67%"},
                                       {5, 0, "0%"},        {0, 607, "0%"},    {604, 607, ">99%"}, {607, 607, "100%"},
                                       {1, 100, "1%"},      {199, 200, ">99%"},
                                       {397, 400, "99%"},   {1, 1000000, "<1%"}};
    for (const Share& s : shares) EXPECT_EQ(StatisticsShaping::blockedShare(s.blocked, s.total), s.text) << s.blocked;
}

// An application's connections in the activity list: those it opened in the
// period, or, with none opened (its bytes came over older connections), so.
TEST(StatisticsShapingTest, ConnectionsOpenedOrOpenedEarlier) {
    // The count is written in full, 1234 and not "1.2K" as in formatNumber, and a negative count
    // reads like zero.
    const std::vector<std::pair<int64_t, QString>> rows = {
        {0, "Connections opened earlier"}, {-1, "Connections opened earlier"}, {1, "1 connections"},
        {1234, "1234 connections"}};
    for (const auto& [opened, text] : rows) EXPECT_EQ(StatisticsShaping::connectionsText(opened), text) << opened;
}

TEST(StatisticsShapingTest, DailyChartHasSevenDaySlotsEndingToday) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const auto now = std::chrono::system_clock::now();
    // The start of the local day `back` days before today; noon first, so
    // daylight-saving days land right.
    auto dayBack = [&](int back) {
        // After a 23-hour day, 24 h before today's midnight is 23:00 two days ago, and startOfDay
        // alone would pick the wrong date. The added 12 h move the instant towards the middle of
        // yesterday, and startOfDay then finds that day's midnight.
        return ferrow::shared::startOfDay(ferrow::shared::startOfDay(now) - std::chrono::hours(24 * back) + 12h);
    };
    struct Case {
        const char* name;
        std::vector<int> daysBack;  // a row for each, 10 + back queries, `back` of them blocked
        std::vector<int64_t> totals;  // the seven slots, oldest first; empty: no bars at all
    };
    // A row `back` days old lands in slot 6 - back. In the case with gaps, the rows 5 and 2 days
    // old hold 15 and 12 queries and fill slots 1 and 4. A row 7 days old would need slot -1, so
    // its 17 queries are dropped, and when it is the only row there are no bars at all.
    const std::vector<Case> cases = {
        {"today only", {0}, {0, 0, 0, 0, 0, 0, 10}},
        {"eight stored days: the oldest is left out", {7, 6, 5, 4, 3, 2, 1, 0}, {16, 15, 14, 13, 12, 11, 10}},
        {"gaps stay empty", {5, 2}, {0, 15, 0, 0, 12, 0, 0}},
        {"only the eighth day", {7}, {}},
        {"nothing stored", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<ferrow::shared::DailyStats> rows;
        for (int back : c.daysBack) rows.push_back({"id", dayBack(back), {10 + back, back, 0, 0}});
        const auto bars = StatisticsShaping::dailyBars(rows, now, english);
        if (c.totals.empty()) {
            EXPECT_TRUE(bars.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(bars.size(), 7u) << c.name;
        for (size_t i = 0; i < bars.size(); ++i) {
            EXPECT_EQ(bars[i].total, c.totals[i]) << c.name << " slot " << i;
            // A day without a row still has its bar, with a total of zero, so its date and label
            // have to come from the slot's place in the week and not from stored data.
            EXPECT_EQ(bars[i].date, dayBack(6 - static_cast<int>(i))) << c.name << " slot " << i;
            EXPECT_EQ(bars[i].label, StatisticsShaping::shortWeekday(bars[i].date, english)) << c.name;
        }
        // One narrow bar per slot, never one across the chart.
        const auto layout = StackedBarLayout::categories(bars, QSizeF(400, 120), fiveEach);
        ASSERT_EQ(layout.bars.size(), 7u) << c.name;
        EXPECT_LT(layout.bars.back().allowed.width(), layout.plot.width() / 7) << c.name;
        EXPECT_EQ(layout.xLabels.size(), 7u) << c.name;
    }

    // A Monday reads "Mon" in English.
    const QDateTime monday(QDate(2024, 1, 1), QTime(12, 0));
    const auto mondayDate = ferrow::shared::dateFromUnixSeconds(monday.toSecsSinceEpoch());
    EXPECT_EQ(StatisticsShaping::shortWeekday(mondayDate, english), "Mon");
}

TEST(StatisticsShapingTest, ChartGeometryStacksBlockedOverAllowed) {
    // The start lies 24 hours before the current hour, so with 25 slots the current hour is the
    // last one.
    const auto start = ferrow::shared::startOfHour(std::chrono::system_clock::now()) - 24h;
    struct Case {
        const char* name;
        int64_t total, blocked;
        double allowedHeight, blockedHeight;  // share of the axis
    };
    // A 10-query maximum: grid 0, 5, 10.
    const std::vector<Case> cases = {{"three of ten blocked", 10, 3, 0.7, 0.3}, {"all blocked", 10, 10, 0.0, 1.0}};
    for (const Case& c : cases) {
        // A bar holds the total and the blocked part of it, and the layout has to derive the
        // allowed part: 10 - 3 leaves 7 of the axis maximum of 10, or 0.7 of the plot height.
        const std::vector<ChartBar> bars = {{start + 2h, {}, c.total, c.blocked}};
        const auto layout = StackedBarLayout::hours(bars, start, 25, 4, QSizeF(280, 114),
                                                    [](auto) { return QString("x"); }, fiveEach);
        ASSERT_EQ(layout.axisMaximum, 10) << c.name;
        const auto& bar = layout.bars.at(0);
        EXPECT_NEAR(bar.allowed.height(), layout.plot.height() * c.allowedHeight, 1e-9) << c.name;
        EXPECT_NEAR(bar.blocked.height(), layout.plot.height() * c.blockedHeight, 1e-9) << c.name;
        EXPECT_DOUBLE_EQ(bar.allowed.bottom(), layout.plot.bottom()) << c.name;
        // With all ten blocked, the allowed rectangle has no height but still lies on the plot's
        // bottom line, so the blocked one starts from there and fills the plot.
        EXPECT_DOUBLE_EQ(bar.blocked.bottom(), bar.allowed.top()) << c.name;
    }
}

// A label near an edge moves in rather than being cut: the last hour's
// "11 PM" at the right edge of the chart ends at the edge.
TEST(StatisticsShapingTest, EdgeLabelsStayWithinTheChart) {
    struct Case {
        double centre, textWidth, chartWidth, left;
    };
    // Centred on 100, a 20 px label starts at 90 and fits. Centred on 275, a 30 px label would run
    // from 260 to 290, so it moves back to 250; centred on 3, a 20 px label would start at -7 and
    // is held at 0. When the label is wider than the chart, as 400 px in 280, the left edge wins
    // and the overflow is at the right.
    for (const Case& c : {Case{100, 20, 280, 90}, Case{275, 30, 280, 250}, Case{3, 20, 280, 0},
                          Case{280, 40, 280, 240}, Case{10, 400, 280, 0}}) {
        EXPECT_DOUBLE_EQ(StackedBarLayout::labelLeft(c.centre, c.textWidth, c.chartWidth), c.left) << c.centre;
    }
    // The hourly chart's last slot's centre is half a slot from the edge: a wider label fits only moved in.
    const auto start = ferrow::shared::startOfHour(std::chrono::system_clock::now()) - 24h;
    // X labels come from the slots and not from the bars, so a chart without bars has them too.
    // The step of 1 puts a label on each slot, which makes the last label that of the last slot.
    const auto layout = StackedBarLayout::hours({}, start, 25, 1, QSizeF(280, 114), [](auto) { return QString("12 AM"); },
                                                fiveEach);
    // A slot is at most 280 / 25 = 11.2 px wide, so the last centre lies within 5.6 px of the
    // edge. A 30 px label centred there would run more than 9 px past it.
    const double last = layout.xLabels.back().position;
    EXPECT_GT(last + 15, 280.0);
    EXPECT_DOUBLE_EQ(StackedBarLayout::labelLeft(last, 30, 280) + 30, 280.0);
}

TEST(StatisticsShapingTest, AMissingHourLeavesAGapAndLabelsFallEveryFourHours) {
    const auto start = ferrow::shared::startOfHour(std::chrono::system_clock::now()) - 24h;
    const std::vector<ChartBar> bars = {{start + 3h, {}, 5, 1}, {start + 5h, {}, 5, 1}};
    const auto layout = StackedBarLayout::hours(bars, start, 25, 4, QSizeF(280, 114),
                                                [](auto at) { return QString::number(ferrow::shared::localHour(at)); },
                                                fiveEach);
    const double slot = layout.plot.width() / 25;
    // Two slots apart: the empty hour between them stays empty.
    EXPECT_NEAR(layout.bars[1].allowed.center().x() - layout.bars[0].allowed.center().x(), 2 * slot, 1e-9);
    // Labels follow the local hour and not the slot index, so the first one falls on one of the
    // first four slots, depending on when the test runs. That leaves six labels, or seven when the
    // start hour is itself a multiple of four and slots 0, 4, 8 and so on up to 24 are labelled.
    ASSERT_GE(layout.xLabels.size(), 6u);
    ASSERT_LE(layout.xLabels.size(), 7u);
    for (size_t i = 0; i < layout.xLabels.size(); ++i) {
        EXPECT_EQ(layout.xLabels[i].text.toInt() % 4, 0);
        if (i > 0) {
            EXPECT_NEAR(layout.xLabels[i].position - layout.xLabels[i - 1].position, 4 * slot, 1e-9);
        }
    }
}

TEST(StatisticsShapingTest, GridValues) {
    // Without counts the axis still runs to 1, so there is a range above zero to scale by.
    EXPECT_EQ(StackedBarLayout::gridValues(0), (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(StackedBarLayout::gridValues(10), (std::vector<int64_t>{0, 5, 10}));
    // The top is the first step at or above the maximum: 13 in steps of 5 goes up to 15, whereas
    // 10 and 1000 are themselves a step and get no further line above.
    EXPECT_EQ(StackedBarLayout::gridValues(13), (std::vector<int64_t>{0, 5, 10, 15}));
    EXPECT_EQ(StackedBarLayout::gridValues(1000), (std::vector<int64_t>{0, 500, 1000}));
}

// The y axis writes its counts as the count cards do, and is as wide as its
// widest label: seven-digit counts are never cut, small ones keep it narrow.
TEST(StatisticsShapingTest, YLabelsAreCompactAndTheAxisFitsTheWidest) {
    const auto start = ferrow::shared::startOfHour(std::chrono::system_clock::now()) - 24h;
    struct Case {
        int64_t maximum;
        std::vector<QString> labels;  // bottom to top
    };
    // The steps here are 1 or 5 times a power of ten. 130 goes by 50 up to 150, but 250000 goes by
    // 100000 up to 300000, as steps of 50000 would need six values. Each label is shortened by
    // itself, so "500" and "1.0K" can stand on one axis.
    const std::vector<Case> cases = {
        {0, {"0", "1"}},
        {10, {"0", "5", "10"}},
        {130, {"0", "50", "100", "150"}},
        {1234, {"0", "500", "1.0K", "1.5K"}},
        {250000, {"0", "100.0K", "200.0K", "300.0K"}},
        {2000000, {"0", "1.0M", "2.0M"}},
        {2600000, {"0", "1.0M", "2.0M", "3.0M"}},
        {9876543, {"0", "5.0M", "10.0M"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        const std::vector<ChartBar> bars = {{start + 2h, {}, c.maximum, c.maximum / 4}};
        // The hourly and the daily builder have to make the same y axis, so one set of
        // expectations serves both.
        for (bool hourly : {true, false}) {
            const auto layout = hourly ? StackedBarLayout::hours(bars, start, 25, 4, QSizeF(280, 114),
                                                                 [](auto) { return QString("x"); }, fiveEach)
                                       : StackedBarLayout::categories(bars, QSizeF(280, 114), fiveEach);
            std::vector<QString> texts;
            double widest = 0;
            for (const auto& label : layout.yLabels) {
                texts.push_back(label.text);
                widest = std::max(widest, fiveEach(label.text));
                // The box is worked out from the finished layout and the label's height in it. It
                // has to hold the whole text, start inside the chart and leave the gap free before
                // the plot.
                const QRectF box = StackedBarLayout::yLabelBox(layout, label.position);
                EXPECT_GE(box.left(), 0.0) << label.text.toStdString();
                EXPECT_GE(box.width(), fiveEach(label.text)) << label.text.toStdString();
                EXPECT_LE(box.right() + StackedBarLayout::yLabelGap, layout.plot.left()) << label.text.toStdString();
            }
            EXPECT_EQ(texts, c.labels);
            // For 250000 the widest label is "100.0K" or one of its equals, six characters and so
            // 30 px, and the plot starts at 30 plus the gap. The right edge stays at 280, so a
            // wider axis takes its room from the plot and does not widen the chart.
            EXPECT_DOUBLE_EQ(layout.plot.left(), std::ceil(widest) + StackedBarLayout::yLabelGap);
            EXPECT_DOUBLE_EQ(layout.plot.right(), 280.0);
        }
    }
}

// Right to left, both charts are the mirror image: the y axis and its
// labels at the right, the oldest bar at the right and time running to
// the left; heights and labels as left to right.
TEST(StatisticsShapingTest, RightToLeftChartsAreMirrored) {
    const auto start = ferrow::shared::startOfHour(std::chrono::system_clock::now()) - 24h;
    // The first total makes "2.0M" the widest label, so the axis takes 20 px plus the gap on one
    // side. This makes the plot off-centre, and a reflection about the plot's own middle, not the
    // chart's, would fail the checks.
    const std::vector<ChartBar> bars = {{start + 1h, "a", 2000000, 500000}, {start + 20h, "b", 10, 3}};
    const double width = 280;
    for (bool hourly : {true, false}) {
        SCOPED_TRACE(hourly ? "hourly" : "daily");
        const auto ltr = hourly ? StackedBarLayout::hours(bars, start, 25, 4, QSizeF(width, 114),
                                                          [](auto) { return QString("x"); }, fiveEach)
                                : StackedBarLayout::categories(bars, QSizeF(width, 114), fiveEach);
        const auto rtl = StackedBarLayout::mirrored(ltr);
        ASSERT_FALSE(ltr.mirrored);
        ASSERT_TRUE(rtl.mirrored);
        // Mirroring maps x to 280 - x, so the plot's right edge at 280 becomes its left edge at 0,
        // and its old left edge gives the new right one.
        EXPECT_DOUBLE_EQ(rtl.plot.left(), 0.0);
        EXPECT_DOUBLE_EQ(rtl.plot.width(), ltr.plot.width());
        EXPECT_DOUBLE_EQ(rtl.plot.right(), width - ltr.plot.left());
        EXPECT_EQ(rtl.plot.top(), ltr.plot.top());
        EXPECT_EQ(rtl.plot.bottom(), ltr.plot.bottom());
        // The y labels right of the plot, inside the chart, as wide as in LTR.
        ASSERT_EQ(rtl.yLabels.size(), ltr.yLabels.size());
        for (size_t i = 0; i < rtl.yLabels.size(); ++i) {
            const auto& label = rtl.yLabels[i];
            EXPECT_EQ(label.text, ltr.yLabels[i].text);
            // A y label's position is a height, which mirroring leaves alone; an x label's
            // position is horizontal and is reflected further down.
            EXPECT_DOUBLE_EQ(label.position, ltr.yLabels[i].position);
            const QRectF box = StackedBarLayout::yLabelBox(rtl, label.position);
            EXPECT_DOUBLE_EQ(box.left(), rtl.plot.right() + StackedBarLayout::yLabelGap) << label.text.toStdString();
            EXPECT_LE(box.right(), width + 1e-9) << label.text.toStdString();
            EXPECT_GE(box.width(), fiveEach(label.text)) << label.text.toStdString();
            EXPECT_DOUBLE_EQ(box.width(), StackedBarLayout::yLabelBox(ltr, label.position).width());
        }
        // Oldest at the right; each bar the reflection of its LTR self, inside the plot.
        ASSERT_EQ(rtl.bars.size(), 2u);
        EXPECT_GT(rtl.bars[0].allowed.center().x(), rtl.bars[1].allowed.center().x());
        for (size_t i = 0; i < rtl.bars.size(); ++i) {
            for (const auto& [mirror, original] : {std::pair{rtl.bars[i].allowed, ltr.bars[i].allowed},
                                                   std::pair{rtl.bars[i].blocked, ltr.bars[i].blocked}}) {
                // Centres are compared because a reflection swaps the left and right edges of a
                // rectangle. The small tolerance here and at the plot's edges absorbs the rounding
                // of the subtraction.
                EXPECT_NEAR(mirror.center().x(), width - original.center().x(), 1e-9);
                EXPECT_DOUBLE_EQ(mirror.width(), original.width());
                EXPECT_DOUBLE_EQ(mirror.top(), original.top());
                EXPECT_DOUBLE_EQ(mirror.height(), original.height());
                EXPECT_GE(mirror.left(), rtl.plot.left() - 1e-9);
                EXPECT_LE(mirror.right(), rtl.plot.right() + 1e-9);
            }
        }
        // X labels in time order, now from right to left, each under its slot.
        ASSERT_EQ(rtl.xLabels.size(), ltr.xLabels.size());
        // The list keeps its time order and the positions change, so each label has to lie left of
        // the one before it.
        for (size_t i = 0; i < rtl.xLabels.size(); ++i) {
            EXPECT_DOUBLE_EQ(rtl.xLabels[i].position, width - ltr.xLabels[i].position);
            if (i > 0) {
                EXPECT_LT(rtl.xLabels[i].position, rtl.xLabels[i - 1].position);
            }
        }
    }
}
