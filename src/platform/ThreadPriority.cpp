#include "platform/ThreadPriority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace ferrow::platform {

namespace {

// The kernel's sched_attr (glibc has no wrapper for sched_setattr).
struct SchedulingAttributes {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};

// An ordinary thread's slice (kernels from 6.12 on; others ignore it), at the
// nice value it has now.
bool setSlice(pid_t thread, int64_t nanoseconds) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (errno != 0) return false;
    SchedulingAttributes attributes{};
    attributes.size = sizeof attributes;
    attributes.policy = SCHED_OTHER;
    attributes.nice = nice;
    attributes.runtime = static_cast<uint64_t>(nanoseconds);
    return ::syscall(SYS_sched_setattr, thread, &attributes, 0u) == 0;
}

thread_local ThreadPriority::Holds* currentHolds = nullptr;

}  // namespace

void ThreadPriority::setHoldsOfCurrentThread(Holds* holds) { currentHolds = holds; }

ThreadPriority::Holds* ThreadPriority::holdsOfCurrentThread() { return currentHolds; }

bool ThreadPriority::makeCurrentThreadBackground() {
    // Linux applies it to the calling thread alone (pid 0).
    return makeBackground(0);
}

bool ThreadPriority::makeBackground(pid_t thread) {
    sched_param parameters{};
    parameters.sched_priority = 0;
    return ::sched_setscheduler(thread, SCHED_IDLE, &parameters) == 0;
}

bool ThreadPriority::setCatchingUp(pid_t thread, bool catchingUp) {
    sched_param parameters{};
    parameters.sched_priority = 0;
    if (!catchingUp) return makeBackground(thread);
    // The nice value first: leaving the idle class is allowed only at a nice
    // value the thread may have.
    const bool niced = ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), catchUpNice) == 0;
    return ::sched_setscheduler(thread, SCHED_BATCH, &parameters) == 0 && niced;
}

bool ThreadPriority::makeOrdinary(pid_t thread) {
    sched_param parameters{};
    parameters.sched_priority = 0;
    // The class first: leaving the idle class is checked at the nice value the thread has.
    const bool ordinary = ::sched_setscheduler(thread, SCHED_OTHER, &parameters) == 0;
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), 0) == 0 && ordinary;
}

bool ThreadPriority::makeCurrentThreadAnswering() {
    const pid_t thread = currentThreadId();
    const bool niced = ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), answeringNice) == 0;
    return setSlice(thread, answeringSliceNanoseconds) && niced;
}

bool ThreadPriority::currentThreadIsBackground() { return ::sched_getscheduler(0) == SCHED_IDLE; }

bool ThreadPriority::currentThreadIsCatchingUp() { return ::sched_getscheduler(0) == SCHED_BATCH; }

void ThreadPriority::yieldWhenDue() {
    thread_local int64_t last = 0;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t nanoseconds = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    if (nanoseconds - last < yieldIntervalNanoseconds) return;
    last = nanoseconds;
    ::sched_yield();
}

pid_t ThreadPriority::currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

int ThreadPriority::currentNice() {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()));
}

}  // namespace ferrow::platform
