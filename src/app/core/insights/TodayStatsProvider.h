#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "app/core/foundation/ScheduledTask.h"
#include "app/core/shell/ActivityCoordinator.h"
#include "shared/QueryStatsSnapshot.h"

namespace ferrow::app {

class Scheduler;

// Today's query totals for the home screen: read every 5 s on the
// scheduler while monitoring and the interface is in active use, each read
// on a worker thread, published only when a counter changed. Also the
// texts and fill of the two statistic cards. Main thread only.
class TodayStatsProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 totalQueries READ totalQueries NOTIFY todayStatsChanged)
    Q_PROPERTY(qint64 blockedQueries READ blockedQueries NOTIFY todayStatsChanged)
    // Counts for the current locale, with grouping.
    Q_PROPERTY(QString blockedText READ blockedText NOTIFY todayStatsChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY todayStatsChanged)
    // Blocked share of all queries in 0...1 (0 without queries).
    Q_PROPERTY(double blockedFraction READ blockedFraction NOTIFY todayStatsChanged)
public:
    using Reader = std::function<shared::QueryStatsSnapshot()>;
    static constexpr int refreshIntervalMs = 5000;

    // `read` runs on a worker thread and must be safe there.
    TodayStatsProvider(Reader read, Scheduler& scheduler, ActivityCoordinator* activity = nullptr,
                       QObject* parent = nullptr);
    ~TodayStatsProvider() override;

    // Follows this coordinator's tier from now on (the application makes it later than the provider).
    void setActivityCoordinator(ActivityCoordinator* activity);
    Q_INVOKABLE void startMonitoring();
    Q_INVOKABLE void stopMonitoring();
    bool isRunning() const { return running_; }
    // One read now.
    void refresh();

    const shared::QueryStatsSnapshot& todayStats() const { return today_; }
    qint64 totalQueries() const { return today_.totalQueries; }
    qint64 blockedQueries() const { return today_.blockedQueries; }
    QString blockedText() const;
    QString totalText() const;
    double blockedFraction() const;
    static double fraction(int64_t blocked, int64_t total);

signals:
    void todayStatsChanged();

private:
    struct Mailbox;
    void tick();
    void applyTier();
    void publish(const shared::QueryStatsSnapshot& snapshot);

    Reader read_;
    Scheduler& scheduler_;
    QPointer<ActivityCoordinator> activity_;
    shared::QueryStatsSnapshot today_;
    bool running_ = false;   // the timer runs
    bool observing_ = false;  // the screen wants figures
    ScheduledTask timer_;
    std::shared_ptr<Mailbox> mailbox_;
};

}  // namespace ferrow::app
