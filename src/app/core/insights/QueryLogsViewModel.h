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
// is mapped, and the subset that passes the status filter
// and the search text. Both sources are read on a worker, one read at a
// time (a request during a read runs once after it); results are applied on
// the main thread when newer than the last applied. Follows queryLogsUpdated at most once per 0.2 s (a
// trailing refresh catches the rest), with a 30 s fall-back timer, while
// streaming, live and in the activeUI tier. Main thread.
class QueryLogsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY entriesChanged)
    Q_PROPERTY(int filteredCount READ filteredCount NOTIFY filteredEntriesChanged)
    Q_PROPERTY(bool isLive READ isLive NOTIFY isLiveChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString filterStatus READ filterStatus WRITE setFilterStatus NOTIFY filterStatusChanged)
    Q_PROPERTY(QString emptyState READ emptyState NOTIFY filteredEntriesChanged)
public:
    enum class Filter { all, blocked, allowed };

    static constexpr int maxEntries = 200;
    static constexpr Clock::Duration debounceInterval{200};
    static constexpr Clock::Duration fallbackInterval{30000};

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
    // Refreshes asked for so far (any cause).
    uint64_t refreshCount() const { return refreshCount_; }

    // Why the list is empty: "" while it shows rows, "noEntries" when the
    // log holds none, "noMatch" when the search or the filter admits none.
    QString emptyState() const;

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
    void isLiveChanged();
    void searchTextChanged();
    void filterStatusChanged();

private:
    using Source = QueryLogClearMark::Source;

    struct Read {
        Source source = Source::ring;
        std::vector<shared::QueryLogItem> items;
        int64_t ringTotal = -1;
    };
    void startRead();
    void applyEntries(std::vector<shared::QueryLogItem> items, Source source);
    void applyFilter();
    void observeNotifications();
    void stopObserving();
    void observeActivityTier();

    Dependencies deps_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::shared_ptr<QueryLogRingSource> ring_;
    QueryLogClearMark clearMark_;
    std::unique_ptr<QueryLogListModel> rows_;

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
};

}  // namespace ferrow::app
