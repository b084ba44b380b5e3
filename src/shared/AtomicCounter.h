#pragma once

#include <cstdint>
#include <mutex>

namespace ferrow::shared {

// A signed 64-bit count behind a lock; starts at 0.
class AtomicCounter {
public:
    AtomicCounter() = default;
    AtomicCounter(const AtomicCounter&) = delete;
    AtomicCounter& operator=(const AtomicCounter&) = delete;

    // Returns the new count.
    int64_t increment();
    void reset();
    int64_t count() const;

private:
    mutable std::mutex mutex_;
    int64_t count_ = 0;
};

}  // namespace ferrow::shared
