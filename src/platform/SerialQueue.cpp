#include "platform/SerialQueue.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <syslog.h>
#include <utility>

#include "platform/ThreadPriority.h"

namespace ferrow::platform {

struct SerialQueue::State {
    std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    // Keyed by (due time, submission number) so equal due times keep their order.
    std::map<std::pair<Clock::time_point, uint64_t>, Task> tasks;
    uint64_t nextNumber = 0;
    bool stopping = false;
    pid_t workerId = 0;
    // The due time of the task running, while one runs.
    std::optional<Clock::time_point> runningDue;
    bool background = false;
    bool catchingUp = false;
    bool hurried = false;  // never in the background again

    void run() {
        std::unique_lock lock(mutex);
        workerId = ThreadPriority::currentThreadId();
        while (!stopping) {
            if (tasks.empty()) {
                wake.wait(lock);
                continue;
            }
            auto first = tasks.begin();
            // A copy: the destructor may free the node while this waits.
            const Clock::time_point due = first->first.first;
            if (due > Clock::now()) {
                wake.wait_until(lock, due);
                continue;
            }
            Task task = std::move(first->second);
            tasks.erase(first);
            runningDue = due;
            lock.unlock();
            try {
                task();
            } catch (const std::exception& error) {
                syslog(LOG_ERR, "[%s] task failed: %s", label.c_str(), error.what());
            } catch (...) {
                syslog(LOG_ERR, "[%s] task failed with an unknown exception", label.c_str());
            }
            task = nullptr;  // release captures outside the lock
            lock.lock();
            runningDue.reset();
        }
    }
};

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
    state_->label = label_;
    worker_ = std::thread([state = state_] { state->run(); });
}

SerialQueue::~SerialQueue() {
    std::map<std::pair<Clock::time_point, uint64_t>, Task> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->tasks);
    }
    state_->wake.notify_all();
    dropped.clear();
    if (isCurrent()) {
        worker_.detach();  // destroyed from one of its own tasks; the loop ends after it
    } else {
        worker_.join();
    }
}

void SerialQueue::runInBackground() {
    async([state = state_] {
        std::lock_guard lock(state->mutex);
        if (state->hurried) return;
        ThreadPriority::makeCurrentThreadBackground();
        state->background = true;
    });
}

SerialQueue::Clock::duration SerialQueue::lag() const {
    std::lock_guard lock(state_->mutex);
    const auto now = Clock::now();
    std::optional<Clock::time_point> since = state_->runningDue;
    if (!state_->tasks.empty()) {
        const Clock::time_point firstDue = state_->tasks.begin()->first.first;
        if (firstDue <= now && (!since || firstDue < *since)) since = firstDue;
    }
    return since && *since < now ? now - *since : Clock::duration::zero();
}

bool SerialQueue::keepUp(Clock::duration maxLag) {
    const auto waited = lag();
    std::lock_guard lock(state_->mutex);
    if (!state_->background || state_->workerId == 0 || state_->stopping) return false;
    const bool behind = state_->catchingUp ? waited > maxLag / 4 : waited > maxLag;
    if (behind != state_->catchingUp) {
        ThreadPriority::setCatchingUp(state_->workerId, behind);
        state_->catchingUp = behind;
    }
    return behind;
}

void SerialQueue::hurry() {
    std::lock_guard lock(state_->mutex);
    state_->hurried = true;
    if (!state_->background || state_->workerId == 0) return;
    ThreadPriority::makeOrdinary(state_->workerId);
    state_->background = false;
    state_->catchingUp = false;
}

void SerialQueue::async(Task task) { enqueue(Clock::duration::zero(), std::move(task)); }

void SerialQueue::asyncAfter(Clock::duration delay, Task task) { enqueue(delay, std::move(task)); }

bool SerialQueue::enqueue(Clock::duration delay, Task task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return false;
        state_->tasks.emplace(std::make_pair(Clock::now() + delay, state_->nextNumber++), std::move(task));
    }
    state_->wake.notify_one();
    return true;
}

void SerialQueue::sync(const Task& task) {
    if (isCurrent()) {
        task();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    bool queued = enqueue(Clock::duration::zero(), [&task, done] {
        try {
            task();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    if (!queued) throw std::runtime_error("queue " + label_ + " is shutting down");
    finished.get();
}

}  // namespace ferrow::platform
