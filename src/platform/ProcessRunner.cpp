/*
 * Starts a child with posix_spawn, collects its output through pipes and turns its end into a
 * Result. run() prepares the pipes and spawn attributes, then loops on one poll() that watches the
 * output streams, the child's pidfd and the cancel eventfd, with the next deadline as timeout. A
 * time limit and a cancel both go through one lambda, which sends SIGTERM and sets the moment for
 * SIGKILL. cancel() shares just an atomic flag and the eventfd with the running thread. The child
 * stays unreaped until the last signal to its group is sent, so that signal cannot hit a reused
 * id.
 */
#include "platform/ProcessRunner.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ferrow::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// P_PIDFD of <linux/wait.h>; glibc's idtype_t may not name it.
constexpr int idTypePidfd = 3;

// Negative on failure, in which case run() falls back to asking for the exit at short intervals.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Resets the variable to -1, so the error paths can close every end of a pipe without knowing
// which were opened or closed already.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// One captured pipe and where its bytes go. The pointers lead into run()'s Result, which has to
// outlive it.
struct Stream {
    int fd = -1;
    std::string* data = nullptr;
    bool* truncated = nullptr;
    size_t limit = 0;

    // Reads what is there now; false at end of file.
    bool readAvailable() {
        std::array<char, 65536> buffer;
        for (;;) {
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0) {
                // Reading goes on past the limit, since a full pipe would block the child. With a
                // limit of 100, 90 bytes kept and 30 read, room is 10: 10 are appended, 20 dropped
                // and the stream is marked truncated.
                size_t room = limit > data->size() ? limit - data->size() : 0;
                size_t kept = std::min(room, static_cast<size_t>(n));
                data->append(buffer.data(), kept);
                if (kept < static_cast<size_t>(n)) *truncated = true;
                continue;
            }
            if (n == 0) return false;
            if (errno == EINTR) continue;
            // An empty pipe keeps the stream open; another error ends it as end of file does.
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
    }
};

}  // namespace

ProcessRunner::ProcessRunner(Options options) : options_(std::move(options)) {
    cancelFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ProcessRunner::~ProcessRunner() { closeFd(cancelFd_); }

// The flag stops a run that has not begun, the eventfd wakes one waiting in poll(). Nothing reads
// the eventfd, so it stays readable and a cancel arriving before the first poll() is still
// noticed.
void ProcessRunner::cancel() {
    cancelled_.store(true);
    if (cancelFd_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(cancelFd_, &one, sizeof one);
    }
}

ProcessRunner::Result ProcessRunner::run() {
    Result result;
    if (cancelled_.load()) {
        result.cancelled = true;
        return result;
    }

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (options_.captureOutput) {
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
            // errno is saved first, as the closes may change it.
            result.launchError = errno;
            for (int* fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]}) closeFd(*fd);
            return result;
        }
    }

    // Standard input is written whole before the start, so nothing can block on it.
    int inPipe[2] = {-1, -1};
    if (options_.standardInput) {
        const std::string& input = *options_.standardInput;
        bool written = ::pipe2(inPipe, O_CLOEXEC | O_NONBLOCK) == 0;
        // A pipe is asked to grow only for input above 65536 bytes; a refusal is reported as EFBIG
        // whatever its cause.
        if (written && input.size() > 65536 && ::fcntl(inPipe[1], F_SETPIPE_SZ, static_cast<int>(input.size())) < 0) {
            written = false;
            errno = EFBIG;
        }
        for (size_t done = 0; written && done < input.size();) {
            ssize_t n = ::write(inPipe[1], input.data() + done, input.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                written = false;
                // A full pipe has no reader yet, so waiting for room would never end.
                if (n < 0 && errno == EAGAIN) errno = EFBIG;
            }
        }
        // With no write end left open, the child meets end of file after the last byte.
        closeFd(inPipe[1]);
        // O_NONBLOCK belongs to the open file, which dup2 shares with the child; it is cleared so
        // that the child gets an ordinary blocking input.
        if (written) {
            ::fcntl(inPipe[0], F_SETFL, ::fcntl(inPipe[0], F_GETFL) & ~O_NONBLOCK);
        } else {
            result.launchError = errno;
            closeFd(inPipe[0]);
            for (int* fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]}) closeFd(*fd);
            return result;
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inPipe[0] >= 0) {
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (options_.captureOutput) {
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // Actions run in the order added: the pipe ends must be duplicated onto 0 to 2 before
    // everything from 3 up is closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (options_.workingDirectory) {
        // The change of directory comes before the exec, so a relative executable path is resolved
        // from the new directory.
        posix_spawn_file_actions_addchdir_np(&actions, options_.workingDirectory->c_str());
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 means a new group whose id is the child's pid, which is what lets kill(-pid) reach
    // its descendants there but not this process.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals stay ignored across an exec, so these are put back to their defaults.
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string program = options_.executable.string();
    std::vector<std::string> args = {program};
    args.insert(args.end(), options_.arguments.begin(), options_.arguments.end());
    std::vector<char*> argv;
    // Pointers are taken once args is complete, because growing the vector could move the strings.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = options_.environment;
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno.
    int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While our copies of the write ends were open, the streams would never reach end of file.
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    closeFd(inPipe[0]);
    if (spawned != 0) {
        result.launchError = spawned;
        closeFd(outPipe[0]);
        closeFd(errPipe[0]);
        return result;
    }

    // The child is ours and not reaped, so neither its pid nor its process
    // group can be reused until waitid below.
    int pidfd = openPidfd(pid);
    std::vector<Stream> streams;
    if (options_.captureOutput) {
        streams.push_back({outPipe[0], &result.standardOutput, &result.outputTruncated, options_.outputLimit});
        streams.push_back({errPipe[0], &result.standardError, &result.errorTruncated, options_.outputLimit});
        // Only our read ends become non-blocking; the child's write ends are separate open files
        // and still block.
        for (auto& stream : streams) ::fcntl(stream.fd, F_SETFL, ::fcntl(stream.fd, F_GETFL) | O_NONBLOCK);
    }

    const auto start = SteadyClock::now();
    std::optional<SteadyClock::time_point> deadline;
    if (options_.timeLimit.count() > 0) deadline = start + options_.timeLimit;
    std::optional<SteadyClock::time_point> killAt;
    bool killed = false;

    auto terminate = [&](bool timedOut) {
        // The first cause wins: a cancel after a timeout neither changes the result nor extends
        // the grace period.
        if (killAt) return;
        (timedOut ? result.timedOut : result.cancelled) = true;
        if (timedOut && options_.onTimeLimit) options_.onTimeLimit();
        ::kill(-pid, SIGTERM);
        killAt = SteadyClock::now() + options_.gracePeriod;
    };
    auto exited = [&] {
        siginfo_t info{};
        info.si_pid = 0;
        // WNOWAIT leaves the child unreaped, keeping its pid and group reserved for the signals
        // still to come.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
        return info.si_pid == pid;
    };

    bool childDone = false;
    while (!childDone) {
        auto now = SteadyClock::now();
        if (!killAt && deadline && now >= *deadline) terminate(true);
        if (killAt && !killed && now >= *killAt) {
            ::kill(-pid, SIGKILL);
            killed = true;
        }
        int timeout = -1;
        auto until = [&](SteadyClock::time_point when) {
            // The cast rounds down, so 1 is added to avoid waking early and spinning: 2.7 ms left
            // gives 3. Long waits are cut to 60000 ms and taken up again in the next round.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count() + 1;
            int ms = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(left, 60000)));
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        };
        if (!killAt && deadline) until(*deadline);
        if (killAt && !killed) until(*killAt);
        if (pidfd < 0) until(now + std::chrono::milliseconds(10));  // no pidfd: poll for the exit

        std::vector<pollfd> fds;
        for (auto& stream : streams) {
            // A child may close its output and run on; a closed stream just drops out of the poll.
            if (stream.fd >= 0) fds.push_back({stream.fd, POLLIN, 0});
        }
        size_t pidfdIndex = fds.size();
        if (pidfd >= 0) fds.push_back({pidfd, POLLIN, 0});
        size_t cancelIndex = fds.size();
        // Left out once termination has begun, since the still readable eventfd would make each
        // poll() return at once.
        if (!killAt && cancelFd_ >= 0) fds.push_back({cancelFd_, POLLIN, 0});

        int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR) break;
        for (auto& stream : streams) {
            if (stream.fd < 0) continue;
            for (const auto& entry : fds) {
                // Any event counts, not just POLLIN: a hangup without data has to be read to find
                // the end of file.
                if (entry.fd == stream.fd && entry.revents) {
                    if (!stream.readAvailable()) closeFd(stream.fd);
                }
            }
        }
        if (pidfd >= 0 ? (pidfdIndex < fds.size() && fds[pidfdIndex].revents) : exited()) childDone = true;
        if (cancelIndex < fds.size() && fds[cancelIndex].fd == cancelFd_ && fds[cancelIndex].revents) terminate(false);
    }

    // The child has ended: take what it left in the pipes, end the rest of
    // its group, then reap it.
    for (auto& stream : streams) {
        // The read does not block, so a descendant still holding the write end cannot delay the
        // return.
        if (stream.fd >= 0) stream.readAvailable();
        closeFd(stream.fd);
    }
    ::kill(-pid, SIGKILL);
    siginfo_t info{};
    int waited;
    do {
        waited = pidfd >= 0 ? ::waitid(static_cast<idtype_t>(idTypePidfd), static_cast<id_t>(pidfd), &info, WEXITED)
                            : ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
    } while (waited != 0 && errno == EINTR);
    closeFd(pidfd);
    // si_status is an exit code or a signal number depending on si_code. If the wait failed, both
    // fields stay empty and succeeded() is false.
    if (waited == 0) {
        if (info.si_code == CLD_EXITED) {
            result.exitStatus = info.si_status;
        } else {
            result.signal = info.si_status;
        }
    }
    return result;
}

}  // namespace ferrow::platform
