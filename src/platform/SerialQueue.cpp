#include "platform/SerialQueue.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <syslog.h>
#include <utility>

namespace ferrow::platform {

struct SerialQueue::State {
    std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    // Keyed by (due time, submission number) so equal due times keep their order.
    std::map<std::pair<Clock::time_point, uint64_t>, Task> tasks;
    uint64_t nextNumber = 0;
    bool stopping = false;

    void run() {
        std::unique_lock lock(mutex);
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
