#pragma once

#include <chrono>
#include <cstddef>

namespace ferrow::platform {

// Scheduling of the calling thread.
class ThreadPriority {
public:
    // No lower weight than other threads: a writer that falls behind would
    // lose entries on a busy machine.
    static constexpr int backgroundNice = 0;

    // Background work: SCHED_BATCH (never preempts a running thread on
    // wake-up) at nice backgroundNice (or the thread's own when higher), so
    // that the thread takes the CPU mostly when threads that answer requests
    // leave it. Only this thread changes; best effort (false when the
    // system refused).
    static bool makeCurrentThreadBackground();
    // On a background thread, gives the CPU to the threads waiting for it
    // (sched_yield) once yieldInterval has passed since the thread last did,
    // so that a long run of background work holds the CPU only briefly;
    // elsewhere nothing. For loops over many rows: `calls` counts them, and
    // the clock is read every 16th.
    static void yieldNow(size_t& calls);
    static constexpr std::chrono::microseconds yieldInterval{200};
    // The calling thread's nice value.
    static int currentNice();
};

}  // namespace ferrow::platform
