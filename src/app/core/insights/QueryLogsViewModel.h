#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/foundation/BackgroundWork.h"
#include "app/core/foundation/Clock.h"
#include "app/core/foundation/ScheduledTask.h"
#include "app/core/insights/QueryLogClearMark.h"
#include "app/core/notifications/AppNotificationCenter.h"
#include "platform/Logger.h"
#include "shared/QueryLogItem.h"

namespace ferrow::shared {
class StatsDatabase;
}

namespace ferrow::app {

class ActivityCoordinator;
class Preferences;
class QueryLogListModel;
class QueryLogRingSource;
class Scheduler;

// The live query log: the newest 200 entries of the ring the DNS proxy
// writes (query-logs.mmap), or of stats.db's query_log while no valid ring
// is mapped, and the subset that passes the status filter and the search
// text. A search covers the whole log kept: every entry of the ring and the
// rows of stats.db's query log older than the ring's entries (the newest
// 200 matches are shown, with the number of queries searched); until
// its result is in, the newest 200 entries are filtered. Both sources are
// read on a worker, one read at a time (a request during a read runs once
// after it); results are applied on the main thread when newer than the
// last applied. Follows queryLogsUpdated at most once per 0.2 s (a
// trailing refresh catches the rest), with a 30 s fall-back timer, while
// streaming, live and in the activeUI tier. Main thread.
class QueryLogsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY entriesChanged)
    Q_PROPERTY(int filteredCount READ filteredCount NOTIFY filteredEntriesChanged)
    // The queries the log keeps: the ring's entries and the older rows of
    // stats.db (-1 before the first read).
    Q_PROPERTY(int loggedCount READ loggedCount NOTIFY loggedCountChanged)
    Q_PROPERTY(bool isLive READ isLive NOTIFY isLiveChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString filterStatus READ filterStatus WRITE setFilterStatus NOTIFY filterStatusChanged)
    Q_PROPERTY(QString emptyState READ emptyState NOTIFY filteredEntriesChanged)
    // While searching: the whole-log search for the current text and filter has not come in yet.
    Q_PROPERTY(bool searchPending READ searchPending NOTIFY searchResultChanged)
    // While searching: the logged queries the shown result searched (-1 before the first result).
    Q_PROPERTY(int searchedCount READ searchedCount NOTIFY searchResultChanged)
    // While searching: more entries matched than are shown (the newest 200).
    Q_PROPERTY(bool searchCapped READ searchCapped NOTIFY searchResultChanged)
public:
    enum class Filter { all, blocked, allowed };

    static constexpr int maxEntries = 200;
    static constexpr Clock::Duration debounceInterval{200};
    static constexpr Clock::Duration fallbackInterval{30000};
    // The whole log's count (every entry of the ring, the older rows of
    // stats.db) is taken at most this often, and by every search read; the
    // reads in between, several a second under load, take the newest entries.
    static constexpr Clock::Duration loggedCountInterval{1000};

    struct Dependencies {
        std::filesystem::path supportDir;  // holds query-logs.mmap
        std::shared_ptr<shared::StatsDatabase> database;
        AppNotificationCenter* notifications = nullptr;
        Scheduler* scheduler = nullptr;
        ActivityCoordinator* activity = nullptr;  // optional
        Preferences* preferences = nullptr;       // keeps the clear mark
        platform::Logger logger{"quenmark.Tolvane2", "QueryLogsViewModel"};
        BackgroundWork::Executor executor = BackgroundWork::threadPool();
        std::function<std::chrono::system_clock::time_point()> wallClock = std::chrono::system_clock::now;
        QLocale locale;
    };

    // Reads the newest entries once.
    QueryLogsViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~QueryLogsViewModel() override;

    const std::vector<shared::QueryLogItem>& entries() const { return entries_; }
    const std::vector<shared::QueryLogItem>& filteredEntries() const;
    QObject* rows() const;
    int entryCount() const { return static_cast<int>(entries_.size()); }
    int filteredCount() const;
    int loggedCount() const { return loggedCount_; }
    bool isLive() const { return isLive_; }
    bool isStreaming() const { return isStreaming_; }
    bool wasPausedByTier() const { return wasPausedByTier_; }
    QString searchText() const { return searchText_; }
    QString filterStatus() const;
    Filter filter() const { return filter_; }
    bool hasFallbackTimer() const { return fallbackTimer_.isPending(); }
    bool isObservingNotifications() const { return token_ != 0; }
    // A read is on the worker.
    bool isReading() const { return readInFlight_; }
    // Refreshes asked for so far (any cause; the read that brings the
    // count up to date after the interval is none).
    uint64_t refreshCount() const { return refreshCount_; }

    // Why the list is empty: "" while it shows rows, "noEntries" when the
    // log holds none, "noMatch" when the search or the filter admits none
    // (while `searchPending`, among the newest entries).
    QString emptyState() const;
    bool searchPending() const { return !searchText_.isEmpty() && searchApplied_ != searchGeneration_; }
    int searchedCount() const { return searchText_.isEmpty() ? -1 : searchedCount_; }
    bool searchCapped() const { return !searchText_.isEmpty() && searchCapped_; }

    void setSearchText(const QString& text);
    // The search text emptied and the filter back on all.
    Q_INVOKABLE void clearSearch();
    // "all", "blocked" or "allowed"; other texts are ignored.
    void setFilterStatus(const QString& raw);
    void setFilter(Filter filter);

    Q_INVOKABLE void startStreaming();
    Q_INVOKABLE void stopStreaming();
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void clearLogs();
    Q_INVOKABLE void refresh();
    void startFallbackTimer();
    void handleQueryLogsUpdated();
    void handleTierChange(int tier);

    static bool admits(Filter filter, const shared::QueryLogItem& item);
    static std::vector<shared::QueryLogItem> filtered(const std::vector<shared::QueryLogItem>& entries, Filter filter,
                                                      const QString& searchText);

signals:
    void entriesChanged();
    void filteredEntriesChanged();
    void loggedCountChanged();
    void isLiveChanged();
    void searchTextChanged();
    void filterStatusChanged();
    void searchResultChanged();

private:
    using Source = QueryLogClearMark::Source;

    // What a search read looks for, taken on the main thread.
    struct SearchRequest {
        QString text;
        Filter filter = Filter::all;
        QueryLogClearMark::Mark mark;
        uint64_t generation = 0;
    };
    struct SearchResult {
        std::vector<shared::QueryLogItem> items;  // newest first, at most maxEntries
        int64_t searched = 0;
        bool capped = false;
        uint64_t generation = 0;
    };
    // The database's matches for one text and filter, kept between the
    // reads of a search (used by one read at a time).
    struct DatabaseMatches;
    // The database's row count before a time, kept between reads and
    // brought up to date by the rows of the seconds since.
    struct DatabaseCount;
    // The second of the ring's oldest entry and the entries of that second:
    // the database's rows of that second beyond them have left the ring.
    struct RingEdge;
    struct Read {
        Source source = Source::ring;
        std::vector<shared::QueryLogItem> items;
        int64_t ringTotal = -1;
        int64_t logged = -1;
        std::optional<SearchResult> search;
    };
    // The newest entries; with `count` (always for a search) also the
    // whole log's count, which needs every entry of the ring.
    static Read readLog(QueryLogRingSource& ring, shared::StatsDatabase* database,
                        const std::optional<SearchRequest>& search, bool count, const QueryLogClearMark::Mark& mark,
                        DatabaseMatches& cache, DatabaseCount& counts);
    // The database's rows older than the ring's entries (all, without a
    // ring) that the clear mark does not hide.
    static int64_t databaseRowsBeforeRing(shared::StatsDatabase& database, const RingEdge& edge,
                                          const QueryLogClearMark::Mark& mark, DatabaseCount& counts);
    // The same, hidden or not.
    static int64_t allDatabaseRowsBeforeRing(shared::StatsDatabase& database, const RingEdge& edge,
                                             DatabaseCount& counts);
    static SearchResult searchLog(const std::vector<shared::QueryLogItem>& ring, const RingEdge& edge,
                                  shared::StatsDatabase* database, int64_t databaseRows, const SearchRequest& search,
                                  DatabaseMatches& cache);
    // `countOnly`: the whole log's count alone, the list left as it is.
    void startRead(bool countOnly = false);
    void applySearch(SearchResult result);
    // Whether the entries changed.
    bool applyEntries(std::vector<shared::QueryLogItem> items, Source source);
    void applyFilter();
    void observeNotifications();
    void stopObserving();
    void observeActivityTier();

    Dependencies deps_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::shared_ptr<QueryLogRingSource> ring_;
    QueryLogClearMark clearMark_;
    std::unique_ptr<QueryLogListModel> rows_;
    std::shared_ptr<DatabaseMatches> databaseMatches_;
    std::shared_ptr<DatabaseCount> databaseCount_;

    std::vector<shared::QueryLogItem> entries_;
    Source source_ = Source::ring;
    bool isLive_ = true;
    QString searchText_;
    Filter filter_ = Filter::all;
    std::optional<Clock::TimePoint> lastRefreshTime_;
    ScheduledTask pendingRefresh_;
    ScheduledTask fallbackTimer_;
    AppNotificationCenter::Token token_ = 0;
    bool isStreaming_ = false;
    bool wasPausedByTier_ = false;
    uint64_t tierObservationGeneration_ = 0;
    QMetaObject::Connection tierConnection_;
    uint64_t refreshCount_ = 0;
    uint64_t refreshNumber_ = 0;
    uint64_t appliedNumber_ = 0;
    bool readInFlight_ = false;
    bool readQueued_ = false;
    int64_t lastRingTotal_ = -1;
    int loggedCount_ = -1;
    // When the last read that counted the whole log started.
    std::optional<Clock::TimePoint> lastCountAt_;
    // The read that counts once the interval has passed, after reads that did not.
    ScheduledTask pendingCount_;
    // Paused, that read waits for the one in flight.
    bool countQueued_ = false;
    // Raised by each change of the search text or the filter.
    uint64_t searchGeneration_ = 1;
    uint64_t searchApplied_ = 0;
    std::vector<shared::QueryLogItem> searchItems_;
    int searchedCount_ = -1;
    bool searchCapped_ = false;
};

}  // namespace ferrow::app
