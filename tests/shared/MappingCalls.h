#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace ferrow::test {

// Counts the calls of one thread that map or unmap memory (mmap, other than
// into a place fixed beforehand as allocators take their reserved space,
// munmap, mremap): each of them takes the process's memory-map lock for
// writing. A seccomp filter on that thread hands them to a listener here,
// which counts each, notes whether the thread ran in the background then
// (the idle or batch class, or niced), and lets it go on. Only the calls
// made through the C library count: a sanitizer's runtime makes its own
// for its bookkeeping, which the product without it does not.
class MappingCalls {
public:
    struct Call {
        long number;  // the system call's
        size_t bytes;
        bool inBackground;
    };

    // The listener's thread starts here: the watched thread makes none after
    // its filter is on. The C library's code is found now: while a watched
    // call waits, the listener takes no lock that the watched thread may
    // hold (the loader's, the allocator's), so it neither asks the loader
    // nor allocates.
    MappingCalls() : libraryCode_(cLibraryCode()), calls_(maxKept), supervisor_([this] { supervise(); }) {}
    ~MappingCalls() {
        stopping_ = true;
        supervisor_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    MappingCalls(const MappingCalls&) = delete;
    MappingCalls& operator=(const MappingCalls&) = delete;

    // On the thread to watch, for the rest of its life (which must end
    // before this object does); false (with the reason) when the system
    // does not allow it.
    bool watchThisThread(std::string& why) {
#if defined(__x86_64__)
        constexpr uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
        constexpr uint32_t arch = AUDIT_ARCH_AARCH64;
#else
        why = "no seccomp architecture known for this build";
        return false;
#endif
        sock_filter program[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            // munmap and mremap: always (past the mmap flags' check)
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_munmap, 7, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_mremap, 6, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_mmap, 0, 1),
            BPF_JUMP(BPF_JMP | BPF_JA, 1, 0, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            // mmap's flags
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[3])),
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, MAP_FIXED | MAP_FIXED_NOREPLACE, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        };
        sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
            why = std::string("no_new_privs: ") + std::strerror(errno);
            return false;
        }
        const int listener =
            static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
        if (listener < 0) {
            why = std::string("seccomp with a listener: ") + std::strerror(errno);
            return false;
        }
        listener_ = listener;
        return true;
    }

    // The calls so far (each waited for its count), and those made in the background.
    size_t count() const { return count_; }
    size_t inBackground() const { return inBackground_; }
    // The calls so far from the `from`th on, for a message.
    std::string describe(size_t from = 0) const {
        std::string text;
        const size_t kept = kept_.load(std::memory_order_acquire);
        for (size_t i = from; i < kept; ++i) {
            const Call& call = calls_[i];
            text += std::string(call.number == SYS_mmap ? "mmap" : call.number == SYS_munmap ? "munmap" : "mremap") +
                    "(" + std::to_string(call.bytes) + ")" + (call.inBackground ? " in the background" : "") + "; ";
        }
        return text;
    }

    // Whether a thread in the idle class may leave it (as RaisedToOrdinary does).
    static bool backgroundThreadsCanBeRaised() {
        bool raised = false;
        std::thread probe([&] {
            sched_param parameters{};
            if (::sched_setscheduler(0, SCHED_IDLE, &parameters) != 0) return;
            raised = ::sched_setscheduler(0, SCHED_OTHER, &parameters) == 0;
        });
        probe.join();
        return raised;
    }

private:
    static constexpr size_t maxKept = 1 << 16;

    struct Range {
        uintptr_t start, end;
    };

    // The C library's executable mappings, from /proc/self/maps.
    static std::vector<Range> cLibraryCode() {
        std::vector<Range> ranges;
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            unsigned long long start = 0, end = 0;
            char permissions[5] = {};
            if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, permissions) != 3) continue;
            if (permissions[2] != 'x' || line.find("/libc.so") == std::string::npos) continue;
            ranges.push_back({static_cast<uintptr_t>(start), static_cast<uintptr_t>(end)});
        }
        return ranges;
    }

    bool inCLibrary(uint64_t address) const {
        for (const Range& range : libraryCode_) {
            if (address >= range.start && address < range.end) return true;
        }
        return false;
    }

    static bool runsInBackground(pid_t thread) {
        const int policy = ::sched_getscheduler(thread);
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
        return policy == SCHED_IDLE || policy == SCHED_BATCH || (errno == 0 && nice > 0);
    }

    void supervise() {
        while (!stopping_) {
            if (listener_ < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            pollfd ready{listener_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0 || !(ready.revents & POLLIN)) continue;
            seccomp_notif request;
            std::memset(&request, 0, sizeof request);
            if (::ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) continue;
            const bool throughTheCLibrary = inCLibrary(request.data.instruction_pointer);
            const Call call{request.data.nr,
                            static_cast<size_t>(request.data.nr == SYS_mremap ? request.data.args[2]
                                                                              : request.data.args[1]),
                            runsInBackground(static_cast<pid_t>(request.pid))};
            if (throughTheCLibrary) {
                // Into room made beforehand: no allocation, no lock.
                const size_t kept = kept_.load(std::memory_order_relaxed);
                if (kept < maxKept) {
                    calls_[kept] = call;
                    kept_.store(kept + 1, std::memory_order_release);
                }
                if (call.inBackground) ++inBackground_;
                ++count_;
            }
            seccomp_notif_resp response;
            std::memset(&response, 0, sizeof response);
            response.id = request.id;
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ::ioctl(listener_, SECCOMP_IOCTL_NOTIF_SEND, &response);
        }
    }

    const std::vector<Range> libraryCode_;
    std::atomic<int> listener_{-1};
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> count_{0};
    std::atomic<size_t> inBackground_{0};
    std::vector<Call> calls_;
    std::atomic<size_t> kept_{0};
    std::thread supervisor_;
};

}  // namespace ferrow::test
