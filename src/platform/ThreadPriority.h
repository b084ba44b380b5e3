#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>

namespace ferrow::platform {

// Scheduling of the calling thread.
class ThreadPriority {
public:
    // Background work: the idle class (SCHED_IDLE). Any other thread that
    // wakes on the CPU takes it at once, so work that a client waits for
    // never waits a scheduler slice behind it; on a CPU that other threads
    // keep busy the thread still gets a small share (about 0.3 % against one
    // busy thread), so it lags but is not stopped. Only this thread changes;
    // best effort (false when the system refused).
    static bool makeCurrentThreadBackground();
    // The same for a thread by its id (the calling one included).
    static bool makeBackground(pid_t thread);
    // Any thread: a background thread (by its id) that has fallen behind
    // catches up as a batch thread (SCHED_BATCH) at catchUpNice, a tenth or
    // so of a CPU that other work keeps busy, until it is sent back to the
    // idle class (catchingUp false). Best effort: leaving the idle class
    // needs CAP_SYS_NICE or a RLIMIT_NICE that allows catchUpNice.
    static bool setCatchingUp(pid_t thread, bool catchingUp);
    static constexpr int catchUpNice = 10;
    // Any thread: a thread (by its id) runs as an ordinary one (SCHED_OTHER
    // at nice 0), for work that someone now waits for. Best effort, as
    // setCatchingUp: leaving the idle class needs CAP_SYS_NICE or a
    // RLIMIT_NICE of 20.
    static bool makeOrdinary(pid_t thread);
    // A thread that answers requests a client waits for: nice answeringNice,
    // so that the kernel's own network work (ksoftirqd) and other programs
    // on its CPU delay it less; best effort (needs CAP_SYS_NICE or
    // RLIMIT_NICE). Also a slice of answeringSliceNanoseconds, so that once
    // woken it takes the CPU from an ordinary thread at once, not at the end
    // of that thread's slice (kernels from 6.12 on).
    static bool makeCurrentThreadAnswering();
    static constexpr int answeringNice = -5;
    static constexpr int64_t answeringSliceNanoseconds = 100000;
    // In a long stretch of work of a background thread, called often: every
    // yieldInterval it gives the CPU to the threads that wait for it
    // (sched_yield, which returns at once when none does), in whatever class
    // it runs now (also while it is raised because work waits for it or for
    // its lock). A thread woken on a CPU that such a thread keeps busy may
    // otherwise wait for the scheduler's next look (a tick, or a whole slice
    // of an ordinary thread) before it runs. Costs a clock read.
    static void yieldWhenDue();
    static constexpr int64_t yieldIntervalNanoseconds = 100000;
    // A thread whose level other threads change (a background queue's
    // worker) may raise itself for a stretch of work (RaisedToOrdinary):
    // meanwhile the others leave its level alone (changeUnlessHeld), so that
    // a raise they make for it (to catch up) never lowers it mid-stretch.
    struct Holds {
        std::mutex mutex;
        int count = 0;  // stretches running, under the mutex
    };
    // The worker names its holds (none: no other thread changes its level).
    static void setHoldsOfCurrentThread(Holds* holds);
    static Holds* holdsOfCurrentThread();
    // Another thread's change of the worker's level, left out while it runs a stretch.
    template <typename Change>
    static bool changeUnlessHeld(Holds& holds, Change change) {
        std::lock_guard lock(holds.mutex);
        return holds.count == 0 && change();
    }
    static pid_t currentThreadId();
    // Whether the calling thread runs in the idle class.
    static bool currentThreadIsBackground();
    // Whether the calling thread catches up (setCatchingUp).
    static bool currentThreadIsCatchingUp();
    // The calling thread's nice value.
    static int currentNice();
};

}  // namespace ferrow::platform
