#pragma once

// Runs a view model's reads on the thread pool and times, on the main
// thread, the hand-over of each result: two marks queued around it on the
// main thread's queue bracket the apply.

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <vector>

#include "app/core/foundation/BackgroundWork.h"

namespace ferrow::bench {

class ApplyTimer {
public:
    // `clock` is started and outlives the timer; `app` receives the marks.
    ApplyTimer(const QElapsedTimer& clock, QObject& app) : clock_(clock), app_(app) {}

    // The executor to give the view model.
    app::BackgroundWork::Executor executor() {
        return [this, pool = app::BackgroundWork::threadPool()](app::BackgroundWork::Job job) {
            pool([this, job = std::move(job)]() {
                auto deliver = job();
                return std::function<void()>([this, deliver] {
                    QMetaObject::invokeMethod(&app_, [this] { start_ = clock_.nsecsElapsed(); }, Qt::QueuedConnection);
                    deliver();
                    QMetaObject::invokeMethod(
                        &app_, [this] { times.push_back(static_cast<double>(clock_.nsecsElapsed() - start_) / 1e6); },
                        Qt::QueuedConnection);
                });
            });
        };
    }

    std::vector<double> times;  // ms, in order

private:
    const QElapsedTimer& clock_;
    QObject& app_;
    qint64 start_ = 0;
};

}  // namespace ferrow::bench
