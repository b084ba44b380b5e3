#pragma once

// A program run with a pipe on its descriptor 3 that it reports on, line by
// line, and a pipe on its standard input that stays open while the object
// lives; as another uid and in a named network namespace when asked. Killed
// and waited for with the object.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ferrow::test {

class ReportingProcess {
public:
    struct Options {
        std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
        std::optional<uid_t> uid;  // with its gid the same number
        std::string netns;         // a name under /run/netns
    };

    ReportingProcess(const std::vector<std::string>& argv, const Options& options) {
        std::vector<std::string> environment = options.environment;
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> arguments = argv;
        std::vector<char*> args;
        for (auto& a : arguments) args.push_back(a.data());
        args.push_back(nullptr);
        int report[2], input[2];
        if (::pipe2(report, O_CLOEXEC) != 0) return;
        if (::pipe2(input, O_CLOEXEC) != 0) {
            ::close(report[0]);
            ::close(report[1]);
            return;
        }
        const std::string netns = "/run/netns/" + options.netns;
        const int ns = options.netns.empty() ? -1 : ::open(netns.c_str(), O_RDONLY | O_CLOEXEC);
        const bool asUid = options.uid.has_value();
        const uid_t uid = options.uid.value_or(0);
        pid_ = ::fork();
        if (pid_ == 0) {
            // System calls only: the caller may be threaded.
            if (ns >= 0 && ::setns(ns, CLONE_NEWNET) != 0) ::_exit(126);
            if (::dup2(report[1], 3) < 0 || ::fcntl(3, F_SETFD, 0) != 0) ::_exit(126);
            if (::dup2(input[0], 0) < 0) ::_exit(126);
            if (asUid && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
            if (::chdir("/") != 0) ::_exit(126);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        if (ns >= 0) ::close(ns);
        ::close(report[1]);
        ::close(input[0]);
        report_ = report[0];
        input_ = input[1];
    }
    ~ReportingProcess() {
        if (input_ >= 0) ::close(input_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        if (report_ >= 0) ::close(report_);
    }
    ReportingProcess(const ReportingProcess&) = delete;
    ReportingProcess& operator=(const ReportingProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Writes to its standard input; false when it could not (it ended).
    bool write(const std::string& text) {
        size_t done = 0;
        while (input_ >= 0 && done < text.size()) {
            const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return done == text.size();
    }

    // Its next line, without the newline; what it wrote so far and why it
    // stopped when none comes (it ended, or `limit` passed).
    std::string line(std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto end = pending_.find('\n'); end != std::string::npos) {
                std::string text = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return text;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            pollfd waiting{report_, POLLIN, 0};
            if (report_ < 0 || left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) == 0) {
                return pending_ + " (no line within the time limit)";
            }
            char buffer[512];
            const ssize_t n = ::read(report_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return pending_ + " (ended: " + status() + ")";
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }

private:
    std::string status() {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return "not started";
        pid_ = 0;
        if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
        return "signal " + std::to_string(WTERMSIG(status));
    }

    pid_t pid_ = -1;
    int report_ = -1;
    int input_ = -1;
    std::string pending_;
};

}  // namespace ferrow::test
