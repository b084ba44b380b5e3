/*
 * Reads statistics in the background, keeps the latest figures and announces what changed.
 * refresh() numbers a request and sends read() to the executor; apply() takes the result, drops it
 * if a newer one has been applied, stores the rest and emits signals. Two self-renewing timers run
 * beside this: one starts refreshes, the other updates the age of the last one. onAppear() and
 * onDisappear() switch both, and changes of the activity tier switch the refresh timer alone. The
 * Variant methods convert stored figures into lists and maps for QML when asked.
 */
#include "app/core/insights/StatsViewModel.h"

#include <QVariantMap>
#include <algorithm>

#include "app/core/foundation/Clock.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/insights/AppDiscoveryService.h"
#include "app/core/insights/StatisticsShaping.h"
#include "app/core/shell/ActivityCoordinator.h"
#include "shared/LocalCalendar.h"
#include "shared/StatsDatabase.h"

namespace ferrow::app {

using std::chrono::system_clock;

namespace {

QDateTime toDateTime(system_clock::time_point at) {
    // QDateTime resolves to milliseconds, so anything finer is cut off. The result is in local
    // time.
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
}

// Every categoryBreakdown() call makes new ids. Comparing them would report a change on each
// refresh even when the figures were the same.
bool sameCategories(const std::vector<shared::DisplayCategoryStat>& a, const std::vector<shared::DisplayCategoryStat>& b) {
    return a == b;  // element equality ignores the ids
}

QVariantList barsVariant(const std::vector<ChartBar>& bars) {
    QVariantList list;
    for (const ChartBar& bar : bars) {
        list.append(QVariantMap{{"date", toDateTime(bar.date)},
                                {"label", bar.label},
                                {"total", QVariant::fromValue<qint64>(bar.total)},
                                {"blocked", QVariant::fromValue<qint64>(bar.blocked)}});
    }
    return list;
}

}  // namespace

StatsViewModel::StatsViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
    // Both marks are set before the first refresh because apply() compares against them to see
    // whether the hour or day has moved. At 14:35 the axis starts at 14:00 the day before.
    hourlyAxisStart_ = shared::startOfHour(deps_.wallClock()) - std::chrono::hours(24);
    dailyToday_ = shared::startOfDay(deps_.wallClock());
    refresh();
}

StatsViewModel::~StatsViewModel() {
    // The timer callbacks capture this, so both timers are cancelled before the members go.
    timer_.cancel();
    secondTimer_.cancel();
    QObject::disconnect(tierConnection_);
}

// Runs on the executor and is static, so it cannot touch the view model's members. Categories are
// shaped here already, while the application rows stay raw: merging them needs the discovery
// service, which apply() consults.
StatsViewModel::Snapshot StatsViewModel::read(shared::StatsDatabase& database, system_clock::time_point now) {
    Snapshot snapshot;
    snapshot.today = database.getTodayStats();
    snapshot.allTime = database.getAllTimeStats();
    snapshot.hourly = database.getHourlyStats(24);
    snapshot.daily = database.getDailyStats(7);
    snapshot.top = database.getTopBlockedDomains(10);
    snapshot.categories = StatisticsShaping::categoryBreakdown(database.getCategoryStats(now, now));
    snapshot.apps = database.getAppActivity(24);
    return snapshot;
}

void StatsViewModel::refresh() {
    // The number records the order of starting, which may differ from the order in which the reads
    // finish.
    const uint64_t number = ++refreshesStarted_;
    // One first load: loading from the first refresh until one is applied.
    if (!lastRefresh_ && !isLoading_) {
        isLoading_ = true;
        emit isLoadingChanged();
    }
    // The worker's copy of the shared pointer keeps the database open for the read even if this
    // object is destroyed meanwhile.
    auto database = deps_.database;
    const system_clock::time_point now = deps_.wallClock();
    BackgroundWork::run<Snapshot>(
        deps_.executor, alive_,
        [database, now] { return database ? read(*database, now) : Snapshot{}; },
        [this, number](Snapshot snapshot) { apply(number, std::move(snapshot)); });
}

// Stores the whole snapshot first and emits afterwards, so a slot reading several figures sees
// them all from one refresh. If refresh 5 is applied before 4, appliedRefresh_ is 5 and the late
// result 4 is discarded.
void StatsViewModel::apply(uint64_t number, Snapshot snapshot) {
    // An older refresh that finishes after a newer one was applied is dropped.
    if (number <= appliedRefresh_) return;
    appliedRefresh_ = number;

    std::vector<shared::AppActivityDisplayItem> apps = StatisticsShaping::mergeAppActivity(
        snapshot.apps, [this](const std::string& signingId) {
            StatisticsShaping::AppIdentity identity;
            // The default identity has no parent and no listing, so without a discovery service
            // rows merge by signing id alone.
            if (!deps_.discovery) return identity;
            const AppDiscoveryService::AppInfo info = deps_.discovery->appInfo(QString::fromStdString(signingId));
            identity.isSystemProcess = info.isSystemProcess;
            if (info.parentSigningId) identity.parentSigningId = info.parentSigningId->toStdString();
            // System processes are gathered into one item before listings are compared, so they
            // need none.
            if (!info.isSystemProcess) identity.listedAs = deps_.discovery->listedAs(info.signingId).toStdString();
            return identity;
        });

    const auto axisStart = shared::startOfHour(deps_.wallClock()) - std::chrono::hours(24);
    bool changed = false;
    bool todayChanged = false, allTimeChanged = false, hourlyChanged = false, dailyChanged = false,
         topChanged = false, categoriesChanged = false, appsChanged = false;
    // The comma puts both the assignment and the flag under the if. Each flag is kept until all
    // values are stored, then decides its signal.
    if (snapshot.today != todayStats_) todayStats_ = snapshot.today, todayChanged = true;
    if (snapshot.allTime != allTimeStats_) allTimeStats_ = snapshot.allTime, allTimeChanged = true;
    if (snapshot.hourly != hourlyStats_) hourlyStats_ = std::move(snapshot.hourly), hourlyChanged = true;
    if (snapshot.daily != dailyStats_) dailyStats_ = std::move(snapshot.daily), dailyChanged = true;
    if (snapshot.top != topBlockedDomains_) topBlockedDomains_ = std::move(snapshot.top), topChanged = true;
    if (!sameCategories(snapshot.categories, categoryBreakdown_)) {
        categoryBreakdown_ = std::move(snapshot.categories);
        categoriesChanged = true;
    }
    if (apps != appActivity_) appActivity_ = std::move(apps), appsChanged = true;
    // Counts changed data only. A moved axis or day still emits its chart signal below, yet
    // refreshApplied may then carry false.
    changed = todayChanged || allTimeChanged || hourlyChanged || dailyChanged || topChanged || categoriesChanged ||
              appsChanged;
    const bool axisMoved = axisStart != hourlyAxisStart_;
    hourlyAxisStart_ = axisStart;
    // The seven day slots move on at midnight, data or not.
    const auto today = shared::startOfDay(deps_.wallClock());
    const bool dayMoved = today != dailyToday_;
    dailyToday_ = today;
    // "Updated N s ago" counts from the last refresh, whether it changed data or not.
    lastRefresh_ = deps_.wallClock();

    if (todayChanged) emit todayStatsChanged();
    if (allTimeChanged) emit allTimeStatsChanged();
    // The bars and the axis start share this signal, so a new hour must emit it even when the rows
    // are the same.
    if (hourlyChanged || axisMoved) emit hourlyStatsChanged();
    if (dailyChanged || dayMoved) emit dailyStatsChanged();
    if (topChanged) emit topBlockedDomainsChanged();
    if (categoriesChanged) emit categoryBreakdownChanged();
    if (appsChanged) emit appActivityChanged();
    emit lastRefreshChanged();
    // Must follow the assignment of lastRefresh_, from which the age is computed.
    updateSecondsSinceRefresh();
    deps_.logger.debug("Stats refreshed (changed: %s)", changed ? "true" : "false");
    if (isLoading_) {
        // Cleared before refreshApplied, so its listeners find the first load finished.
        isLoading_ = false;
        emit isLoadingChanged();
    }
    emit refreshApplied(changed);
}

void StatsViewModel::startAutoRefresh() {
    // Makes repeated starts harmless: onAppear() followed by a change to a visible tier neither
    // refreshes twice nor restarts the period.
    if (autoRefreshRunning_) return;
    autoRefreshRunning_ = true;
    refresh();
    scheduleTick();
    deps_.logger.debug("Stats auto-refresh started");
}

// Stops further ticks only. A refresh already under way is still applied when it finishes.
void StatsViewModel::stopAutoRefresh() {
    timer_.cancel();
    timer_ = {};
    autoRefreshRunning_ = false;
    deps_.logger.debug("Stats auto-refresh stopped");
}

// The timer fires once and each tick arms the next. Any pending tick is cancelled first, so at
// most one is waiting. Without a scheduler there are no ticks, and only direct calls to refresh()
// bring new figures.
void StatsViewModel::scheduleTick() {
    if (!deps_.scheduler) return;
    timer_.cancel();
    std::weak_ptr<int> alive = alive_;
    timer_ = deps_.scheduler->schedule(std::chrono::seconds(refreshInterval_), [this, alive] {
        // The token must be tested first: if it has expired, this object is gone and reading
        // autoRefreshRunning_ would be invalid.
        if (!alive.lock() || !autoRefreshRunning_) return;
        scheduleTick();
        refresh();
    });
}

void StatsViewModel::setRefreshIntervalSeconds(int seconds) {
    // Any other value is ignored without a signal, so 3 leaves the interval as it was.
    if (std::find(std::begin(refreshIntervals), std::end(refreshIntervals), seconds) == std::end(refreshIntervals)) {
        return;
    }
    const bool differs = seconds != refreshInterval_;
    refreshInterval_ = seconds;
    // Choosing the current interval again also restarts the period, though it emits no change.
    if (autoRefreshRunning_) {
        // A new period from now, without an immediate refresh.
        scheduleTick();
        deps_.logger.debug("Auto-refresh interval changed to %d seconds", seconds);
    }
    if (differs) emit refreshIntervalChanged();
}

// Each call replaces the former connection, so there is at most one. It reacts to later changes of
// tier and doesn't act on the tier in force when called.
void StatsViewModel::observeActivityTier() {
    const uint64_t generation = ++tierObservationGeneration_;
    QObject::disconnect(tierConnection_);
    if (!deps_.activity) return;
    ActivityCoordinator* activity = deps_.activity;
    tierConnection_ = connect(activity, &ActivityCoordinator::currentTierChanged, this, [this, activity, generation] {
        // A call from an observation that has since been replaced or ended carries an old
        // generation and must not restart the refresh.
        if (generation != tierObservationGeneration_) return;
        // The page refreshes as its chip says while it can be seen: only a
        // window gone from sight (the background tier) stops it.
        if (activity->currentTier() == ActivityTier::background) {
            stopAutoRefresh();
        } else {
            startAutoRefresh();
        }
    });
}

void StatsViewModel::onAppear() {
    setViewActive(true);
    startAutoRefresh();
    observeActivityTier();
}

// Raising the generation along with disconnecting makes tier handlers from this showing inert, so
// none can start the refresh for a hidden page.
void StatsViewModel::onDisappear() {
    setViewActive(false);
    stopAutoRefresh();
    ++tierObservationGeneration_;
    QObject::disconnect(tierConnection_);
}

// Governs the one-second age counter, not the auto-refresh. Setting the same value again does
// nothing, which keeps a second counter from starting.
void StatsViewModel::setViewActive(bool active) {
    if (active == isViewActive_) return;
    isViewActive_ = active;
    if (active) {
        // Brings the age up to date at once; it stood still while the page was hidden and would
        // otherwise show the old value for a second.
        updateSecondsSinceRefresh();
        scheduleSecondTick();
    } else {
        secondTimer_.cancel();
    }
    emit isViewActiveChanged();
}

void StatsViewModel::scheduleSecondTick() {
    if (!deps_.scheduler) return;
    std::weak_ptr<int> alive = alive_;
    secondTimer_ = deps_.scheduler->schedule(std::chrono::seconds(1), [this, alive] {
        if (!alive.lock() || !isViewActive_) return;
        updateSecondsSinceRefresh();
        scheduleSecondTick();
    });
}

// Gives -1 until a refresh has been applied, then whole seconds rounded down: 4.9 s reads 4. Emits
// only when the number differs.
void StatsViewModel::updateSecondsSinceRefresh() {
    int seconds = -1;
    if (lastRefresh_) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(deps_.wallClock() - *lastRefresh_);
        // The wall clock can be set back, which would make the age negative and could be mistaken
        // for the -1 above.
        seconds = static_cast<int>(std::max<int64_t>(0, elapsed.count()));
    }
    if (seconds == secondsSinceRefresh_) return;
    secondsSinceRefresh_ = seconds;
    emit secondsSinceRefreshChanged();
}

std::vector<ChartBar> StatsViewModel::hourlyChartData() const { return StatisticsShaping::hourlyBars(hourlyStats_); }

// The seven slots are worked out at the time of reading, so after midnight the same stored rows
// give shifted bars. apply() emits dailyStatsChanged when the day moves so that the page reads
// them again.
std::vector<ChartBar> StatsViewModel::dailyChartData() const {
    return StatisticsShaping::dailyBars(dailyStats_, deps_.wallClock(), deps_.locale);
}

QString StatsViewModel::todayTotalText() const { return StatisticsShaping::formatNumber(todayStats_.totalQueries); }

QString StatsViewModel::todayBlockedText() const {
    return StatisticsShaping::formatNumber(todayStats_.blockedQueries);
}

QString StatsViewModel::blockedShareText() const {
    return StatisticsShaping::blockedShare(todayStats_.blockedQueries, todayStats_.totalQueries);
}

QString StatsViewModel::allTimeTotalText() const {
    return StatisticsShaping::formatNumber(allTimeStats_.totalQueries);
}

QVariantList StatsViewModel::hourlyBarsVariant() const { return barsVariant(hourlyChartData()); }

QDateTime StatsViewModel::hourlyAxisStart() const { return toDateTime(hourlyAxisStart_); }

QVariantList StatsViewModel::dailyBarsVariant() const { return barsVariant(dailyChartData()); }

QVariantList StatsViewModel::topBlockedDomainsVariant() const {
    QVariantList list;
    for (const auto& [domain, count] : topBlockedDomains_) {
        list.append(QVariantMap{{"domain", QString::fromStdString(domain)}, {"count", QVariant::fromValue<qint64>(count)}});
    }
    return list;
}

QVariantList StatsViewModel::categoryBreakdownVariant() const {
    QVariantList list;
    // categoryBreakdown() sorts largest first, so the front holds the maximum.
    const int maxCount = categoryBreakdown_.empty() ? 0 : categoryBreakdown_.front().count;
    for (const shared::DisplayCategoryStat& stat : categoryBreakdown_) {
        QVariantMap row{{"key", QString::fromUtf8(stat.category.rawValue())},
                        {"title", QString::fromStdString(stat.category.title())},
                        {"icon", QString::fromUtf8(stat.category.icon())},
                        {"count", stat.count},
                        {"fraction", maxCount >= 1 ? static_cast<double>(stat.count) / maxCount : 0.0},
                        {"percentText", stat.percentage ? StatisticsShaping::percentText(*stat.percentage) : QString()}};
        list.append(row);
    }
    return list;
}

QVariantList StatsViewModel::appActivityVariant() const {
    QVariantList list;
    for (const shared::AppActivityDisplayItem& item : appActivity_) {
        const QString signingId = QString::fromStdString(item.signingId);
        // The signing id stands in for the name when there is no discovery service. Names and
        // icons are looked up on each read, not stored with the figures.
        QString name = signingId;
        QString icon;
        QString symbol;
        if (deps_.discovery) {
            const AppDiscoveryService::AppInfo info = deps_.discovery->appInfo(signingId);
            name = info.displayName;
            icon = info.icon.value_or(QString());
            symbol = info.symbol.value_or(QString());
        }
        list.append(QVariantMap{{"signingId", signingId},
                                {"displayName", name},
                                {"icon", icon},
                                {"symbol", symbol},
                                {"totalConnections", QVariant::fromValue<qint64>(item.totalConnections)},
                                {"connectionsText", StatisticsShaping::connectionsText(item.totalConnections)},
                                {"blockedConnections", QVariant::fromValue<qint64>(item.blockedConnections)},
                                {"bytesReceived", deps_.locale.formattedDataSize(item.bytesReceived)}});
    }
    return list;
}

// A null QDateTime tells the page that no refresh has been applied yet.
QDateTime StatsViewModel::lastRefreshDateTime() const { return lastRefresh_ ? toDateTime(*lastRefresh_) : QDateTime(); }

}  // namespace ferrow::app
