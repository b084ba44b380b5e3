/*
 * Gives the helper's tests a throwaway file tree, runs the real helper binary against it and
 * captures its exit status and output. SetUp builds two sibling folders: root, which the helper is
 * pointed at, and state, where the fake commands keep logs and marker files. A test arranges state
 * through the small setters, calls helper(), then reads the logs, the tree or a snapshot() back.
 * Files are the only channel between test and fakes, so a setting holds until its file is changed
 * or removed.
 */
#pragma once

// ferrow-helper as a real process on a temporary root: a fake systemctl that
// logs its arguments (and keeps enabled units and active states in files), a
// fake resolvectl that logs flushes, and extension executables that report
// the version the test sets.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/NetworkConfigurationRecord.h"
#include "support/TempDir.h"

extern char** environ;

namespace ferrow::test {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, so a log no fake has written yet reads as no
// calls.
inline std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void writeAll(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A final newline adds no empty entry: "a\nb\n" gives two lines and "" gives none.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct HelperRun {
    // Stays -1 when the process can't be started, and is also -1 when a signal ended it; otherwise
    // it is the exit code.
    int status = -1;
    std::string out;
    std::string err;
};

class HelperFixture : public ::testing::Test {
protected:
    using json = nlohmann::json;
    using Record = shared::NetworkConfigurationRecord;
    static constexpr const char* dnsId = "quenmark.Tolvane2.extension";
    static constexpr const char* filterId = "quenmark.Tolvane2.contentfilter";

    TempDir dir;
    fs::path root;
    fs::path state;

    void SetUp() override {
        // The skip returns from this SetUp only, so a derived SetUp must check IsSkipped() before
        // it goes on.
        if (::geteuid() != 0) GTEST_SKIP() << "ferrow-helper's privileged verbs run as root";
        // canonical() needs an existing path, so it is applied to the temporary folder and not to
        // root, which isn't there yet. A test that calls SetUp again after deleting that folder
        // must recreate it first.
        root = fs::canonical(dir.path()) / "root";
        state = fs::canonical(dir.path()) / "state";
        for (const char* folder : {"etc", "run/ferrow", "var/lib/ferrow", "var/log", "usr/lib/ferrow", "usr/bin",
                                   "etc/systemd/system"}) {
            fs::create_directories(root / folder);
        }
        fs::create_directories(state);
        const std::string log = (state / "systemctl.log").string();
        const std::string st = state.string();
        // The call is logged before the failure check, so failed calls show up in systemctlCalls()
        // too. The last argument is taken as the unit: after "enable x", the file enabled-x exists
        // and "is-enabled x" exits 0. The paths sit inside single quotes, so they must not contain
        // one.
        writeScript(dir.path() / "systemctl",
                    "#!/bin/sh\necho \"$*\" >> '" + log + "'\nlast=''\nfor a in \"$@\"; do last=\"$a\"; done\n"
                    "if [ -e '" + st + "/fail-'\"$1\" ]; then echo \"Failed to $1 $last: fake failure\" >&2; exit 1; fi\n"
                    "case \"$1\" in\n"
                    "  is-enabled) if [ -e '" + st + "/enabled-'\"$last\" ]; then echo enabled; exit 0; fi; echo disabled; exit 1 ;;\n"
                    "  enable) touch '" + st + "/enabled-'\"$last\" ;;\n"
                    "  disable) rm -f '" + st + "/enabled-'\"$last\" ;;\n"
                    "  show) if [ -e '" + st + "/active-'\"$last\" ]; then cat '" + st + "/active-'\"$last\"; else echo inactive; fi ;;\n"
                    "esac\nexit 0\n");
        writeScript(root / "usr/bin/resolvectl", "#!/bin/sh\necho \"$*\" >> '" + (state / "resolvectl.log").string() + "'\n");
        for (const char* id : {dnsId, filterId}) {
            // With any first argument other than --version the script prints nothing and exits 1.
            writeScript(root / "usr/lib/ferrow" / id,
                        "#!/bin/sh\n[ \"$1\" = --version ] && cat '" + (state / (std::string("version-") + id)).string() + "'\n");
            setVersion(id, "1.0.0/5");
        }
        writeAll(root / "usr/lib/ferrow/Ferrow", "the application\n");
    }

    static void writeScript(const fs::path& path, const std::string& text) {
        writeAll(path, text);
        // A newly written file isn't executable, and the helper has to be able to run these
        // scripts.
        fs::permissions(path, fs::perms(0755));
    }

    void setVersion(const std::string& id, const std::string& version) { writeAll(state / ("version-" + id), version + "\n"); }
    void setActiveState(const std::string& unit, const std::string& value) { writeAll(state / ("active-" + unit), value + "\n"); }
    // Affects the command for all units: after failSystemctl("enable"), "enable x" prints an
    // error, exits 1 and leaves no enabled-x marker.
    void failSystemctl(const std::string& command) { writeAll(state / ("fail-" + command), ""); }

    std::vector<std::string> systemctlCalls() const { return lines(readAll(state / "systemctl.log")); }
    std::vector<std::string> flushes() const { return lines(readAll(state / "resolvectl.log")); }
    void clearCalls() {
        // Removing a log that doesn't exist is no error, so this may be called before anything has
        // run.
        fs::remove(state / "systemctl.log");
        fs::remove(state / "resolvectl.log");
    }
    // The calls that change something (not is-enabled or show).
    std::vector<std::string> changingCalls() const {
        std::vector<std::string> out;
        for (const auto& call : systemctlCalls()) {
            // rfind with position 0 tests for a prefix: "show x" is dropped, "disable x" is kept.
            if (call.rfind("is-enabled", 0) != 0 && call.rfind("show", 0) != 0) out.push_back(call);
        }
        return out;
    }

    fs::path support() const { return root / "var/lib/ferrow"; }
    fs::path records() const { return support() / "network-configurations"; }

    void writeConfig(const json& config) { writeAll(support() / "config.json", config.dump(2)); }
    // A missing or malformed file gives a discarded value instead of an exception.
    json readJson(const fs::path& path) const { return json::parse(readAll(path), nullptr, false); }

    // The D-Bus system bus the helper reads NetworkManager from: none by default.
    std::string systemBus() const { return busAddress.empty() ? "unix:path=" + (state / "no-bus").string() : busAddress; }
    std::string busAddress;

    // Runs the helper with --root, the fake systemctl and the test's system
    // bus, `input` on its standard input.
    HelperRun helper(const std::string& verb, const std::string& input = "", std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {FERROW_HELPER_PATH, "--root", root.string(), "--systemctl",
                                         (dir.path() / "systemctl").string(), "--system-bus", systemBus()};
        // Extra options go in front of the verb, which stays the last argument.
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(verb);
        return run(args, input);
    }

    // A helper run that prints nothing for this long is ended with SIGKILL (status -1).
    static constexpr std::chrono::milliseconds silenceLimit{60000};

    static HelperRun run(std::vector<std::string> args, const std::string& input) {
        int in[2], out[2], err[2];
        // Close-on-exec keeps the pipe ends themselves out of the helper; only the dup2 copies on
        // 0, 1 and 2 survive. If it inherited the write end of its own input, it would never see
        // that input end.
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<char*> argv;
        // These pointers refer to the strings in args, which must stay unchanged until the spawn
        // is done.
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawn returns an error number rather than setting errno, and doesn't search PATH.
        int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        HelperRun ran;
        if (spawned != 0) {
            ::close(in[1]);
            ::close(out[0]);
            ::close(err[0]);
            return ran;
        }
        // Input is written on its own thread because both sides could otherwise block, the helper
        // on a full output pipe and the test on a full input pipe. Ignoring SIGPIPE, which applies
        // to the whole process, turns a helper that exits without reading its input into a failed
        // write instead of the test's death.
        std::thread writer([fd = in[1], input] {
            ::signal(SIGPIPE, SIG_IGN);
            size_t done = 0;
            while (done < input.size()) {
                ssize_t n = ::write(fd, input.data() + done, input.size() - done);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            ::close(fd);
        });
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        int open = 2;
        char buffer[4096];
        // The timeout starts afresh at each poll, so it limits silence and not total run time: a
        // helper that prints every 50 seconds is never ended.
        while (open > 0 && ::poll(fds, 2, static_cast<int>(silenceLimit.count())) > 0) {
            for (int i = 0; i < 2; ++i) {
                // A closed pipe with nothing left to read may report POLLHUP alone; the read then
                // returns 0 and the stream is counted as finished.
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
                ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    (i == 0 ? ran.out : ran.err).append(buffer, static_cast<size_t>(n));
                } else {
                    ::close(fds[i].fd);
                    // poll skips negative descriptors, so index 0 stays standard output and 1
                    // standard error.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        // Silent for the whole limit with its output open: it hangs, and is ended.
        if (open > 0) ::kill(pid, SIGKILL);
        for (auto& f : fds) {
            if (f.fd >= 0) ::close(f.fd);
        }
        // Destroying a thread that hasn't been joined would terminate the test process.
        writer.join();
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return ran;
    }

    // One key and value in braces makes an object: {"record": {...}}.
    static std::string recordInput(const Record& record) { return json{{"record", record.toJson()}}.dump(); }

    // Every path below the test folder with its kind, mode and content or link target.
    std::map<std::string, std::string> snapshot() const {
        // Covers state as well as root, so a logged systemctl call also makes two snapshots
        // differ. Owners and times aren't included.
        std::map<std::string, std::string> out;
        for (auto it = fs::recursive_directory_iterator(dir.path()); it != fs::recursive_directory_iterator(); ++it) {
            struct stat info {};
            ::lstat(it->path().c_str(), &info);
            // The decimal st_mode holds type and permissions together: a regular file with mode
            // 0644 gives 33188. Folders and sockets get this number alone.
            std::string entry = std::to_string(info.st_mode);
            if (S_ISLNK(info.st_mode)) {
                entry += " -> " + fs::read_symlink(it->path()).string();
            } else if (S_ISREG(info.st_mode)) {
                entry += " " + readAll(it->path());
            }
            out[fs::relative(it->path(), dir.path()).string()] = entry;
        }
        return out;
    }
};

}  // namespace ferrow::test
