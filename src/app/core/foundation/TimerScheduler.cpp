/*
 * Gives each piece of work its own QTimer, with the work in a state shared by the timer's
 * connection and the returned handle.
 */
#include "app/core/foundation/TimerScheduler.h"

#include <QPointer>
#include <QTimer>

namespace ferrow::app {

TimerScheduler::TimerScheduler(QObject* parent) : QObject(parent) {}

Clock::TimePoint TimerScheduler::now() const { return std::chrono::steady_clock::now(); }

ScheduledTask TimerScheduler::schedule(Clock::Duration delay, std::function<void()> work) {
    auto state = std::make_shared<ScheduledTask::State>();
    state->work = std::move(work);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QPointer<QTimer> guard(timer);
    // The guard turns null once the timer is gone, so cancelling after the work has run is
    // harmless.
    state->onCancel = [guard] {
        if (guard) guard->deleteLater();
    };
    // The timer keeps the work alive; the caller may drop its handle.
    connect(timer, &QTimer::timeout, this, [state, timer] {
        timer->deleteLater();
        ScheduledTask::run(state);
    });
    // A negative delay counts as zero, so overdue work still waits for the event loop.
    timer->start(static_cast<int>(std::max<Clock::Duration::rep>(0, delay.count())));
    return ScheduledTask(state);
}

}  // namespace ferrow::app
