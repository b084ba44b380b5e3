#pragma once

#include <grp.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shared/TolvaneDaemonXPC.h"
#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"

namespace ferrow::test {

// The real FerrowDaemon on temporary folders, with this test program as its
// only allowed client and a stand-in updater that fails at once, or hangs
// while `hang()` is in force. Killed, with its updater runs, when it goes.
class TestDaemon {
public:
    explicit TestDaemon(const std::filesystem::path& root) : root_(root) {
        std::filesystem::create_directories(root_ / "support");
        std::filesystem::create_directories(root_ / "run");
        std::filesystem::create_directories(root_ / "bin");
        // The daemon runs only an updater in a folder nobody else can write.
        std::filesystem::permissions(root_ / "bin", std::filesystem::perms::owner_all);
        writeText(updater(), "#!/bin/sh\necho $$ >> '" + (root_ / "updater.pids").string() + "'\nif [ -e '" +
                                 (root_ / "hang").string() + "' ]; then exec sleep 60; fi\nexit 3\n");
        std::filesystem::permissions(updater(), std::filesystem::perms::owner_all);
    }
    ~TestDaemon() { kill(); }
    TestDaemon(const TestDaemon&) = delete;
    TestDaemon& operator=(const TestDaemon&) = delete;

    std::filesystem::path supportDir() const { return root_ / "support"; }
    std::filesystem::path runDir() const { return root_ / "run"; }
    std::filesystem::path socketPath() const { return shared::TolvaneDaemonXPC::socketPath(runDir()); }
    std::filesystem::path updater() const { return root_ / "bin" / "FerrowUpdater"; }
    void hang(bool hang) {
        if (hang) {
            writeText(root_ / "hang", "");
        } else {
            std::filesystem::remove(root_ / "hang");
        }
    }
    // Updater runs started so far.
    size_t updaterRuns() const {
        std::istringstream in(readText(root_ / "updater.pids"));
        size_t count = 0;
        for (std::string line; std::getline(in, line);) count += line.empty() ? 0 : 1;
        return count;
    }

    // Another executable the daemon accepts as a client (before start()).
    void allowClient(const std::filesystem::path& executable) { extraClients_.push_back(executable.string()); }

    // Starts the daemon and waits until it listens; false when it did not.
    bool start() {
        std::filesystem::remove(socketPath());
        std::vector<std::string> args = {FERROW_DAEMON_PATH,
                                         "--support-dir", supportDir().string(),
                                         "--run-dir", runDir().string(),
                                         "--log-dir", root_.string(),
                                         "--updater", updater().string(),
                                         "--unit-dir", (root_ / "units").string(),
                                         "--systemctl", "",
                                         "--first-check-delay", "86400",
                                         "--system-bus", "unix:path=" + (root_ / "no-bus").string(),
                                         "--allowed-client", std::filesystem::read_symlink("/proc/self/exe").string()};
        for (const std::string& client : extraClients_) {
            args.push_back("--allowed-client");
            args.push_back(client);
        }
        if (group* g = ::getgrgid(::getegid())) {
            args.push_back("--client-group");
            args.push_back(g->gr_name);
        }
        process_ = std::make_unique<TestProcess>(TestProcess::Options{args, {}, {}, {}, root_ / "daemon.out"});
        // The file appears at bind(), before listen(): wait for the listening socket.
        return waitUntil([&] { return listening(socketPath()) || process_->hasExited(); },
                         std::chrono::seconds(30)) &&
               !process_->hasExited();
    }

    // A Unix socket bound at `path` accepts connections (listed with
    // __SO_ACCEPTCON in /proc/net/unix).
    static bool listening(const std::filesystem::path& path) {
        std::ifstream in("/proc/net/unix");
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string number, references, protocol, flags, type, state, inode, name;
            if (!(fields >> number >> references >> protocol >> flags >> type >> state >> inode >> name)) continue;
            if (name == path.string() && flags == "00010000") return true;
        }
        return false;
    }

    // SIGKILL to the daemon and to every updater it started.
    void kill() {
        if (process_) process_->kill();
        process_.reset();
        std::istringstream in(readText(root_ / "updater.pids"));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) ::kill(static_cast<pid_t>(std::stol(line)), SIGKILL);
        }
    }

    std::string output() const { return readText(root_ / "daemon.out") + readText(root_ / "tolvane-daemon.log"); }

private:
    std::filesystem::path root_;
    std::unique_ptr<TestProcess> process_;
    std::vector<std::string> extraClients_;
};

}  // namespace ferrow::test
