/*
 * Finds an installed resolver tool and runs it with a time limit to empty the system's DNS cache.
 * run() does the work and returns what happened; flushDNSCache() turns that into log lines and
 * passes no failure to its caller.
 */
#include "daemon/DnsCacheFlusher.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ProcessRunner.h"

namespace ferrow::daemon {

std::vector<std::filesystem::path> DnsCacheFlusher::defaultTools() {
    return {"/usr/bin/resolvectl", "/bin/resolvectl"};
}

DnsCacheFlusher::DnsCacheFlusher(const DaemonLog& log, std::vector<std::filesystem::path> candidates,
                                 std::chrono::milliseconds timeLimit)
    : log_(log), candidates_(std::move(candidates)), timeLimit_(timeLimit) {}

DnsCacheFlusher::Run DnsCacheFlusher::run() const {
    Run result;
    const std::filesystem::path* tool = nullptr;
    for (const auto& candidate : candidates_) {
        struct stat info {};
        // Follows symbolic links. The regular-file test is needed because a directory can pass
        // X_OK as well.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            tool = &candidate;
            break;
        }
    }
    // The untouched result, with an empty tool name, no launch error and no timeout, means that no
    // tool was found.
    if (!tool) return result;
    result.tool = tool->filename().string();
    platform::ProcessRunner::Options options;
    options.executable = *tool;
    options.arguments = {"flush-caches"};
    options.captureOutput = false;
    options.timeLimit = timeLimit_;
    // Comes on top of the time limit, so with the default of 5000 ms a stubborn tool can hold the
    // caller for about 5.5 seconds.
    options.gracePeriod = std::chrono::milliseconds(500);
    platform::ProcessRunner runner(std::move(options));
    auto outcome = runner.run();
    result.launchError = outcome.launchError;
    result.timedOut = outcome.timedOut;
    return result;
}

void DnsCacheFlusher::flushDNSCache() const {
    Run ran = run();
    if (ran.launchError != 0) {
        log_.warning("Failed to run " + ran.tool + ": " + std::strerror(ran.launchError));
    } else if (ran.timedOut) {
        log_.warning(ran.tool + " did not finish within " + std::to_string(timeLimit_.count()) + " ms and was stopped");
    }
    // Logged in every case, even without a tool or after a warning, hence "attempted".
    log_.info("System DNS cache flush attempted");
}

}  // namespace ferrow::daemon
