/*
 * Queues a job on Qt's global pool, where `job()()` does the work and then calls the hand-over it
 * returned.
 */
#include "app/core/foundation/BackgroundWork.h"

#include <QThreadPool>

namespace ferrow::app {

BackgroundWork::Executor BackgroundWork::threadPool() {
    return [](Job job) { QThreadPool::globalInstance()->start([job = std::move(job)] { job()(); }); };
}

}  // namespace ferrow::app
