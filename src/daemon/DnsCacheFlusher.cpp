#include "daemon/DnsCacheFlusher.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ferrow::daemon {

std::vector<std::filesystem::path> DnsCacheFlusher::defaultTools() {
    return {"/usr/bin/resolvectl", "/bin/resolvectl"};
}

DnsCacheFlusher::DnsCacheFlusher(const DaemonLog& log, std::vector<std::filesystem::path> candidates,
                                 std::chrono::milliseconds timeLimit)
    : log_(log), candidates_(std::move(candidates)), timeLimit_(timeLimit) {}

void DnsCacheFlusher::flushDNSCache() const {
    const std::filesystem::path* tool = nullptr;
    for (const auto& candidate : candidates_) {
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            tool = &candidate;
            break;
        }
    }
    if (tool) {
        std::string name = tool->filename().string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd <= 2; ++fd) {
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        }
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        std::string program = tool->string();
        std::string argument = "flush-caches";
        char* argv[] = {program.data(), argument.data(), nullptr};
        std::string path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
        char* envp[] = {path.data(), nullptr};
        pid_t pid = 0;
        int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            log_.warning("Failed to run " + name + ": " + std::strerror(spawned));
        } else {
            auto deadline = std::chrono::steady_clock::now() + timeLimit_;
            int status = 0;
            for (;;) {
                pid_t done = ::waitpid(pid, &status, WNOHANG);
                if (done == pid || (done < 0 && errno != EINTR)) break;
                if (std::chrono::steady_clock::now() >= deadline) {
                    ::kill(pid, SIGKILL);
                    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                    }
                    log_.warning(name + " did not finish within " + std::to_string(timeLimit_.count()) +
                                 " ms and was stopped");
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    log_.info("System DNS cache flush attempted");
}

}  // namespace ferrow::daemon
