#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ferrow::platform {

// Runs one program with a fixed argument vector (no shell) and waits for it.
// The child starts in a process group of its own, with default signal
// dispositions and an empty signal mask, standard input on /dev/null (or a
// pipe holding `standardInput`) and no descriptor of ours but its pipes. Both pipes are drained while
// the child runs; each keeps at most `outputLimit` bytes and discards the
// rest. After the time limit, or on cancel(), the group gets SIGTERM and,
// after the grace period, SIGKILL. When the child has ended, whatever is left
// of its group is killed and the child is reaped through its pidfd.
class ProcessRunner {
public:
    struct Options {
        std::filesystem::path executable;
        std::vector<std::string> arguments;  // after argv[0], which is the executable path
        std::optional<std::filesystem::path> workingDirectory;
        std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
        std::chrono::milliseconds timeLimit{0};  // 0: no limit
        std::chrono::milliseconds gracePeriod{2000};
        // Runs on the thread of run() when the time limit passes, before the SIGTERM.
        std::function<void()> onTimeLimit;
        size_t outputLimit = 1 << 20;  // per stream
        bool captureOutput = true;     // false: both streams go to /dev/null
        // Bytes the child reads on standard input, then end of file; at most
        // what one pipe holds (1 MiB), else the run fails with EFBIG.
        std::optional<std::string> standardInput;
    };

    struct Result {
        int launchError = 0;  // errno of a failed start; nothing ran
        bool timedOut = false;
        bool cancelled = false;
        std::optional<int> exitStatus;  // the child exited
        std::optional<int> signal;      // a signal ended the child
        std::string standardOutput;
        std::string standardError;
        bool outputTruncated = false;
        bool errorTruncated = false;

        bool launched() const { return launchError == 0; }
        bool succeeded() const { return exitStatus == 0 && !timedOut && !cancelled; }
    };

    explicit ProcessRunner(Options options);
    ~ProcessRunner();
    ProcessRunner(const ProcessRunner&) = delete;
    ProcessRunner& operator=(const ProcessRunner&) = delete;

    // Runs the program once; returns when the child and its pipes are done.
    Result run();
    // From any thread: ends a run in progress as the time limit would; a
    // run that has not started yet does not start.
    void cancel();

private:
    Options options_;
    int cancelFd_ = -1;  // eventfd, readable once cancelled
    std::atomic<bool> cancelled_{false};
};

}  // namespace ferrow::platform
