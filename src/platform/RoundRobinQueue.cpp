#include "platform/RoundRobinQueue.h"

#include <pthread.h>

#include <utility>

namespace ferrow::platform {

RoundRobinQueue::RoundRobinQueue(std::string label) : label_(std::move(label)) {
    worker_ = std::thread([this] { run(); });
    // Thread names are at most 15 characters.
    ::pthread_setname_np(worker_.native_handle(), label_.substr(0, 15).c_str());
}

RoundRobinQueue::~RoundRobinQueue() { stop(); }

bool RoundRobinQueue::post(Key key, Task task) {
    return postInParts(key, [task = std::move(task)] {
        task();
        return true;
    });
}

bool RoundRobinQueue::postInParts(Key key, Part part) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        queues_[key].push_back(std::move(part));
        ++pending_;
    }
    wake_.notify_one();
    return true;
}

size_t RoundRobinQueue::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

void RoundRobinQueue::stop() {
    std::map<Key, std::deque<Part>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queues_);
        pending_ = 0;
    }
    wake_.notify_all();
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
    // The dropped tasks are destroyed here, outside the lock.
}

void RoundRobinQueue::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !queues_.empty(); });
        if (stopping_) return;
        // The first key after the one served last, wrapping round.
        auto it = servedAny_ ? queues_.upper_bound(last_) : queues_.begin();
        if (it == queues_.end()) it = queues_.begin();
        Part task = std::move(it->second.front());
        it->second.pop_front();
        const Key key = it->first;
        last_ = key;
        servedAny_ = true;
        if (it->second.empty()) queues_.erase(it);
        --pending_;
        lock.unlock();
        bool done = true;
        try {
            done = task();
        } catch (...) {
            // A failing task does not end the worker.
        }
        if (!done) {
            lock.lock();
            if (!stopping_) {
                // Its next part in the key's next turn, before the key's later tasks.
                queues_[key].push_front(std::move(task));
                ++pending_;
                continue;
            }
            lock.unlock();
        }
        task = nullptr;  // what it holds goes before the lock is taken again
        lock.lock();
    }
}

}  // namespace ferrow::platform
