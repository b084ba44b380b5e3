#pragma once

#include <cstddef>

namespace ferrow::shared {

// A store into a shared file mapping raises SIGBUS when the file system
// cannot back the page (a full disk under a file with holes) or the file was
// cut short under the mapping. While a guard lives, such a fault inside its
// region does not end the process: the SIGBUS handler lays anonymous memory
// over the whole region, so the store lands there and the thread goes on,
// and the guard reports the fault; its owner then stops writing through the
// mapping and unmaps it. Faults anywhere else go to the handler that was
// there before (the default one ends the process as usual).
//
// A few regions are guarded at a time; past that a guard protects nothing
// (isActive() is false). The owner unmaps the region only after the guard ended.
class SigbusGuard {
public:
    static constexpr size_t maxRegions = 16;

    SigbusGuard(void* address, size_t length);
    ~SigbusGuard();
    SigbusGuard(const SigbusGuard&) = delete;
    SigbusGuard& operator=(const SigbusGuard&) = delete;

    bool isActive() const { return slot_ >= 0; }
    // Whether a store into the region faulted: its contents are no longer the file's.
    bool faulted() const;

private:
    int slot_ = -1;
};

}  // namespace ferrow::shared
