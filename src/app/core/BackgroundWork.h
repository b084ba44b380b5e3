#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <functional>
#include <memory>
#include <utility>

namespace ferrow::app {

// Blocking work (SQLite, file reads) off the main thread, its result handed
// back to the main thread. The result is applied only while the owner's
// `alive` token still exists, so a page that went away drops it.
class BackgroundWork {
public:
    // Runs a job somewhere; the default runs it on Qt's global thread pool.
    // Tests give their own to hold jobs back or reorder them.
    using Executor = std::function<void(std::function<void()>)>;

    static Executor threadPool();

    template <typename R>
    static void run(const Executor& executor, std::weak_ptr<void> alive, std::function<R()> work,
                    std::function<void(R)> apply) {
        executor([work = std::move(work), apply = std::move(apply), alive = std::move(alive)]() mutable {
            R result = work();
            QCoreApplication* app = QCoreApplication::instance();
            if (!app) return;
            QMetaObject::invokeMethod(
                app,
                [result = std::move(result), apply = std::move(apply), alive = std::move(alive)]() mutable {
                    if (alive.lock()) apply(std::move(result));
                },
                Qt::QueuedConnection);
        });
    }
};

}  // namespace ferrow::app
