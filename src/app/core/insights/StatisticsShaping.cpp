/*
 * Turns rows read from the statistics database into sorted, merged and formatted values for
 * display. The functions hold no state: clock time, locale and application identities come in as
 * arguments, while translations and number formats come from the application's language. The list
 * builders return fresh vectors, and blockedShare() hands its result to percentText() so that both
 * round by the same rules.
 */
#include "app/core/insights/StatisticsShaping.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <algorithm>
#include <array>

#include "app/core/foundation/LocalizedFormat.h"
#include "shared/BlocklistCategory.h"
#include "shared/RandomUuid.h"

namespace ferrow::app {

using shared::AppActivityDisplayItem;
using shared::DisplayCategoryStat;
using shared::StatisticsDisplayCategory;

namespace {

// The catalog's form of a count or share in the application's language
// (its translator installed; English without one).
QString translated(const char* format) { return QCoreApplication::translate("Ferrow", format); }

}  // namespace

std::vector<DisplayCategoryStat> StatisticsShaping::categoryBreakdown(const std::map<std::string, int64_t>& counts) {
    // Value-initialised to zero and indexed by the bucket's value(), which must stay below count.
    // Several categories may add to one bucket.
    std::array<int64_t, StatisticsDisplayCategory::count> sums{};
    for (const auto& [key, count] : counts) {
        const auto category = shared::BlocklistCategory::fromRawValue(key);
        if (!category) continue;
        sums[StatisticsDisplayCategory(*category).value()] += count;
    }
    // Totals the buckets, not the input, so skipped keys don't dilute the percentages: sums of 30
    // and 10 give 75 and 25 even if an unknown key carried 60 more.
    int64_t total = 0;
    for (int64_t sum : sums) total += sum;

    std::vector<DisplayCategoryStat> result;
    for (const StatisticsDisplayCategory& bucket : StatisticsDisplayCategory::allCases()) {
        const int64_t sum = sums[bucket.value()];
        if (sum <= 0) continue;
        // The id is new on every call, so two breakdowns of equal data differ in their ids.
        DisplayCategoryStat stat{shared::randomUuid(), bucket, static_cast<int>(sum), std::nullopt};
        if (total >= 1) stat.percentage = static_cast<double>(sum) / static_cast<double>(total) * 100.0;
        result.push_back(std::move(stat));
    }
    // Built in declaration order, so a stable sort keeps that order for ties.
    std::stable_sort(result.begin(), result.end(),
                     [](const DisplayCategoryStat& a, const DisplayCategoryStat& b) { return a.count > b.count; });
    return result;
}

// Works in one pass. A row goes to the system item, to an item with the same key, to an item
// listed alike, or to a new item, tried in that order. Two rows with 5 and 3 connections,
// different ids and the same listedAs become one item with 8 under the first row's key.
std::vector<AppActivityDisplayItem> StatisticsShaping::mergeAppActivity(
    const std::vector<shared::AppActivityStats>& rows, const IdentityLookup& lookup) {
    std::vector<AppActivityDisplayItem> items;
    // Entry i is the listing of items[i]. Both grow together, and the pairing ends once items is
    // sorted below.
    std::vector<std::string> listedAs;  // beside `items`
    AppActivityDisplayItem system{systemSigningId};
    auto add = [](AppActivityDisplayItem& into, const shared::AppActivityStats& row) {
        into.totalConnections += row.totalConnections;
        into.blockedConnections += row.blockedConnections;
        into.bytesReceived += row.bytesReceived;
        into.bytesSent += row.bytesSent;
    };
    for (const shared::AppActivityStats& row : rows) {
        // Rows already recorded as "_system" skip the lookup, so they are gathered even when the
        // lookup knows nothing of that id.
        const AppIdentity identity = row.signingId == systemSigningId ? AppIdentity{true, std::nullopt, {}}
                                                                      : lookup(row.signingId);
        if (identity.isSystemProcess) {
            add(system, row);
            continue;
        }
        // A helper counts under its parent's id, whether or not the parent has a row of its own.
        const std::string key = identity.parentSigningId.value_or(row.signingId);
        auto found = std::find_if(items.begin(), items.end(), [&](const AppActivityDisplayItem& item) {
            return item.signingId == key;
        });
        // An empty listing must not match here, or unrelated applications without one would merge
        // into a single item.
        if (found == items.end() && !identity.listedAs.empty()) {
            const auto alike = std::find(listedAs.begin(), listedAs.end(), identity.listedAs);
            // The position in listedAs is carried over to items, which relies on the two staying
            // parallel.
            if (alike != listedAs.end()) found = items.begin() + (alike - listedAs.begin());
        }
        if (found == items.end()) {
            items.push_back(AppActivityDisplayItem{key});
            listedAs.push_back(identity.listedAs);
            // push_back may move the storage and invalidates the old end iterator, so found is
            // taken anew.
            found = items.end() - 1;
        }
        add(*found, row);
    }
    std::sort(items.begin(), items.end(), [](const AppActivityDisplayItem& a, const AppActivityDisplayItem& b) {
        if (a.totalConnections != b.totalConnections) return a.totalConnections > b.totalConnections;
        // The id breaks ties, because std::sort keeps no order among equals and the list could
        // otherwise shuffle between refreshes.
        return a.signingId < b.signingId;
    });
    // Appended after the sort so that it stays last however large its total is.
    if (system.totalConnections >= 1) items.push_back(std::move(system));
    return items;
}

std::vector<ChartBar> StatisticsShaping::hourlyBars(const std::vector<shared::HourlyStats>& rows) {
    std::vector<ChartBar> bars;
    bars.reserve(rows.size());
    for (const shared::HourlyStats& row : rows) {
        // The label stays empty; hourly bars are placed by their timestamp. Hours without a row
        // get no bar here, unlike the days in dailyBars().
        bars.push_back(ChartBar{row.timestamp, QString(), row.stats.totalQueries, row.stats.blockedQueries});
    }
    return bars;
}

std::vector<ChartBar> StatisticsShaping::dailyBars(const std::vector<shared::DailyStats>& rows, shared::Date now,
                                                   const QLocale& locale) {
    // The starts of the seven local days, newest first; stepping back from
    // one start by an hour lands in the day before, whatever the clock change.
    std::array<shared::Date, dailySlots> days;
    days[0] = shared::startOfDay(now);
    for (size_t i = 1; i < days.size(); ++i) days[i] = shared::startOfDay(days[i - 1] - std::chrono::hours(1));

    std::vector<ChartBar> bars;
    bool any = false;
    // days runs newest first, so walking it backwards yields the oldest bar first. With now on a
    // Wednesday, the bars run from Thursday to Wednesday.
    for (auto day = days.rbegin(); day != days.rend(); ++day) {
        ChartBar bar{*day, shortWeekday(*day, locale), 0, 0};
        for (const shared::DailyStats& row : rows) {
            // Both sides are reduced to the start of a day, so a row stamped at any time of day
            // finds its slot, and several rows of one day add up.
            if (shared::startOfDay(row.date) != *day) continue;
            bar.total += row.stats.totalQueries;
            bar.blocked += row.stats.blockedQueries;
            any = true;
        }
        bars.push_back(std::move(bar));
    }
    if (!any) bars.clear();
    return bars;
}

QString StatisticsShaping::shortWeekday(shared::Date date, const QLocale& locale) {
    // fromSecsSinceEpoch() gives local time by default, so the weekday is that of the local day.
    // dayOfWeek() counts Monday as 1 to Sunday as 7, as dayName() expects.
    const QDate day = QDateTime::fromSecsSinceEpoch(shared::unixSeconds(date)).date();
    return locale.dayName(day.dayOfWeek(), QLocale::ShortFormat);
}

QString StatisticsShaping::formatNumber(int64_t count) {
    if (count < 1000) return LocalizedFormat::number(static_cast<qint64>(count));
    if (count < 1000000) {
        // QT_TRANSLATE_NOOP only marks the literal for extraction; translated() looks it up at run
        // time, so both must name the same context. 1234 becomes 1.234 and reads "1.2K" in
        // English.
        return LocalizedFormat::format(translated(QT_TRANSLATE_NOOP("Ferrow", "%.1fK")),
                                       {static_cast<double>(count) / 1000.0});
    }
    return LocalizedFormat::format(translated(QT_TRANSLATE_NOOP("Ferrow", "%.1fM")),
                                   {static_cast<double>(count) / 1000000.0});
}

QString StatisticsShaping::connectionsText(int64_t opened) {
    // Connections are counted when they open, bytes as they flow.
    if (opened < 1) return translated(QT_TRANSLATE_NOOP("Ferrow", "Connections opened earlier"));
    return LocalizedFormat::format(translated(QT_TRANSLATE_NOOP("Ferrow", "%lld connections")),
                                   {static_cast<qint64>(opened)});
}

QString StatisticsShaping::blockedShare(int64_t blocked, int64_t total) {
    // The guard avoids dividing by zero before any query is counted. 3 of 8 gives 37.5, and 1 of
    // 400 gives 0.25, which percentText() shows as "<1%".
    const double share = total < 1 ? 0.0 : static_cast<double>(blocked) / static_cast<double>(total) * 100.0;
    return percentText(share);
}

QString StatisticsShaping::percentText(double percentage) {
    // A share that is neither none nor all never reads as either.
    if (percentage > 0 && percentage <= 0.5) {
        // The bound is passed as an argument so that it too appears in the language's digits.
        return LocalizedFormat::format(translated(QT_TRANSLATE_NOOP("Ferrow", "<%.0f%%")), {1.0});
    }
    if (percentage >= 99.5 && percentage < 100) {
        return LocalizedFormat::format(translated(QT_TRANSLATE_NOOP("Ferrow", ">%.0f%%")), {99.0});
    }
    return LocalizedFormat::format(translated(QT_TRANSLATE_NOOP("Ferrow", "%.0f%%")), {percentage});
}

}  // namespace ferrow::app
