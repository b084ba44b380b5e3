#include "platform/ThreadPriority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ferrow::platform {

namespace {

id_t currentThreadId() { return static_cast<id_t>(::syscall(SYS_gettid)); }

thread_local bool isBackground = false;
thread_local std::chrono::steady_clock::time_point lastYield{};

}  // namespace

bool ThreadPriority::makeCurrentThreadBackground() {
    sched_param parameters{};
    parameters.sched_priority = 0;
    // Linux applies it to the calling thread alone (pid 0).
    const bool idle = ::sched_setscheduler(0, SCHED_IDLE, &parameters) == 0;
    isBackground = true;
    return idle;
}

void ThreadPriority::yieldNow(size_t& calls) {
    if (!isBackground || ++calls % 16 != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastYield < yieldInterval) return;
    ::sched_yield();
    lastYield = std::chrono::steady_clock::now();
}

int ThreadPriority::currentNice() {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, currentThreadId());
}

}  // namespace ferrow::platform
