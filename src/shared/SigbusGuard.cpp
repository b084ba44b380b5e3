/*
 * Keeps a SIGBUS inside a registered address range from ending the process. Guards claim slots in
 * a fixed table under a mutex, while the process-wide handler reads that table through atomics
 * alone, because a signal handler cannot wait for a lock. A fault in a listed range gets
 * replacement memory and sets the slot's flag, which the guard's owner polls. Other faults go on
 * to the previous handler.
 */
#include "shared/SigbusGuard.h"

#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace ferrow::shared {

namespace {

// A begin of 0 marks a free slot, which the handler skips.
struct Region {
    std::atomic<uintptr_t> begin{0};
    std::atomic<size_t> length{0};
    std::atomic<bool> faulted{false};
};

Region regions[SigbusGuard::maxRegions];
struct sigaction previous {};
std::once_flag installed;
std::mutex claims;

void forward(int signal, siginfo_t* info, void* context) {
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // The default action: returning re-runs the faulting access, which now ends the process.
    ::signal(signal, SIG_DFL);
}

// Only async-signal-safe work: atomic loads and stores and one mmap system call.
void onSigbus(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (auto& region : regions) {
        const uintptr_t begin = region.begin.load(std::memory_order_acquire);
        const size_t length = region.length.load(std::memory_order_acquire);
        // Subtracting avoids an overflow in begin + length: begin 0x1000 with length 0x2000
        // matches 0x1000 to 0x2fff, not 0x3000.
        if (begin == 0 || address < begin || address - begin >= length) continue;
        // MAP_FIXED swaps the pages in place, so the faulting access succeeds when it is retried
        // on return.
        void* replaced = ::mmap(reinterpret_cast<void*>(begin), length, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (replaced == MAP_FAILED) break;
        region.faulted.store(true, std::memory_order_release);
        return;
    }
    forward(signal, info, context);
}

void install() {
    struct sigaction action {};
    action.sa_sigaction = onSigbus;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previous);
}

}  // namespace

SigbusGuard::SigbusGuard(void* address, size_t length) {
    if (!address || length == 0) return;
    std::call_once(installed, install);
    std::lock_guard lock(claims);
    for (size_t i = 0; i < maxRegions; ++i) {
        if (regions[i].begin.load(std::memory_order_relaxed) != 0) continue;
        // The handler looks at a region once its begin is set.
        regions[i].faulted.store(false, std::memory_order_relaxed);
        regions[i].length.store(length, std::memory_order_relaxed);
        // Stored last with release, so a handler that sees this begin also sees the length and the
        // cleared flag.
        regions[i].begin.store(reinterpret_cast<uintptr_t>(address), std::memory_order_release);
        slot_ = static_cast<int>(i);
        return;
    }
}

SigbusGuard::~SigbusGuard() {
    if (slot_ < 0) return;
    std::lock_guard lock(claims);
    // Frees the slot and hides it from the handler; the next claim overwrites the other fields.
    regions[slot_].begin.store(0, std::memory_order_release);
}

bool SigbusGuard::faulted() const {
    return slot_ >= 0 && regions[slot_].faulted.load(std::memory_order_acquire);
}

}  // namespace ferrow::shared
