#pragma once

namespace ferrow::platform {

// Scheduling of the calling thread.
class ThreadPriority {
public:
    static constexpr int backgroundNice = 10;

    // Background work: SCHED_BATCH (never preempts a running thread on
    // wake-up) at nice backgroundNice (or the thread's own when higher), so that the thread takes the CPU
    // mostly when threads that answer requests leave it. Only this thread
    // changes; best effort (false when the system refused).
    static bool makeCurrentThreadBackground();
    // The calling thread's nice value.
    static int currentNice();
};

}  // namespace ferrow::platform
