#include "app/core/insights/QueryLogsViewModel.h"

#include <algorithm>

#include "app/core/foundation/Scheduler.h"
#include "app/core/insights/QueryLogListModel.h"
#include "app/core/insights/QueryLogRingSource.h"
#include "app/core/shell/ActivityCoordinator.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/QueryLogRing.h"
#include "shared/StatsDatabase.h"

namespace ferrow::app {

QueryLogsViewModel::QueryLogsViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      deps_(std::move(dependencies)),
      ring_(std::make_shared<QueryLogRingSource>(deps_.supportDir / shared::QueryLogRing::fileName, deps_.logger)),
      clearMark_(deps_.preferences),
      rows_(std::make_unique<QueryLogListModel>(deps_.locale)) {
    refresh();
}

QueryLogsViewModel::~QueryLogsViewModel() {
    stopObserving();
    QObject::disconnect(tierConnection_);
}

const std::vector<shared::QueryLogItem>& QueryLogsViewModel::filteredEntries() const { return rows_->items(); }

QObject* QueryLogsViewModel::rows() const { return rows_.get(); }

int QueryLogsViewModel::filteredCount() const { return rows_->count(); }

QString QueryLogsViewModel::filterStatus() const {
    switch (filter_) {
        case Filter::blocked: return QStringLiteral("blocked");
        case Filter::allowed: return QStringLiteral("allowed");
        case Filter::all: break;
    }
    return QStringLiteral("all");
}

void QueryLogsViewModel::setSearchText(const QString& text) {
    if (text == searchText_) return;
    searchText_ = text;
    emit searchTextChanged();
    applyFilter();
}

void QueryLogsViewModel::clearSearch() {
    setSearchText({});
    setFilter(Filter::all);
}

QString QueryLogsViewModel::emptyState() const {
    if (filteredCount() > 0) return {};
    return entries_.empty() ? QStringLiteral("noEntries") : QStringLiteral("noMatch");
}

void QueryLogsViewModel::setFilterStatus(const QString& raw) {
    if (raw == QLatin1String("all")) setFilter(Filter::all);
    else if (raw == QLatin1String("blocked")) setFilter(Filter::blocked);
    else if (raw == QLatin1String("allowed")) setFilter(Filter::allowed);
}

void QueryLogsViewModel::setFilter(Filter filter) {
    if (filter == filter_) return;
    filter_ = filter;
    emit filterStatusChanged();
    applyFilter();
}

bool QueryLogsViewModel::admits(Filter filter, const shared::QueryLogItem& item) {
    switch (filter) {
        case Filter::all: return true;
        case Filter::blocked: return item.status == shared::QueryStatus::blocked;
        case Filter::allowed: return item.status != shared::QueryStatus::blocked;
    }
    return true;
}

std::vector<shared::QueryLogItem> QueryLogsViewModel::filtered(const std::vector<shared::QueryLogItem>& entries,
                                                              Filter filter, const QString& searchText) {
    std::vector<shared::QueryLogItem> result;
    for (const shared::QueryLogItem& item : entries) {
        if (!admits(filter, item)) continue;
        if (!searchText.isEmpty()) {
            const QString domain = QString::fromUtf8(item.domain.data(), static_cast<qsizetype>(item.domain.size()));
            if (!domain.contains(searchText, Qt::CaseInsensitive)) continue;
        }
        result.push_back(item);
    }
    return result;
}

void QueryLogsViewModel::applyFilter() {
    const int before = rows_->count();
    rows_->setItems(filtered(entries_, filter_, searchText_));
    (void)before;
    emit filteredEntriesChanged();
}

void QueryLogsViewModel::refresh() {
    ++refreshCount_;
    if (readInFlight_) {
        readQueued_ = true;  // one more read once this one is in
        return;
    }
    startRead();
}

void QueryLogsViewModel::startRead() {
    readInFlight_ = true;
    readQueued_ = false;
    const uint64_t number = ++refreshNumber_;
    auto ring = ring_;
    auto database = deps_.database;
    BackgroundWork::run<Read>(
        deps_.executor, alive_,
        [ring, database] {
            Read read;
            if (std::optional<QueryLogRingSource::Read> fromRing = ring->read(maxEntries)) {
                read.items = std::move(fromRing->items);
                read.ringTotal = fromRing->totalWritten;
                return read;
            }
            // No valid ring: the database's newest rows.
            read.source = Source::database;
            if (database) read.items = database->getRecentQueries(maxEntries);
            return read;
        },
        [this, number](Read read) {
            readInFlight_ = false;
            if (number > appliedNumber_) {
                appliedNumber_ = number;
                lastRingTotal_ = read.ringTotal;
                applyEntries(clearMark_.visible(std::move(read.items), read.source), read.source);
            }
            if (readQueued_) startRead();
        });
}

void QueryLogsViewModel::applyEntries(std::vector<shared::QueryLogItem> items, Source source) {
    const bool sameSource = source == source_;
    source_ = source;
    if (sameSource && items.size() == entries_.size() &&
        (items.empty() || items.front().id == entries_.front().id)) {
        return;
    }
    entries_ = std::move(items);
    emit entriesChanged();
    applyFilter();
}

void QueryLogsViewModel::startStreaming() {
    if (isStreaming_) return;
    isStreaming_ = true;
    observeNotifications();
    startFallbackTimer();
    observeActivityTier();
    refresh();
}

void QueryLogsViewModel::stopStreaming() {
    if (!isStreaming_) return;
    isStreaming_ = false;
    readQueued_ = false;
    stopObserving();
    ++tierObservationGeneration_;
    QObject::disconnect(tierConnection_);
}

void QueryLogsViewModel::togglePause() {
    isLive_ = !isLive_;
    emit isLiveChanged();
    if (isLive_) refresh();
}

void QueryLogsViewModel::clearLogs() {
    int64_t ringId = -1;
    int64_t databaseId = -1;
    int64_t& shown = source_ == Source::ring ? ringId : databaseId;
    for (const shared::QueryLogItem& item : entries_) shown = std::max(shown, item.id);
    if (source_ == Source::ring) ringId = std::max(ringId, lastRingTotal_);
    clearMark_.record(ringId, databaseId, deps_.wallClock());
    entries_.clear();
    emit entriesChanged();
    rows_->setItems({});
    emit filteredEntriesChanged();
    if (auto database = deps_.database) {
        deps_.executor([database] {
            database->clearQueryLog();
            return std::function<void()>([] {});
        });
    }
}

void QueryLogsViewModel::observeNotifications() {
    if (token_ != 0 || !deps_.notifications) return;
    std::weak_ptr<int> alive = alive_;
    token_ = deps_.notifications->observe(shared::DarwinNotificationCenter::Name::queryLogsUpdated, [this, alive] {
        if (alive.lock()) handleQueryLogsUpdated();
    });
}

void QueryLogsViewModel::startFallbackTimer() {
    fallbackTimer_.cancel();
    if (!deps_.scheduler) return;
    std::weak_ptr<int> alive = alive_;
    fallbackTimer_ = deps_.scheduler->schedule(fallbackInterval, [this, alive] {
        if (!alive.lock()) return;
        startFallbackTimer();
        if (isLive_) refresh();
    });
}

void QueryLogsViewModel::stopObserving() {
    if (token_ != 0 && deps_.notifications) deps_.notifications->remove(token_);
    token_ = 0;
    fallbackTimer_.cancel();
    fallbackTimer_ = {};
    pendingRefresh_.cancel();
    pendingRefresh_ = {};
}

void QueryLogsViewModel::handleQueryLogsUpdated() {
    if (!isLive_ || !isStreaming_ || !deps_.scheduler) return;
    const Clock::TimePoint now = deps_.scheduler->clock().now();
    const auto elapsed = lastRefreshTime_ ? std::chrono::duration_cast<Clock::Duration>(now - *lastRefreshTime_)
                                          : debounceInterval;
    if (elapsed >= debounceInterval) {
        pendingRefresh_.cancel();
        lastRefreshTime_ = now;
        refresh();
        return;
    }
    if (pendingRefresh_.isPending()) return;  // the trailing refresh is already due
    std::weak_ptr<int> alive = alive_;
    pendingRefresh_ = deps_.scheduler->schedule(
        debounceInterval - elapsed, [this, alive] {
            if (!alive.lock()) return;
            lastRefreshTime_ = deps_.scheduler->clock().now();
            refresh();
        });
}

void QueryLogsViewModel::observeActivityTier() {
    const uint64_t generation = ++tierObservationGeneration_;
    QObject::disconnect(tierConnection_);
    if (!deps_.activity) return;
    ActivityCoordinator* activity = deps_.activity;
    tierConnection_ = connect(activity, &ActivityCoordinator::currentTierChanged, this, [this, activity, generation] {
        if (generation != tierObservationGeneration_) return;
        handleTierChange(activity->currentTier());
    });
}

void QueryLogsViewModel::handleTierChange(int tier) {
    if (!isStreaming_) return;
    if (tier != ActivityTier::activeUI) {
        if (!wasPausedByTier_) {
            wasPausedByTier_ = true;
            stopObserving();
        }
        return;
    }
    if (wasPausedByTier_) {
        wasPausedByTier_ = false;
        observeNotifications();
        startFallbackTimer();
        refresh();
    }
}

}  // namespace ferrow::app
