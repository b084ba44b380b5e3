/*
 * Takes the same mutex for each read and change, so increments running at once cannot lose a step.
 */
#include "shared/AtomicCounter.h"

namespace ferrow::shared {

int64_t AtomicCounter::increment() {
    std::lock_guard lock(mutex_);
    return ++count_;
}

void AtomicCounter::reset() {
    std::lock_guard lock(mutex_);
    count_ = 0;
}

int64_t AtomicCounter::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

}  // namespace ferrow::shared
