#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace ferrow::platform {

// A labelled serial dispatch queue: one worker thread (named after the label)
// runs the tasks one at a time, in submission order (delayed tasks in order of
// their due time). Destroying the queue waits for the running task and drops
// the pending ones.
class SerialQueue {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(Task task);
    void asyncAfter(Clock::duration delay, Task task);
    // Runs before the other tasks that are due, in the order such tasks came.
    // A queue run in the background runs it in the background too, unless
    // it has waited too long (hastenUrgent).
    void asyncUrgent(Task task);
    // Runs the task on the queue and waits for it; on the queue itself it runs
    // inline. Throws std::runtime_error when the queue is shutting down. A
    // queue run in the background runs as an ordinary thread until the task
    // has run; for a caller that catches up (ThreadPriority::setCatchingUp)
    // it catches up meanwhile, and a caller in the background lends nothing.
    void sync(const Task& task);
    bool isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }

    // From its next task on, the worker runs as a background thread
    // (ThreadPriority::makeBackground). A thread that finds the queue's lock
    // held while such a worker may hold it (the idle class may keep it off
    // the CPU for seconds) makes it an ordinary thread until the lock is
    // free again, so that nobody waits on the idle class for long.
    void runInBackground();
    // How long the work now on the queue has waited: since the due time of
    // the task running or of the oldest task due (an urgent one: since it
    // was queued), whichever is older; zero when the worker is idle.
    Clock::duration lag() const;
    // For a queue run in the background, from any thread: once the lag
    // passes maxLag the worker catches up (ThreadPriority::setCatchingUp)
    // until the lag is down to a quarter of it. Returns whether it is
    // catching up.
    bool keepUp(Clock::duration maxLag);
    // From any thread: when an urgent task (the one running or one queued)
    // has waited longer than `bound`, a queue run in the background runs as
    // an ordinary thread (ThreadPriority::makeOrdinary) from now until no
    // urgent task waits, the task it runs now included. Returns whether an
    // urgent task waits or runs.
    bool hastenUrgent(Clock::duration bound);
    // From any thread: a queue run in the background (or about to be) leaves
    // it for good, its worker an ordinary thread again
    // (ThreadPriority::makeOrdinary), for work that someone now waits for.
    void hurry();

private:
    struct State;
    // urgent: asyncUrgent; waited: a task an ordinary thread waits for in
    // sync(); waitedCatchingUp: one a thread catching up waits for.
    enum class Lane { regular, urgent, waited, waitedCatchingUp };
    bool enqueue(Clock::duration delay, Task task, Lane lane = Lane::regular);

    std::string label_;
    std::shared_ptr<State> state_;
    std::thread worker_;
};

}  // namespace ferrow::platform
