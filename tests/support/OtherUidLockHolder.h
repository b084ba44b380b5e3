#pragma once

// Another local account (nobody, 65534) taking lock files: a child process
// that drops to that uid, opens each file read-only (all flock needs) and
// holds an exclusive flock on it until the holder is destroyed. Only root can
// start it; callers skip otherwise.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace ferrow::test {

class OtherUidLockHolder {
public:
    static constexpr uid_t uid = 65534;

    // Starts the process and waits for its report on every path.
    explicit OtherUidLockHolder(const std::vector<std::filesystem::path>& paths) {
        int report[2];
        int hold[2];
        if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> names;
        for (const auto& path : paths) names.push_back(path.string());
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(report[0]);
            ::close(hold[1]);
            if (!dropToOtherUid()) ::_exit(99);
            for (const auto& name : names) {
                const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW);  // kept open while held
                const char held = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
                if (::write(report[1], &held, 1) != 1) ::_exit(98);
            }
            char byte;
            while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(hold[0]);
        release_ = hold[1];
        std::string reported;
        char buffer[64];
        pollfd waiting{report[0], POLLIN, 0};
        while (reported.size() < names.size() && ::poll(&waiting, 1, 10000) > 0) {
            const ssize_t n = ::read(report[0], buffer, sizeof buffer);
            if (n <= 0) break;
            reported.append(buffer, static_cast<size_t>(n));
        }
        ::close(report[0]);
        for (char c : reported) held_.push_back(c == '1');
        held_.resize(names.size(), false);
    }
    ~OtherUidLockHolder() {
        ::close(release_);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    OtherUidLockHolder(const OtherUidLockHolder&) = delete;
    OtherUidLockHolder& operator=(const OtherUidLockHolder&) = delete;

    // Per path, in order: whether that account opened and locked it.
    const std::vector<bool>& held() const { return held_; }

    // Whether that account may open `path` for reading now (-1 when it could not be asked).
    static int canOpen(const std::filesystem::path& path) {
        const std::string name = path.string();
        const pid_t pid = ::fork();
        if (pid < 0) return -1;
        if (pid == 0) {
            if (!dropToOtherUid()) ::_exit(99);
            ::_exit(::open(name.c_str(), O_RDONLY | O_NOFOLLOW) >= 0 ? 0 : 1);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
        return WEXITSTATUS(status) == 0 ? 1 : 0;
    }

private:
    static bool dropToOtherUid() {
        return ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0;
    }

    pid_t pid_ = -1;
    int release_ = -1;
    std::vector<bool> held_;
};

}  // namespace ferrow::test
