#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace ferrow::platform {

// A worker thread that runs tasks one at a time, taking them in turn from the
// queues of their keys: a key with a thousand tasks waiting holds up another
// key's task by at most one of its own. Within a key, tasks run in the order
// they were posted. A task may also run a part at a time (postInParts): each
// part is one turn of its key, the next part coming before the key's later
// tasks, so a long task holds up another key's by one part. stop() (or
// destruction) waits for the running task and drops the pending ones.
class RoundRobinQueue {
public:
    using Task = std::function<void()>;
    // One part of a task; true once the task is done. The task is kept
    // between its parts (moved, never copied), and what it holds with it.
    using Part = std::function<bool()>;
    using Key = uint64_t;

    explicit RoundRobinQueue(std::string label);
    ~RoundRobinQueue();
    RoundRobinQueue(const RoundRobinQueue&) = delete;
    RoundRobinQueue& operator=(const RoundRobinQueue&) = delete;

    // False once stopped (the task is dropped).
    bool post(Key key, Task task);
    bool postInParts(Key key, Part part);
    void stop();
    size_t pending() const;

private:
    void run();

    std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, std::deque<Part>> queues_;
    Key last_ = 0;  // the key served last; the next turn goes to the one after it
    bool servedAny_ = false;
    size_t pending_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace ferrow::platform
