/*
 * Polls a reader on the global thread pool and keeps the last published result for the statistic
 * cards. tick() re-arms the timer after each read, and refresh() posts its snapshot back to the
 * main thread, where publish() stores and announces it. observing_ records the screen's wish and
 * running_ the live timer, so a tier change can pause the polling and later resume it.
 */
#include "app/core/insights/TodayStatsProvider.h"

#include <QCoreApplication>
#include <QLocale>
#include <QThreadPool>
#include <algorithm>
#include <chrono>

#include "app/core/foundation/Scheduler.h"
#include "app/core/shell/ActivityCoordinator.h"

namespace ferrow::app {

// Carries a worker's result to the main thread; the provider detaches
// itself when it goes, so a late result is dropped.
struct TodayStatsProvider::Mailbox {
    TodayStatsProvider* provider = nullptr;  // main thread only
};

TodayStatsProvider::TodayStatsProvider(Reader read, Scheduler& scheduler, ActivityCoordinator* activity, QObject* parent)
    : QObject(parent), read_(std::move(read)), scheduler_(scheduler),
      mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->provider = this;
    setActivityCoordinator(activity);
}

void TodayStatsProvider::setActivityCoordinator(ActivityCoordinator* activity) {
    // Drops only the links from the old coordinator to this provider. With a null coordinator
    // nothing is connected, and a new one's tier takes effect at its next change, not here.
    if (activity_) disconnect(activity_, nullptr, this, nullptr);
    activity_ = activity;
    if (activity_) connect(activity_, &ActivityCoordinator::currentTierChanged, this, &TodayStatsProvider::applyTier);
}

TodayStatsProvider::~TodayStatsProvider() {
    mailbox_->provider = nullptr;
    timer_.cancel();
}

void TodayStatsProvider::startMonitoring() {
    observing_ = true;
    if (running_) return;
    running_ = true;
    // The first read goes out at once, so the figures need not wait 5 s for the first tick.
    refresh();
    timer_ = scheduler_.schedule(std::chrono::milliseconds(refreshIntervalMs), [this] { tick(); });
}

void TodayStatsProvider::stopMonitoring() {
    observing_ = false;
    running_ = false;
    timer_.cancel();
}

void TodayStatsProvider::tick() {
    if (!running_) return;
    refresh();
    timer_ = scheduler_.schedule(std::chrono::milliseconds(refreshIntervalMs), [this] { tick(); });
}

void TodayStatsProvider::applyTier() {
    if (!observing_ || !activity_) return;
    if (activity_->currentTier() == ActivityTier::activeUI) {
        startMonitoring();
    } else {
        // observing_ stays true here, unlike in stopMonitoring(), so a return to activeUI starts
        // the timer again.
        running_ = false;
        timer_.cancel();
    }
}

void TodayStatsProvider::refresh() {
    // The job holds copies of the mailbox and the reader, not `this`, because it can outlive the
    // provider.
    std::shared_ptr<Mailbox> mailbox = mailbox_;
    Reader read = read_;
    QThreadPool::globalInstance()->start([mailbox, read] {
        const shared::QueryStatsSnapshot snapshot = read();
        // With the application object as context the queued call runs on the main thread, where
        // reading provider cannot race the destructor.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [mailbox, snapshot] {
                if (mailbox->provider) mailbox->provider->publish(snapshot);
            },
            Qt::QueuedConnection);
    });
}

void TodayStatsProvider::publish(const shared::QueryStatsSnapshot& s) {
    // A change in one of the four counters is enough to signal, even in failedQueries, which has
    // no property here.
    if (s.totalQueries == today_.totalQueries && s.blockedQueries == today_.blockedQueries &&
        s.allowedQueries == today_.allowedQueries && s.failedQueries == today_.failedQueries) {
        return;
    }
    today_ = s;
    emit todayStatsChanged();
}

QString TodayStatsProvider::blockedText() const { return QLocale().toString(static_cast<qlonglong>(today_.blockedQueries)); }
QString TodayStatsProvider::totalText() const { return QLocale().toString(static_cast<qlonglong>(today_.totalQueries)); }

double TodayStatsProvider::fraction(int64_t blocked, int64_t total) {
    // Keeps the division away from zero. 5 blocked of 20 gives 0.25, and 3 of 2 would be held to
    // 1.
    if (total < 1) return 0;
    return std::clamp(static_cast<double>(blocked) / static_cast<double>(total), 0.0, 1.0);
}

double TodayStatsProvider::blockedFraction() const { return fraction(today_.blockedQueries, today_.totalQueries); }

}  // namespace ferrow::app
