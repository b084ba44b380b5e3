/*
 * Declares the object that the statistics page binds to, with its properties, the services it
 * works with and the state behind both. Property reads never touch the database: they format
 * members that the last applied refresh left behind, and a NOTIFY signal tells the page when to
 * read again. Callers normally pair onAppear() with onDisappear(), while refresh() may be called
 * at any time in between. The counters, flags and the alive_ token at the end keep late results
 * and late callbacks from acting.
 */
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QVariantList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/foundation/BackgroundWork.h"
#include "app/core/foundation/ScheduledTask.h"
#include "app/core/insights/ChartBar.h"
#include "platform/Logger.h"
#include "shared/AppActivityDisplayItem.h"
#include "shared/AppActivityStats.h"
#include "shared/DailyStats.h"
#include "shared/DisplayCategoryStat.h"
#include "shared/HourlyStats.h"
#include "shared/QueryStatsSnapshot.h"

namespace ferrow::shared {
// Forward declarations are enough for the pointers held below and keep these headers out of every
// file that includes this one.
class StatsDatabase;
}

namespace ferrow::app {

class ActivityCoordinator;
class AppDiscoveryService;
class Scheduler;

// The statistics page's figures from stats.db: today's and all-time
// counters, the hourly and daily series, today's top blocked domains and
// categories, and per-application activity. The seven reads of a refresh run
// on a worker; their results are applied on the main thread in one turn,
// only when that refresh is newer than the last one applied, and only the
// values that changed are republished. An auto-refresh timer on the
// scheduler runs at the chosen interval while the page is shown and its
// window can be seen (the tier is activeUI or foreground, not background).
class StatsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString todayTotalText READ todayTotalText NOTIFY todayStatsChanged)
    Q_PROPERTY(QString todayBlockedText READ todayBlockedText NOTIFY todayStatsChanged)
    Q_PROPERTY(QString blockedShareText READ blockedShareText NOTIFY todayStatsChanged)
    Q_PROPERTY(QString allTimeTotalText READ allTimeTotalText NOTIFY allTimeStatsChanged)
    Q_PROPERTY(QVariantList hourlyBars READ hourlyBarsVariant NOTIFY hourlyStatsChanged)
    Q_PROPERTY(QDateTime hourlyAxisStart READ hourlyAxisStart NOTIFY hourlyStatsChanged)
    Q_PROPERTY(QVariantList dailyBars READ dailyBarsVariant NOTIFY dailyStatsChanged)
    Q_PROPERTY(QVariantList topBlockedDomains READ topBlockedDomainsVariant NOTIFY topBlockedDomainsChanged)
    Q_PROPERTY(QVariantList categoryBreakdown READ categoryBreakdownVariant NOTIFY categoryBreakdownChanged)
    Q_PROPERTY(QVariantList appActivity READ appActivityVariant NOTIFY appActivityChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QDateTime lastRefresh READ lastRefreshDateTime NOTIFY lastRefreshChanged)
    Q_PROPERTY(int secondsSinceRefresh READ secondsSinceRefresh NOTIFY secondsSinceRefreshChanged)
    Q_PROPERTY(int refreshInterval READ refreshIntervalSeconds WRITE setRefreshIntervalSeconds NOTIFY
                   refreshIntervalChanged)
    Q_PROPERTY(bool isViewActive READ isViewActive WRITE setViewActive NOTIFY isViewActiveChanged)
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    using TopDomains = std::vector<std::pair<std::string, int64_t>>;

    // Seconds; only these five are offered.
    static constexpr int refreshIntervals[] = {1, 2, 5, 10, 60};
    // Must be one of refreshIntervals, as the starting value doesn't pass through the setter's
    // check.
    static constexpr int defaultRefreshInterval = 5;

    // The raw pointers are borrowed and never deleted here, so those objects must outlive the view
    // model. deps_ keeps its own copy of the rest.
    struct Dependencies {
        // May be null: each refresh then yields empty figures.
        std::shared_ptr<shared::StatsDatabase> database;
        // May be null: neither the refresh timer nor the age counter then ticks.
        Scheduler* scheduler = nullptr;
        ActivityCoordinator* activity = nullptr;  // optional
        AppDiscoveryService* discovery = nullptr;  // optional: names and merge
        platform::Logger logger{"quenmark.Tolvane2", "StatsViewModel"};
        // Runs the database reads. Their results come back through apply().
        BackgroundWork::Executor executor = BackgroundWork::threadPool();
        // The source of the current time for the axis, day slots, refresh time and age alike. It
        // must not be empty, as the constructor already calls it.
        WallClock wallClock = std::chrono::system_clock::now;
        // Used for weekday labels and data sizes; counts and percentages follow the application's
        // language instead.
        QLocale locale;
    };

    // Starts the first refresh.
    StatsViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~StatsViewModel() override;

    // The references returned here and below point at members that the next applied refresh may
    // replace. Copy what has to last longer.
    const shared::QueryStatsSnapshot& todayStats() const { return todayStats_; }
    const shared::QueryStatsSnapshot& allTimeStats() const { return allTimeStats_; }
    const std::vector<shared::HourlyStats>& hourlyStats() const { return hourlyStats_; }
    const std::vector<shared::DailyStats>& dailyStats() const { return dailyStats_; }
    const TopDomains& topBlockedDomains() const { return topBlockedDomains_; }
    const std::vector<shared::DisplayCategoryStat>& categoryBreakdown() const { return categoryBreakdown_; }
    const std::vector<shared::AppActivityDisplayItem>& appActivity() const { return appActivity_; }
    // Both chart series are rebuilt on each call from the stored rows.
    std::vector<ChartBar> hourlyChartData() const;
    std::vector<ChartBar> dailyChartData() const;
    bool isLoading() const { return isLoading_; }
    std::optional<std::chrono::system_clock::time_point> lastRefresh() const { return lastRefresh_; }
    int refreshIntervalSeconds() const { return refreshInterval_; }
    bool isViewActive() const { return isViewActive_; }
    bool isAutoRefreshRunning() const { return autoRefreshRunning_; }
    int secondsSinceRefresh() const { return secondsSinceRefresh_; }
    // Refreshes started and refreshes whose results were applied.
    uint64_t refreshesStarted() const { return refreshesStarted_; }
    // The number of the newest refresh applied. Dropped refreshes leave gaps, so it can exceed the
    // count of those applied: if 2 is applied before 1, it goes from 0 to 2.
    uint64_t refreshesApplied() const { return appliedRefresh_; }

    QString todayTotalText() const;
    QString todayBlockedText() const;
    QString blockedShareText() const;
    QString allTimeTotalText() const;
    QVariantList hourlyBarsVariant() const;
    QDateTime hourlyAxisStart() const;
    QVariantList dailyBarsVariant() const;
    QVariantList topBlockedDomainsVariant() const;
    QVariantList categoryBreakdownVariant() const;
    QVariantList appActivityVariant() const;
    QDateTime lastRefreshDateTime() const;

    // Each call starts a read of its own, even while others are running. The figures are those of
    // the last applied refresh until refreshApplied is emitted.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void startAutoRefresh();
    Q_INVOKABLE void stopAutoRefresh();
    Q_INVOKABLE void observeActivityTier();
    // The page is shown: active, auto-refresh, tier observation.
    Q_INVOKABLE void onAppear();
    // Reverses onAppear(). The figures are kept, so the page has something to show when it
    // returns.
    Q_INVOKABLE void onDisappear();
    // Ignores values other than the five offered.
    void setRefreshIntervalSeconds(int seconds);
    // Writable as a property too. On its own it only runs or halts the age counter.
    void setViewActive(bool active);

signals:
    // Covers three properties: today's total, today's blocked count and the blocked share.
    void todayStatsChanged();
    void allTimeStatsChanged();
    // Also emitted when the axis start moves to a new hour with the rows unchanged.
    void hourlyStatsChanged();
    // Also emitted when the local day changes with the rows unchanged.
    void dailyStatsChanged();
    void topBlockedDomainsChanged();
    void categoryBreakdownChanged();
    void appActivityChanged();
    void isLoadingChanged();
    void lastRefreshChanged();
    void secondsSinceRefreshChanged();
    void refreshIntervalChanged();
    void isViewActiveChanged();
    // One refresh's results were applied (changed or not).
    void refreshApplied(bool changed);

private:
    // Everything one refresh reads, handed over by value so that the worker and the main thread
    // share no figures. A default one stands for a missing database.
    struct Snapshot {
        shared::QueryStatsSnapshot today;
        shared::QueryStatsSnapshot allTime;
        std::vector<shared::HourlyStats> hourly;
        std::vector<shared::DailyStats> daily;
        TopDomains top;
        std::vector<shared::DisplayCategoryStat> categories;
        std::vector<shared::AppActivityStats> apps;
    };

    static Snapshot read(shared::StatsDatabase& database, std::chrono::system_clock::time_point now);
    void apply(uint64_t number, Snapshot snapshot);
    void scheduleTick();
    void scheduleSecondTick();
    void updateSecondsSinceRefresh();

    Dependencies deps_;
    // Only its lifetime matters, not the number. Callbacks hold a weak_ptr to it, which expires
    // when this object is destroyed.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    shared::QueryStatsSnapshot todayStats_;
    shared::QueryStatsSnapshot allTimeStats_;
    std::vector<shared::HourlyStats> hourlyStats_;
    std::vector<shared::DailyStats> dailyStats_;
    TopDomains topBlockedDomains_;
    // Largest first; categoryBreakdownVariant() takes the first count as the scale of the bars.
    std::vector<shared::DisplayCategoryStat> categoryBreakdown_;
    std::vector<shared::AppActivityDisplayItem> appActivity_;
    // True only during the first load; later refreshes leave it false, so the page keeps its
    // figures on show.
    bool isLoading_ = false;
    // Empty until a refresh has been applied, which is also how refresh() recognises the first
    // load.
    std::optional<std::chrono::system_clock::time_point> lastRefresh_;
    std::chrono::system_clock::time_point hourlyAxisStart_;
    // The day seen at the last applied refresh, kept to notice midnight. The daily chart works out
    // its own day from the clock.
    std::chrono::system_clock::time_point dailyToday_;
    int refreshInterval_ = defaultRefreshInterval;
    bool isViewActive_ = false;
    // -1 while no refresh has been applied, otherwise 0 or more.
    int secondsSinceRefresh_ = -1;

    uint64_t refreshesStarted_ = 0;
    // Only ever rises, since apply() rejects any number not above it. Numbering starts at 1, so 0
    // means none yet.
    uint64_t appliedRefresh_ = 0;
    // Checked by the tick as well, so a tick that slips past a cancel does nothing after a stop.
    bool autoRefreshRunning_ = false;
    ScheduledTask timer_;
    ScheduledTask secondTimer_;
    // Raised whenever an observation starts or ends; a handler acts only while its captured value
    // still matches.
    uint64_t tierObservationGeneration_ = 0;
    QMetaObject::Connection tierConnection_;
};

}  // namespace ferrow::app
