#pragma once

#include <QObject>

#include "app/core/foundation/Scheduler.h"

namespace ferrow::app {

// The application's scheduler: single-shot QTimers on the thread that owns
// it (the main thread) and the steady clock.
class TimerScheduler : public QObject, public Scheduler, private Clock {
    Q_OBJECT
public:
    explicit TimerScheduler(QObject* parent = nullptr);

    const Clock& clock() const override { return *this; }
    ScheduledTask schedule(Clock::Duration delay, std::function<void()> work) override;

private:
    TimePoint now() const override;
};

}  // namespace ferrow::app
