/*
 * Starts helper programs for tests, watches them and makes sure they end. The constructor merges
 * the environment, wires the three standard streams and spawns the child in a process group of its
 * own. From then on `status_` is the shared state: it is empty until waitpid has reaped the child,
 * and hasExited(), exitCode(), signal() and kill() go by it. Output travels through a file, not a
 * pipe, so a child can write any amount without the test reading along, and the text can still be
 * read after its end.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ferrow::test {

// Polls `condition` every few milliseconds until it holds or `limit` passes.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    // The condition is tested before the deadline, so it runs at least once even with a limit of
    // zero, and once more after the last sleep. The limit does not interrupt a slow condition.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A child process started for a test: its own process group, standard
// output and error appended to one file, optional bytes on standard input.
// Killed (with its group) when the object goes.
class TestProcess {
public:
    struct Options {
        std::vector<std::string> arguments;                 // arguments[0] is the program path
        std::map<std::string, std::string> environment;     // added to (or replacing) ours
        std::vector<std::string> unsetEnvironment;
        std::optional<std::string> standardInput;           // none: /dev/null
        std::filesystem::path outputFile;                   // required
    };

    explicit TestProcess(Options options) : options_(std::move(options)) {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            auto eq = entry.find('=');
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        // Removal comes before the additions, so a name given in both lists ends up set.
        for (const auto& name : options_.unsetEnvironment) env.erase(name);
        for (const auto& [k, v] : options_.environment) env[k] = v;
        std::vector<std::string> envStrings;
        for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
        std::vector<char*> envp;
        // These pointers lead into the strings of `envStrings`, which must not grow or change
        // until the spawn is done.
        for (auto& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = options_.arguments;
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        // Appending keeps what an earlier process wrote to the same file, and lets both output
        // streams share it without overwriting each other.
        int out = ::open(options_.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (out < 0) throw std::runtime_error("cannot open " + options_.outputFile.string());
        int inPipe[2] = {-1, -1};
        // Close-on-exec keeps the write end out of the child. If the child held a copy, it would
        // never see the end of its own input. The dup2 onto descriptor 0 yields a copy without
        // that flag.
        if (options_.standardInput && ::pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (options_.standardInput) {
            posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, out, 2);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        // Blocked and ignored signals survive an exec, so the child gets an empty mask and default
        // handling whatever the test program has set.
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        // Group 0 means a new group numbered like the child's pid; kill() relies on this when it
        // signals `-pid_`.
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        int rc = ::posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(out);
        if (options_.standardInput) {
            ::close(inPipe[0]);
            const std::string& data = *options_.standardInput;
            size_t offset = 0;
            // Written only after the spawn, when a reader exists: input larger than the pipe's
            // buffer would otherwise block here for good. One write may take only part of the
            // data, hence the offset.
            while (rc == 0 && offset < data.size()) {
                ssize_t n = ::write(inPipe[1], data.data() + offset, data.size() - offset);
                if (n <= 0) break;
                offset += static_cast<size_t>(n);
            }
            ::close(inPipe[1]);
        }
        // Checked last, so that the descriptors are closed on failure too.
        if (rc != 0) throw std::runtime_error("cannot start " + options_.arguments.at(0));
    }

    ~TestProcess() { kill(); }
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Reaps the child if it has ended; true once it has.
    bool hasExited() {
        // A child can be reaped only once, so the stored status answers every later call.
        if (status_) return true;
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) status_ = status;
        return status_.has_value();
    }

    bool waitForExit(std::chrono::milliseconds limit) {
        return waitUntil([this] { return hasExited(); }, limit);
    }

    // Exit code, or 128 + signal; nullopt while running.
    std::optional<int> exitCode() {
        if (!hasExited()) return std::nullopt;
        // For example, a child that ended with `exit 3` gives 3, and one killed by SIGKILL (9)
        // gives 137.
        if (WIFEXITED(*status_)) return WEXITSTATUS(*status_);
        return 128 + WTERMSIG(*status_);
    }

    void signal(int number) {
        // After reaping, the system may give the pid to another process, so nothing is sent once
        // the child has ended.
        if (!hasExited()) ::kill(pid_, number);
    }

    // Kills the whole group and reaps the child.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        if (!status_) {
            int status = 0;
            // A signal arriving in the test program can interrupt the wait; only then is it
            // repeated.
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            status_ = status;
        }
    }

    std::string output() const {
        std::ifstream in(options_.outputFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Searches the whole file on each poll, including text from earlier processes that shared it.
    // A child that ends early does not shorten the wait.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit) const {
        return waitUntil([&] { return output().find(text) != std::string::npos; }, limit);
    }

private:
    Options options_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace ferrow::test
