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
    // Does the work and returns what hands its result to the main thread.
    using Job = std::function<std::function<void()>()>;
    // Runs a job somewhere: the default on Qt's global thread pool (work and
    // hand-over together). Tests run jobs themselves, to hold a result back.
    using Executor = std::function<void(Job)>;

    static Executor threadPool();

    template <typename R>
    static void run(const Executor& executor, std::weak_ptr<void> alive, std::function<R()> work,
                    std::function<void(R)> apply) {
        executor([work = std::move(work), apply = std::move(apply), alive = std::move(alive)]() {
            auto result = std::make_shared<R>(work());
            return std::function<void()>([result, apply, alive] {
                QCoreApplication* app = QCoreApplication::instance();
                if (!app) return;
                QMetaObject::invokeMethod(
                    app,
                    [result, apply, alive] {
                        if (alive.lock()) apply(std::move(*result));
                    },
                    Qt::QueuedConnection);
            });
        });
    }
};

}  // namespace ferrow::app
