/*
 * Feeds the logs page: a worker reads the newest entries from the ring, or from the statistics
 * database when there is no valid ring, and the completion filters them into the row model.
 * Notifications, a fallback timer, searches and resuming lead to refresh(), which queues a read
 * while another is in flight. The refresh number and the search generation keep outdated answers
 * from being shown. Counts and matches kept between reads are shared with the worker, so they
 * survive the view model while a read still runs.
 */
#include "app/core/insights/QueryLogsViewModel.h"

#include <algorithm>
#include <limits>
#include <map>

#include "app/core/foundation/Scheduler.h"
#include "app/core/insights/QueryLogListModel.h"
#include "app/core/insights/QueryLogRingSource.h"
#include "app/core/shell/ActivityCoordinator.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/QueryLogRing.h"
#include "shared/StatsDatabase.h"

namespace ferrow::app {

// The database matches of the last search, valid for one text and filter. Later reads with the
// same pair ask only for rows beyond maxId and put them in front.
struct QueryLogsViewModel::DatabaseMatches {
    bool valid = false;
    std::string text;
    Filter filter = Filter::all;
    std::vector<shared::QueryLogItem> items;  // newest first
    int64_t maxId = 0;
    std::chrono::steady_clock::time_point at;
};

// Row counts kept between reads, so that a refresh need not count the whole table. `rows` covers
// the seconds before `before`, that second excluded.
struct QueryLogsViewModel::DatabaseCount {
    bool valid = false;
    int64_t before = 0;
    int64_t rows = 0;
    std::chrono::steady_clock::time_point at;
    // The rows a clear hid: those stamped at or before it, for the clear
    // of `hiddenClearedAt` (they change only as the clean-up removes them).
    bool hiddenValid = false;
    int64_t hiddenClearedAt = 0;
    int64_t hiddenRows = 0;
    std::chrono::steady_clock::time_point hiddenAt;
};

// Describes where the ring ends, so that database rows it also holds are not counted or listed
// twice. Timestamps have whole seconds, so the oldest second can be split between the two sources
// and needs its own counts.
struct QueryLogsViewModel::RingEdge {
    std::optional<int64_t> oldest;  // Unix seconds; none without a ring
    int64_t entriesAtOldest = 0;
    // Entries of that second by domain and status.
    std::map<std::pair<std::string, shared::QueryStatus>, int64_t> atOldest;

    explicit RingEdge(const std::vector<shared::QueryLogItem>* ring) {
        if (!ring) return;
        for (const shared::QueryLogItem& item : *ring) {
            const int64_t at = shared::unixSeconds(item.timestamp);
            // Works for entries in any order: an older second restarts the counts. Seconds 105,
            // 104, 104 leave 104 as the oldest with two entries.
            if (oldest && at > *oldest) continue;
            if (!oldest || at < *oldest) {
                oldest = at;
                entriesAtOldest = 0;
                atOldest.clear();
            }
            ++entriesAtOldest;
            ++atOldest[{item.domain, item.status}];
        }
    }
};

namespace {

// Matches the database keeps for a search: enough for the shown ones to
// reach past the ring's entries, which it also holds.
constexpr size_t keptDatabaseMatches = QueryLogsViewModel::maxEntries + shared::QueryLogRing::slotCount;
// A search's database matches are read whole again after this (rows the
// clean-up removed go, a recreated file is read); in between only rows
// added since are read.
constexpr std::chrono::seconds databaseMatchesLifetime{10};

bool domainContains(const shared::QueryLogItem& item, const QString& text) {
    return QString::fromUtf8(item.domain.data(), static_cast<qsizetype>(item.domain.size()))
        .contains(text, Qt::CaseInsensitive);
}

}  // namespace

QueryLogsViewModel::QueryLogsViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      deps_(std::move(dependencies)),
      ring_(std::make_shared<QueryLogRingSource>(deps_.supportDir / shared::QueryLogRing::fileName, deps_.logger)),
      clearMark_(deps_.preferences),
      rows_(std::make_unique<QueryLogListModel>(deps_.locale)),
      databaseMatches_(std::make_shared<DatabaseMatches>()),
      databaseCount_(std::make_shared<DatabaseCount>()) {
    refresh();
}

QueryLogsViewModel::~QueryLogsViewModel() {
    // The notification, the timers and the tier connection all call back into this object, so they
    // are released first.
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
    ++searchGeneration_;
    emit searchTextChanged();
    // Until the worker answers, the new generation makes applyFilter() show matches among the
    // entries already held, so typing has an effect at once.
    applyFilter();
    emit searchResultChanged();
    if (!searchText_.isEmpty()) refresh();  // the whole log, on the worker
}

void QueryLogsViewModel::clearSearch() {
    // The text goes first: with it empty, setFilter() starts no read of its own.
    setSearchText({});
    setFilter(Filter::all);
}

QString QueryLogsViewModel::emptyState() const {
    if (filteredCount() > 0) return {};
    // A search of the whole log that found nothing, though the newest entries are none.
    if (!searchText_.isEmpty() && !searchPending() && searchedCount_ > 0) return QStringLiteral("noMatch");
    return entries_.empty() ? QStringLiteral("noEntries") : QStringLiteral("noMatch");
}

void QueryLogsViewModel::setFilterStatus(const QString& raw) {
    // Other strings match no branch and leave the filter as it is.
    if (raw == QLatin1String("all")) setFilter(Filter::all);
    else if (raw == QLatin1String("blocked")) setFilter(Filter::blocked);
    else if (raw == QLatin1String("allowed")) setFilter(Filter::allowed);
}

void QueryLogsViewModel::setFilter(Filter filter) {
    if (filter == filter_) return;
    filter_ = filter;
    ++searchGeneration_;
    emit filterStatusChanged();
    applyFilter();
    // Without a search the filter works on the entries already held. With one, the database was
    // asked for the old filter's rows, so the log must be read again.
    if (!searchText_.isEmpty()) {
        emit searchResultChanged();
        refresh();
    }
}

bool QueryLogsViewModel::admits(Filter filter, const shared::QueryLogItem& item) {
    switch (filter) {
        case Filter::all: return true;
        case Filter::blocked: return item.status == shared::QueryStatus::blocked;
        // "Allowed" is everything that was not blocked, cache hits and failures included. The
        // `except` argument in searchLog() expresses the same rule for the database and has to
        // agree with it.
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
    // The whole log's matches once they are in; until then the newest entries'.
    if (!searchText_.isEmpty() && searchApplied_ == searchGeneration_) rows_->setItems(searchItems_);
    else rows_->setItems(filtered(entries_, filter_, searchText_));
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

QueryLogsViewModel::Read QueryLogsViewModel::readLog(QueryLogRingSource& ring, shared::StatsDatabase* database,
                                                     const std::optional<SearchRequest>& search, bool count,
                                                     const QueryLogClearMark::Mark& mark, DatabaseMatches& cache,
                                                     DatabaseCount& counts) {
    Read read;
    // A search needs the ring's edge and the number of older rows too, so it forces a count.
    count = count || search;
    // Counting and searching: every entry of the ring (its count, its
    // oldest second); else the newest only.
    const size_t limit = count ? size_t{shared::QueryLogRing::slotCount} : size_t{maxEntries};
    if (std::optional<QueryLogRingSource::Read> fromRing = ring.read(limit)) {
        read.ringTotal = fromRing->totalWritten;
        if (count) {
            const RingEdge edge(&fromRing->items);
            const int64_t older = database ? databaseRowsBeforeRing(*database, edge, mark, counts) : 0;
            // Adds the ring's entries the clear does not hide to the older database rows. The edge
            // itself is built from all entries, hidden ones included, because it describes what
            // the ring holds.
            read.logged = older + std::ranges::count_if(fromRing->items, [&](const shared::QueryLogItem& item) {
                              return !mark.hides(item, Source::ring);
                          });
            if (search) read.search = searchLog(fromRing->items, edge, database, older, *search, cache);
        }
        // Cut only after counting and searching, which need every entry of the ring.
        if (fromRing->items.size() > size_t{maxEntries}) fromRing->items.resize(maxEntries);
        read.items = std::move(fromRing->items);
        return read;
    }
    // No valid ring: the database's newest rows.
    read.source = Source::database;
    const RingEdge none(nullptr);
    const int64_t rows = database && count ? databaseRowsBeforeRing(*database, none, mark, counts) : 0;
    if (count) read.logged = rows;
    if (database) read.items = database->getRecentQueries(maxEntries);
    if (search) read.search = searchLog({}, none, database, rows, *search, cache);
    return read;
}

int64_t QueryLogsViewModel::databaseRowsBeforeRing(shared::StatsDatabase& database, const RingEdge& edge,
                                                   const QueryLogClearMark::Mark& mark, DatabaseCount& counts) {
    const int64_t rows = allDatabaseRowsBeforeRing(database, edge, counts);
    // A clear (the file is the daemon's: it only marks them) hides the rows
    // logged up to it, the oldest: they are counted by their time, at or
    // before the clear's second.
    if (mark.databaseId < 0) return rows;
    // Rows that left the ring are no newer than its oldest second. If that second is at or before
    // the clear, the clear covers them all: with the ring starting at 900 and a clear at 1000,
    // none remain.
    if (edge.oldest && *edge.oldest <= mark.clearedAt) return 0;
    const auto now = std::chrono::steady_clock::now();
    if (!counts.hiddenValid || counts.hiddenClearedAt != mark.clearedAt || now - counts.hiddenAt >= databaseMatchesLifetime) {
        // The +1 takes in the clear's own second: for a clear at 1000, rows stamped 1000 are
        // counted and those stamped 1001 are not.
        counts.hiddenRows = database.countQueriesBefore(mark.clearedAt + 1);
        counts.hiddenValid = true;
        counts.hiddenClearedAt = mark.clearedAt;
        counts.hiddenAt = now;
    }
    // The two counts may stem from different moments, so the difference is kept from going below
    // zero. For example, 5000 rows with 4200 hidden give 800.
    return std::max<int64_t>(0, rows - counts.hiddenRows);
}

int64_t QueryLogsViewModel::allDatabaseRowsBeforeRing(shared::StatsDatabase& database, const RingEdge& edge,
                                                      DatabaseCount& counts) {
    // Without a ring (no notifications then, reads are rare): all rows.
    if (!edge.oldest) return database.countQueriesBefore(std::numeric_limits<int64_t>::max());
    // Rows before the ring's oldest second: counted whole now and then, in
    // between brought up to date by the seconds the ring moved on.
    const int64_t before = *edge.oldest;
    const auto now = std::chrono::steady_clock::now();
    // An edge that moved back, as with a recreated ring, cannot be reached by adding, so it forces
    // a whole count just as an expired one does.
    if (!counts.valid || before < counts.before || now - counts.at >= databaseMatchesLifetime) {
        counts.rows = database.countQueriesBefore(before);
        counts.valid = true;
        counts.at = now;
    } else if (before > counts.before) {
        // Moving from second 100 to 103 adds the rows of 100, 101 and 102. `at` stays unchanged,
        // so steady traffic does not put off the next whole count.
        counts.rows += database.countQueriesBetween(counts.before, before);
    }
    counts.before = before;
    // Rows of the oldest second beyond the ring's entries of that second have left the ring.
    const int64_t atOldest = database.countQueriesBetween(before, before + 1);
    // With 7 rows in the oldest second and 3 of its entries in the ring, 4 have left it. If the
    // ring holds more than the database, nothing is added.
    return counts.rows + std::max<int64_t>(0, atOldest - edge.entriesAtOldest);
}

QueryLogsViewModel::SearchResult QueryLogsViewModel::searchLog(const std::vector<shared::QueryLogItem>& ring,
                                                               const RingEdge& edge, shared::StatsDatabase* database,
                                                               int64_t databaseRows, const SearchRequest& search,
                                                               DatabaseMatches& cache) {
    SearchResult result;
    result.generation = search.generation;
    size_t matches = 0;
    // Matches are counted past the limit while only the first maxEntries are kept; the surplus is
    // what marks the result as capped.
    auto take = [&](const shared::QueryLogItem& item) {
        ++matches;
        if (result.items.size() < size_t{maxEntries}) result.items.push_back(item);
    };
    // The ring: every entry.
    for (const shared::QueryLogItem& item : ring) {
        if (search.mark.hides(item, Source::ring)) continue;
        ++result.searched;
        if (admits(search.filter, item) && domainContains(item, search.text)) take(item);
    }
    // The database: its rows older than the ring's entries (the newer ones are the ring's).
    if (database) {
        result.searched += databaseRows;
        // Once the ring alone exceeds the limit, database rows could not be shown any more. At
        // exactly the limit they are still read, since one further match decides whether the
        // result is capped.
        if (matches <= size_t{maxEntries}) {
            const std::string text = search.text.toLower().toStdString();
            const std::optional<shared::QueryStatus> only =
                search.filter == Filter::blocked ? std::optional(shared::QueryStatus::blocked) : std::nullopt;
            const std::optional<shared::QueryStatus> except =
                search.filter == Filter::allowed ? std::optional(shared::QueryStatus::blocked) : std::nullopt;
            const auto now = std::chrono::steady_clock::now();
            // A different text or filter makes the kept matches useless, and so does their age.
            // The text is compared in lower case, so a change of case alone reuses them.
            if (!cache.valid || cache.text != text || cache.filter != search.filter ||
                now - cache.at >= databaseMatchesLifetime) {
                cache.items = database->searchQueries(text, only, except, keptDatabaseMatches);
                cache.valid = true;
                cache.text = text;
                cache.filter = search.filter;
                cache.at = now;
                // Reset so that the loop below takes the maximum from the fresh rows alone; a
                // recreated file may have started its ids again.
                cache.maxId = 0;
            } else {
                std::vector<shared::QueryLogItem> added =
                    database->searchQueries(text, only, except, keptDatabaseMatches, cache.maxId);
                // New rows go in front to keep the order newest first, so the cut below drops the
                // oldest. The time of the whole read is not renewed, and the lifetime therefore
                // still runs out.
                added.insert(added.end(), std::make_move_iterator(cache.items.begin()),
                             std::make_move_iterator(cache.items.end()));
                if (added.size() > keptDatabaseMatches) added.resize(keptDatabaseMatches);
                cache.items = std::move(added);
            }
            for (const shared::QueryLogItem& item : cache.items) cache.maxId = std::max(cache.maxId, item.id);
            // The rows of the ring's oldest second that the ring still holds
            // are the newest of that second (rows come newest first).
            auto stillInRing = edge.atOldest;
            for (const shared::QueryLogItem& item : cache.items) {
                if (edge.oldest) {
                    const int64_t at = shared::unixSeconds(item.timestamp);
                    if (at > *edge.oldest) continue;
                    if (at == *edge.oldest) {
                        const auto held = stillInRing.find({item.domain, item.status});
                        if (held != stillInRing.end() && held->second > 0) {
                            --held->second;
                            continue;
                        }
                    }
                }
                // Tested after the countdown above: the ring's counts include hidden entries, so
                // hidden rows must use them up as well.
                if (search.mark.hides(item, Source::database)) continue;
                take(item);
            }
        }
    }
    result.capped = matches > result.items.size();
    return result;
}

void QueryLogsViewModel::startRead(bool countOnly) {
    readInFlight_ = true;
    readQueued_ = false;
    const uint64_t number = ++refreshNumber_;
    // Read here and handed over by value, so the worker does not touch the preferences.
    const QueryLogClearMark::Mark mark = clearMark_.load();
    std::optional<SearchRequest> search;
    if (!searchText_.isEmpty()) search = SearchRequest{searchText_, filter_, mark, searchGeneration_};
    // Without a scheduler there is no clock to space the counts by, and every read counts.
    const std::optional<Clock::TimePoint> now =
        deps_.scheduler ? std::optional(deps_.scheduler->clock().now()) : std::nullopt;
    // Paused, a read is rare (the page shown again, the user's resume) and counts.
    const bool count =
        countOnly || !isLive_ || !now || !lastCountAt_ || *now - *lastCountAt_ >= loggedCountInterval;
    if (count) {
        lastCountAt_ = now;
        pendingCount_.cancel();
        countQueued_ = false;
    } else if (isStreaming_ && !pendingCount_.isPending()) {
        // The count follows the entries within the interval, also when no
        // more arrive; paused meanwhile, without touching the list.
        std::weak_ptr<int> alive = alive_;
        // `now` and lastCountAt_ are both set here, or `count` would be true. With the last count
        // 3 s ago, the wait is the interval less 3 s.
        pendingCount_ = deps_.scheduler->schedule(
            std::chrono::duration_cast<Clock::Duration>(*lastCountAt_ + loggedCountInterval - *now), [this, alive] {
                if (!alive.lock() || !isStreaming_) return;
                // While paused a count-only read runs, which leaves the rows alone. If a read is
                // already in flight, the matching flag makes its completion start the next one.
                if (!readInFlight_) startRead(!isLive_);
                else if (isLive_) readQueued_ = true;
                else countQueued_ = true;
            });
    }
    BackgroundWork::run<Read>(
        deps_.executor, alive_,
        [ring = ring_, database = deps_.database, search = std::move(search), count, mark, cache = databaseMatches_,
         counts = databaseCount_] { return readLog(*ring, database.get(), search, count, mark, *cache, *counts); },
        [this, number, countOnly](Read read) {
            readInFlight_ = false;
            if (number > appliedNumber_) {
                appliedNumber_ = number;
                const int logged = static_cast<int>(std::min<int64_t>(read.logged, INT32_MAX));
                // A negative number means that this read did not count, and the shown count stays.
                if (read.logged >= 0 && logged != loggedCount_) {
                    loggedCount_ = logged;
                    emit loggedCountChanged();
                }
            }
            if (number == appliedNumber_ && !countOnly) {
                lastRingTotal_ = read.ringTotal;
                bool searched = false;
                // Matches for a text, filter or clear that has changed meanwhile are dropped; the
                // read's entries are still used.
                if (read.search && read.search->generation == searchGeneration_) {
                    searchItems_ = std::move(read.search->items);
                    searchedCount_ = static_cast<int>(std::min<int64_t>(read.search->searched, INT32_MAX));
                    searchCapped_ = read.search->capped;
                    searchApplied_ = read.search->generation;
                    searched = true;
                }
                // The mark is loaded again here instead of using the read's copy, so entries
                // cleared while the worker was busy stay hidden.
                const bool changed = applyEntries(clearMark_.visible(std::move(read.items), read.source), read.source);
                if (changed || searched) applyFilter();
                if (searched) emit searchResultChanged();
            }
            if (readQueued_) startRead();
            else if (countQueued_) startRead(true);
        });
}

bool QueryLogsViewModel::applyEntries(std::vector<shared::QueryLogItem> items, Source source) {
    const bool sameSource = source == source_;
    source_ = source;
    // Same source, length and newest id count as the same list, which spares the page a new filter
    // run and its signals.
    if (sameSource && items.size() == entries_.size() &&
        (items.empty() || items.front().id == entries_.front().id)) {
        return false;
    }
    entries_ = std::move(items);
    emit entriesChanged();
    return true;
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
    // Drops queued reads, so one still in flight finishes without starting another.
    readQueued_ = false;
    countQueued_ = false;
    stopObserving();
    ++tierObservationGeneration_;
    QObject::disconnect(tierConnection_);
}

void QueryLogsViewModel::togglePause() {
    isLive_ = !isLive_;
    emit isLiveChanged();
    // Entries that arrived during the pause were not fetched for the list, so resuming reads at
    // once.
    if (isLive_) refresh();
}

void QueryLogsViewModel::clearLogs() {
    int64_t ringId = -1;
    int64_t databaseId = -1;
    // Only the shown source's id is raised from the list; the other stays -1, which record()
    // treats as no change.
    int64_t& shown = source_ == Source::ring ? ringId : databaseId;
    for (const shared::QueryLogItem& item : entries_) shown = std::max(shown, item.id);
    // The ring may hold newer ids than the visible entries, so the total from the last applied
    // read counts too.
    if (source_ == Source::ring) ringId = std::max(ringId, lastRingTotal_);
    const shared::Date clearedAt = deps_.wallClock();
    clearMark_.record(ringId, databaseId, clearedAt);
    ++searchGeneration_;  // a search's result may hold what is now hidden
    searchItems_.clear();
    entries_.clear();
    emit entriesChanged();
    if (loggedCount_ != 0) {
        loggedCount_ = 0;
        emit loggedCountChanged();
    }
    lastCountAt_.reset();  // the next read counts again
    rows_->setItems({});
    emit filteredEntriesChanged();
    if (auto database = deps_.database) {
        // The database rows logged so far go as well (a search reaches them
        // while the ring is shown): its newest id joins the mark.
        BackgroundWork::run<int64_t>(
            deps_.executor, alive_,
            [database] {
                // Rows come newest first, so a limit of 1 yields the newest id. It is fetched
                // before clearQueryLog() and so does not depend on what that call leaves; -1
                // reports that there was no row.
                const std::vector<shared::QueryLogItem> newest = database->searchQueries({}, {}, {}, 1);
                database->clearQueryLog();
                return newest.empty() ? int64_t{-1} : newest.front().id;
            },
            [this, clearedAt](int64_t newestId) {
                if (newestId < 0) return;
                // Uses the time of the click, not of this answer, so rows logged in later seconds
                // stay visible even if their ids are covered.
                clearMark_.record(-1, newestId, clearedAt);
                // A search started since the click carried a mark without this id; the new
                // generation rejects its result and the refresh repeats it.
                ++searchGeneration_;
                if (!searchText_.isEmpty()) {
                    emit searchResultChanged();
                    refresh();
                }
            });
    }
    if (!searchText_.isEmpty()) {
        emit searchResultChanged();
        refresh();
    }
}

void QueryLogsViewModel::observeNotifications() {
    // A token of 0 means not observing, so a second call does not register twice.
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
        // The one-shot timer is armed again before the pause is checked, so it keeps going while
        // paused and still works after resuming.
        startFallbackTimer();
        if (isLive_) refresh();
    });
}

// Leaves the tier connection and isStreaming_ alone, because handleTierChange() also calls this
// and needs both to start observing again.
void QueryLogsViewModel::stopObserving() {
    if (token_ != 0 && deps_.notifications) deps_.notifications->remove(token_);
    token_ = 0;
    fallbackTimer_.cancel();
    fallbackTimer_ = {};
    pendingRefresh_.cancel();
    pendingRefresh_ = {};
    pendingCount_.cancel();
    pendingCount_ = {};
}

void QueryLogsViewModel::handleQueryLogsUpdated() {
    if (!isLive_ || !isStreaming_ || !deps_.scheduler) return;
    const Clock::TimePoint now = deps_.scheduler->clock().now();
    // The first notification counts as a full interval elapsed and refreshes at once. Later ones
    // within the interval share one trailing refresh: 200 ms after the last, it waits for the
    // interval less 200 ms.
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
        // A callback belonging to an earlier observation, ended by a stop or a restart, does
        // nothing.
        if (generation != tierObservationGeneration_) return;
        handleTierChange(activity->currentTier());
    });
}

void QueryLogsViewModel::handleTierChange(int tier) {
    if (!isStreaming_) return;
    if (tier != ActivityTier::activeUI) {
        // Moving between two inactive tiers stops nothing twice; the flag also tells the return to
        // the active tier that observing must be set up again.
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
        // Notifications were not observed in the meantime, so a read catches up with what was
        // logged.
        refresh();
    }
}

}  // namespace ferrow::app
