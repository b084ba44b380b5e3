#include "platform/SerialQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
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

// A worker in the background may be kept off the CPU for seconds while it
// holds the mutex (the idle class gives way to any other thread), and a
// thread that then waits for the mutex would wait as long. So the worker
// never changes its own class while it holds the mutex, and a thread that
// finds the mutex held by a worker in the background makes it an ordinary
// thread until its next task ends (lockFromOutside).
struct SerialQueue::State {
    std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    // Keyed by (due time, submission number) so equal due times keep their order.
    std::map<std::pair<Clock::time_point, uint64_t>, Task> tasks;
    // Urgent tasks, first come first run, before the tasks that are due.
    std::deque<Task> urgent;
    uint64_t nextNumber = 0;
    bool stopping = false;
    std::atomic<pid_t> workerId{0};
    // The due time of the task running, while one runs.
    std::optional<Clock::time_point> runningDue;
    // Written under the mutex; read without it by lockFromOutside.
    std::atomic<bool> background{false};
    bool catchingUp = false;
    bool hurried = false;  // never in the background again
    // The worker of a background queue made an ordinary thread: for urgent
    // tasks, or by a thread that found it holding the mutex.
    bool raised = false;
    std::atomic<bool> boosted{false};
    // Boosts done, counted after their makeOrdinary, and the count the worker
    // last went back to the background at: a boost that lands just after the
    // worker went back is undone after its next task.
    std::atomic<uint64_t> boosts{0};
    uint64_t boostsLowered = 0;
    // Tasks that ordinary threads wait for in sync() and that have not run
    // yet: the worker stays raised until they have.
    size_t waited = 0;

    std::unique_lock<std::mutex> lockFromOutside() {
        std::unique_lock lock(mutex, std::try_to_lock);
        if (lock.owns_lock()) return lock;
        if (background.load() && !boosted.exchange(true)) {
            ThreadPriority::makeOrdinary(workerId.load());
            ++boosts;
        }
        lock.lock();
        return lock;
    }

    // With the mutex held, while an urgent task waits.
    void raise() {
        if (!background || raised || workerId == 0) return;
        ThreadPriority::makeOrdinary(workerId);
        raised = true;
    }

    // The worker, after a task, with the mutex held by `lock`: once no urgent
    // task waits, back to the background, the mutex let go meanwhile.
    void lowerAfterTask(std::unique_lock<std::mutex>& lock) {
        const uint64_t boostsDone = boosts.load();
        if (!urgent.empty() || waited > 0 || (!raised && !boosted.load() && boostsDone == boostsLowered)) return;
        boostsLowered = boostsDone;
        raised = false;
        boosted = false;
        if (!background) return;
        const bool toCatchUp = catchingUp;
        lock.unlock();
        if (toCatchUp) {
            ThreadPriority::setCatchingUp(ThreadPriority::currentThreadId(), true);
        } else {
            ThreadPriority::makeCurrentThreadBackground();
        }
        lock.lock();
        // What changed meanwhile: hurry(), an urgent task, or keepUp's decision.
        if (!background) {
            ThreadPriority::makeOrdinary(workerId);
        } else if (!urgent.empty() || waited > 0) {
            raise();
        } else if (background && catchingUp != toCatchUp) {
            ThreadPriority::setCatchingUp(ThreadPriority::currentThreadId(), catchingUp);
        }
    }

    void run() {
        std::unique_lock lock(mutex);
        workerId = ThreadPriority::currentThreadId();
        while (!stopping) {
            Task task;
            if (!urgent.empty()) {
                task = std::move(urgent.front());
                urgent.pop_front();
                runningDue = Clock::now();
            } else {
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
                task = std::move(first->second);
                tasks.erase(first);
                runningDue = due;
            }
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
            lowerAfterTask(lock);
        }
    }
};

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
    state_->label = label_;
    worker_ = std::thread([state = state_] { state->run(); });
}

SerialQueue::~SerialQueue() {
    std::map<std::pair<Clock::time_point, uint64_t>, Task> dropped;
    std::deque<Task> droppedUrgent;
    {
        auto lock = state_->lockFromOutside();
        state_->stopping = true;
        dropped.swap(state_->tasks);
        droppedUrgent.swap(state_->urgent);
    }
    state_->wake.notify_all();
    dropped.clear();
    droppedUrgent.clear();
    if (isCurrent()) {
        worker_.detach();  // destroyed from one of its own tasks; the loop ends after it
    } else {
        worker_.join();
    }
}

void SerialQueue::runInBackground() {
    async([state = state_] {
        {
            std::lock_guard lock(state->mutex);
            if (state->hurried) return;
        }
        ThreadPriority::makeCurrentThreadBackground();
        std::lock_guard lock(state->mutex);
        if (state->hurried) {
            ThreadPriority::makeOrdinary(state->workerId);
            return;
        }
        state->background = true;
        if (!state->urgent.empty() || state->waited > 0) state->raise();
    });
}

SerialQueue::Clock::duration SerialQueue::lag() const {
    auto lock = state_->lockFromOutside();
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
    auto lock = state_->lockFromOutside();
    if (!state_->background || state_->workerId == 0 || state_->stopping) return false;
    const bool behind = state_->catchingUp ? waited > maxLag / 4 : waited > maxLag;
    if (behind != state_->catchingUp) {
        // While raised the worker keeps its priority; it takes this one after.
        if (!state_->raised && !state_->boosted) ThreadPriority::setCatchingUp(state_->workerId, behind);
        state_->catchingUp = behind;
    }
    return behind;
}

void SerialQueue::hurry() {
    auto lock = state_->lockFromOutside();
    state_->hurried = true;
    if (!state_->background || state_->workerId == 0) return;
    ThreadPriority::makeOrdinary(state_->workerId);
    state_->background = false;
    state_->catchingUp = false;
    state_->raised = false;
}

void SerialQueue::async(Task task) { enqueue(Clock::duration::zero(), std::move(task)); }

void SerialQueue::asyncAfter(Clock::duration delay, Task task) { enqueue(delay, std::move(task)); }

void SerialQueue::asyncUrgent(Task task) { enqueue(Clock::duration::zero(), std::move(task), Lane::urgent); }

bool SerialQueue::enqueue(Clock::duration delay, Task task, Lane lane) {
    {
        auto lock = state_->lockFromOutside();
        if (state_->stopping) return false;
        if (lane == Lane::urgent) {
            state_->urgent.push_back(std::move(task));
            state_->raise();
        } else {
            if (lane == Lane::waited) {
                ++state_->waited;
                state_->raise();
            }
            state_->tasks.emplace(std::make_pair(Clock::now() + delay, state_->nextNumber++), std::move(task));
        }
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
    // An ordinary thread that waits lends the worker its priority until
    // the task has run; a background one does not.
    const bool lend = !ThreadPriority::currentThreadIsBackground();
    bool queued = enqueue(
        Clock::duration::zero(),
        [&task, done, lend, state = state_] {
            if (lend) {
                std::lock_guard lock(state->mutex);
                --state->waited;
            }
            try {
                task();
                done->set_value();
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        },
        lend ? Lane::waited : Lane::regular);
    if (!queued) throw std::runtime_error("queue " + label_ + " is shutting down");
    finished.get();
}

}  // namespace ferrow::platform
