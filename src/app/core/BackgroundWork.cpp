/*
 * Builds the executor that hands each job to the application-wide QThreadPool.
 */
#include "app/core/BackgroundWork.h"

#include <QThreadPool>

namespace ferrow::app {

BackgroundWork::Executor BackgroundWork::threadPool() {
    return [](std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); };
}

}  // namespace ferrow::app
