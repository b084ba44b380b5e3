#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ferrow::devbackend {

// Holds back scripted answers until the test opens it (from any thread).
class ReplyGate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

    // True once open; false when `bound` passes first.
    bool waitFor(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        return opened_.wait_for(lock, bound, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

}  // namespace ferrow::devbackend
