#pragma once

#include <deque>
#include <functional>
#include <utility>

#include "app/core/foundation/BackgroundWork.h"

namespace ferrow::test {

// Runs background jobs on the test's thread when the test says so: run()
// does a job's work and hands its result over at once; a job can also be
// split to hand an older result over after a newer one.
struct HeldExecutor {
    std::deque<app::BackgroundWork::Job> jobs;

    app::BackgroundWork::Executor executor() {
        return [this](app::BackgroundWork::Job job) { jobs.push_back(std::move(job)); };
    }
    size_t size() const { return jobs.size(); }
    app::BackgroundWork::Job take() {
        app::BackgroundWork::Job job = std::move(jobs.front());
        jobs.pop_front();
        return job;
    }
    // Work and hand-over of the oldest job.
    void runOne() { take()()(); }
    void runAll() {
        while (!jobs.empty()) runOne();
    }
};

}  // namespace ferrow::test
