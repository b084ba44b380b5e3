#include "platform/SerialQueue.h"

#include <pthread.h>
#include <sched.h>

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

namespace {

// How a worker of a background queue runs a task, from lowest to highest.
enum class Level { background, catchingUp, ordinary };

bool setLevel(pid_t thread, Level level) {
    switch (level) {
        case Level::background: return ThreadPriority::makeBackground(thread);
        case Level::catchingUp: return ThreadPriority::setCatchingUp(thread, true);
        case Level::ordinary: return ThreadPriority::makeOrdinary(thread);
    }
    return false;
}

}  // namespace

// A worker of a background queue stays in its level (Level) from task to
// task; it changes it, at the start of a task, only when what it should run
// at changed. In the idle class it may be kept off the CPU for seconds
// whenever another thread wants its CPU, also while it holds the mutex for
// the moment it takes a task: a thread that then finds the mutex held makes
// it an ordinary thread for as long as the mutex stays held (lockFromOutside)
// and no longer, or, when it is in a task by then, until its next. Other
// threads raise a worker at once (work that waits for it), unless a task
// raised it higher for a stretch; lowering it is the worker's own, at its
// next task.
struct SerialQueue::State {
    std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    // Keyed by (due time, submission number) so equal due times keep their order.
    std::map<std::pair<Clock::time_point, uint64_t>, Task> tasks;
    // Urgent tasks, first come first run, before the tasks that are due.
    struct Urgent {
        Clock::time_point queued;
        Task task;
    };
    std::deque<Urgent> urgent;
    uint64_t nextNumber = 0;
    bool stopping = false;
    std::atomic<pid_t> workerId{0};
    // The due time of the task running, while one runs.
    std::optional<Clock::time_point> runningDue;
    // When the urgent task running was queued, while one runs.
    std::optional<Clock::time_point> runningUrgent;
    bool inTask = false;

    // Run in the background at some time: the worker manages its level.
    std::atomic<bool> managed{false};
    bool background = false;
    bool hurried = false;  // never in the background again
    bool catchingUp = false;
    // An urgent task waited past its bound: ordinary until none waits.
    bool raised = false;
    // Tasks that ordinary threads wait for in sync() and that have not run
    // yet: the worker is ordinary until they have; catching up until those
    // that catching-up threads wait for have.
    size_t waited = 0;
    size_t waitedCatchingUp = 0;
    // The worker's stretches raised by its tasks (RaisedToOrdinary).
    ThreadPriority::Holds holds;
    // Bumped, under the mutex, with every change of what wanted() says and
    // whenever another thread changed the worker's level.
    std::atomic<uint64_t> changes{0};

    Level wanted() const {
        if (!background || raised || waited > 0) return Level::ordinary;
        return catchingUp || waitedCatchingUp > 0 ? Level::catchingUp : Level::background;
    }

    // After a change, with the mutex held by `lock`: a raise reaches the
    // worker at once, and again for as long as later changes meanwhile want
    // another level. The mutex is let go meanwhile.
    void changed(std::unique_lock<std::mutex>& lock, Level before) {
        ++changes;
        Level now = wanted();
        while (managed && workerId != 0 && now > before && now > Level::background) {
            const uint64_t seen = changes.load();
            const pid_t worker = workerId;
            lock.unlock();
            // Not while a task raised it for a stretch (it is above `now`
            // then): the change reaches it at its next task.
            ThreadPriority::changeUnlessHeld(holds, [&] { return setLevel(worker, now); });
            lock.lock();
            if (changes.load() == seen) return;
            before = Level::background;  // whatever another change applied since
            now = wanted();
        }
    }

    std::unique_lock<std::mutex> lockFromOutside() {
        std::unique_lock lock(mutex, std::try_to_lock);
        if (lock.owns_lock()) return lock;
        // A thread in the idle class itself lends nothing.
        const pid_t worker = workerId.load();
        const bool boost = managed.load() && worker != 0 && worker != ThreadPriority::currentThreadId() &&
                           !ThreadPriority::currentThreadIsBackground();
        if (boost) ThreadPriority::makeOrdinary(worker);
        lock.lock();
        if (boost) {
            // The raise was for the mutex: a worker waiting for a task takes
            // its level again now; one in a task takes it at its next (a
            // lowering mid-task would undo what the task raised itself for).
            ++changes;
            if (!inTask) setLevel(worker, wanted());
        }
        return lock;
    }

    void run() {
        workerId = ThreadPriority::currentThreadId();
        ThreadPriority::setHoldsOfCurrentThread(&holds);
        ::pthread_setname_np(::pthread_self(), label.substr(0, 15).c_str());
        std::unique_lock lock(mutex);
        Level applied = Level::ordinary;
        uint64_t appliedAt = changes.load();
        while (!stopping) {
            Task task;
            if (!urgent.empty()) {
                task = std::move(urgent.front().task);
                runningUrgent = urgent.front().queued;
                urgent.pop_front();
                runningDue = Clock::now();
            } else {
                // The urgent work is done: back to the level of the rest.
                if (raised) {
                    raised = false;
                    ++changes;
                }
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
            inTask = true;
            // The task's level, when it is another one or others changed it.
            while (managed && (wanted() != applied || changes.load() != appliedAt)) {
                applied = wanted();
                appliedAt = changes.load();
                lock.unlock();
                setLevel(workerId, applied);
                // A thread that lowers itself keeps the CPU until the
                // scheduler next looks (a tick away), whoever waits for it
                // meanwhile: it gives the CPU to them at once.
                if (applied != Level::ordinary) ::sched_yield();
                lock.lock();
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
            inTask = false;
            runningDue.reset();
            runningUrgent.reset();
        }
        ThreadPriority::setHoldsOfCurrentThread(nullptr);
    }
};

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
    state_->label = label_;
    worker_ = std::thread([state = state_] { state->run(); });
}

SerialQueue::~SerialQueue() {
    std::map<std::pair<Clock::time_point, uint64_t>, Task> dropped;
    std::deque<State::Urgent> droppedUrgent;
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
    auto lock = state_->lockFromOutside();
    if (state_->hurried || state_->background) return;
    const Level before = state_->wanted();
    state_->managed = true;
    state_->background = true;
    state_->changed(lock, before);
}

SerialQueue::Clock::duration SerialQueue::lag() const {
    auto lock = state_->lockFromOutside();
    const auto now = Clock::now();
    std::optional<Clock::time_point> since = state_->runningDue;
    if (!state_->tasks.empty()) {
        const Clock::time_point firstDue = state_->tasks.begin()->first.first;
        if (firstDue <= now && (!since || firstDue < *since)) since = firstDue;
    }
    if (!state_->urgent.empty() && (!since || state_->urgent.front().queued < *since)) {
        since = state_->urgent.front().queued;
    }
    return since && *since < now ? now - *since : Clock::duration::zero();
}

bool SerialQueue::keepUp(Clock::duration maxLag) {
    const auto waited = lag();
    auto lock = state_->lockFromOutside();
    if (!state_->background || state_->stopping) return false;
    const bool behind = state_->catchingUp ? waited > maxLag / 4 : waited > maxLag;
    if (behind != state_->catchingUp) {
        const Level before = state_->wanted();
        state_->catchingUp = behind;
        state_->changed(lock, before);
    }
    return behind;
}

bool SerialQueue::hastenUrgent(Clock::duration bound) {
    auto lock = state_->lockFromOutside();
    std::optional<Clock::time_point> oldest = state_->runningUrgent;
    if (!state_->urgent.empty() && (!oldest || state_->urgent.front().queued < *oldest)) {
        oldest = state_->urgent.front().queued;
    }
    if (!oldest) return false;
    if (state_->background && !state_->raised && Clock::now() - *oldest > bound) {
        const Level before = state_->wanted();
        state_->raised = true;
        state_->changed(lock, before);
    }
    return true;
}

void SerialQueue::hurry() {
    auto lock = state_->lockFromOutside();
    const Level before = state_->wanted();
    state_->hurried = true;
    state_->background = false;
    state_->catchingUp = false;
    state_->raised = false;
    state_->changed(lock, before);
}

void SerialQueue::async(Task task) { enqueue(Clock::duration::zero(), std::move(task)); }

void SerialQueue::asyncAfter(Clock::duration delay, Task task) { enqueue(delay, std::move(task)); }

void SerialQueue::asyncUrgent(Task task) { enqueue(Clock::duration::zero(), std::move(task), Lane::urgent); }

bool SerialQueue::enqueue(Clock::duration delay, Task task, Lane lane) {
    {
        auto lock = state_->lockFromOutside();
        if (state_->stopping) return false;
        const auto now = Clock::now();
        if (lane == Lane::urgent) {
            state_->urgent.push_back({now, std::move(task)});
        } else {
            state_->tasks.emplace(std::make_pair(now + delay, state_->nextNumber++), std::move(task));
            if (lane == Lane::waited || lane == Lane::waitedCatchingUp) {
                const Level before = state_->wanted();
                ++(lane == Lane::waited ? state_->waited : state_->waitedCatchingUp);
                state_->changed(lock, before);
            }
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
    // A thread that waits lends the worker its level until the task has
    // run: an ordinary one makes it ordinary, one catching up makes it catch
    // up, one in the idle class lends nothing.
    const Lane lane = ThreadPriority::currentThreadIsBackground()  ? Lane::regular
                      : ThreadPriority::currentThreadIsCatchingUp() ? Lane::waitedCatchingUp
                                                                    : Lane::waited;
    bool queued = enqueue(
        Clock::duration::zero(),
        [&task, done, lane, state = state_] {
            if (lane != Lane::regular) {
                std::lock_guard lock(state->mutex);
                --(lane == Lane::waited ? state->waited : state->waitedCatchingUp);
                ++state->changes;
            }
            try {
                task();
                done->set_value();
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        },
        lane);
    if (!queued) throw std::runtime_error("queue " + label_ + " is shutting down");
    finished.get();
}

}  // namespace ferrow::platform
