#pragma once

// The daemon and the DNS proxy of one test as real processes in a temporary
// folder, with a loopback upstream, driven through ferrowctl and DNS over UDP.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/ChildProcess.h"
#include "shared/TolvaneDaemonXPC.h"
#include "support/CpuGroup.h"
#include "support/DnsTestClient.h"
#include "support/TempDir.h"
#include "support/TestDnsServer.h"

extern char** environ;

namespace ferrow::e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline bool waitUntil(Clock::duration limit, const std::function<bool()>& condition,
               std::chrono::milliseconds interval = 20ms) {
    const auto deadline = Clock::now() + limit;
    while (true) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(interval);
    }
}

// A program started by the test, its output going to a file; stopped with
// SIGKILL when the test ends without stopping it.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { kill(); }

    void start(std::vector<std::string> args, const std::filesystem::path& output) {
        output_ = output;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int result = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + args[0]);
        }
        exitCode_.reset();
    }

    pid_t pid() const { return pid_; }
    std::string output() const { return test::readText(output_); }

    // True while the process has not ended (it is reaped when it has).
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
        pid_ = -1;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    std::optional<int> exitCode() const { return exitCode_; }

    // SIGTERM, then the exit code (-1 for a signal) once it ended within the
    // limit; nothing when it is still running.
    std::optional<int> terminate(Clock::duration limit) {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        if (waitUntil(limit, [this] { return !running(); }, 10ms)) return exitCode_;
        return std::nullopt;
    }

    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        test::waitForChild(pid_);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
    std::filesystem::path output_;
};

struct Ran {
    int exitCode = -1;
    std::string out;
};

// Runs a program to its end (killed after `limit`) and collects its standard
// output; its standard input is the file `input`.
inline Ran runProgram(std::vector<std::string> args, Clock::duration limit = 30s,
                      const std::filesystem::path& input = "/dev/null") {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int result = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    Ran ran;
    if (result != 0) {
        ::close(fds[0]);
        return ran;
    }
    const auto deadline = Clock::now() + limit;
    char buffer[4096];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            ::kill(pid, SIGKILL);
            ran.out += "\n(killed after the time limit)";
            break;
        }
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        ran.out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    ran.exitCode = test::waitForChild(pid);
    return ran;
}

// The A addresses of an answer as dotted text, in answer order.
inline std::vector<std::string> addressesOf(const std::vector<uint8_t>& m) {
    std::vector<std::string> out;
    if (m.size() < 12) return out;
    size_t pos = 12;
    auto skipName = [&] {
        while (pos < m.size()) {
            uint8_t length = m[pos];
            if ((length & 0xC0) == 0xC0) {
                pos += 2;
                return;
            }
            pos += 1 + length;
            if (length == 0) return;
        }
    };
    for (uint16_t q = 0; q < test::countAt(m, 4); ++q) {
        skipName();
        pos += 4;
    }
    for (uint16_t a = 0; a < test::countAt(m, 6) && pos < m.size(); ++a) {
        skipName();
        if (pos + 10 > m.size()) break;
        uint16_t type = test::countAt(m, pos);
        uint16_t length = test::countAt(m, pos + 8);
        pos += 10;
        if (pos + length > m.size()) break;
        if (type == 1 && length == 4) {
            out.push_back(std::to_string(m[pos]) + "." + std::to_string(m[pos + 1]) + "." + std::to_string(m[pos + 2]) +
                          "." + std::to_string(m[pos + 3]));
        }
        pos += length;
    }
    return out;
}

// Folders, a private copy of the updater, the upstream, the daemon and the
// proxy; their output is printed when a test fails, and they are stopped
// when it ends.
class StackFixture : public ::testing::Test {
protected:
    using json = nlohmann::json;
    static constexpr auto exitLimit = 20s;
    // How long a running proxy may take to follow a change.
    static constexpr auto pickUpLimit = 20s;

    test::TempDir dir;
    std::filesystem::path support = dir / "support";
    std::filesystem::path run = dir / "run";
    std::filesystem::path logs = dir / "logs";
    std::filesystem::path updater = dir / "bin" / "FerrowUpdater";
    test::TestDnsServer upstream;
    Process daemon;
    Process proxy;
    // When set (before startProxy()), the proxy is placed in it, as its unit places it.
    std::optional<test::CpuGroup> proxyGroup;
    uint16_t dnsPort = 0;
    // Queries this test sent to the proxy, and how many of them came back blocked.
    int64_t queriesSent = 0;
    int64_t blockedAnswers = 0;

    void SetUp() override {
        for (const auto& folder : {support, run, logs, updater.parent_path()}) {
            std::filesystem::create_directories(folder);
        }
        // The daemon runs only an updater owned by root or its own user in a
        // folder nobody else can write. A private copy satisfies that whatever
        // the build tree's permissions are; where temporary files cannot be
        // executed, the build tree's updater must satisfy it itself.
        struct statvfs volume {};
        if (::statvfs(updater.parent_path().c_str(), &volume) == 0 && !(volume.f_flag & ST_NOEXEC)) {
            std::filesystem::copy_file(UPDATER_PATH, updater);
            std::filesystem::permissions(updater, std::filesystem::perms(0755));
            std::filesystem::permissions(updater.parent_path(), std::filesystem::perms(0700));
        } else {
            updater = UPDATER_PATH;
            for (const auto& path : {updater, updater.parent_path()}) {
                struct stat info {};
                bool trusted = ::stat(path.c_str(), &info) == 0 && (info.st_uid == 0 || info.st_uid == ::geteuid()) &&
                               !(info.st_mode & (S_IWGRP | S_IWOTH));
                if (!trusted) {
                    GTEST_SKIP() << "the daemon would refuse to run " << updater
                                 << ": it and its folder must be owned by root or this user and not writable by "
                                    "group or others, and " << dir.path() << " does not allow executing a copy";
                }
            }
        }

        upstream.addA("probe.example", {192, 0, 2, 1}, 300);
        std::ofstream(dir / "provider.json") << R"({"providerName": "Loopback upstream", "servers": ["127.0.0.1:)"
                                             << upstream.port() << "\"]}";
        std::ofstream(dir / "resolv.conf") << "nameserver 127.0.0.254\n";
    }

    void TearDown() override {
        if (HasFailure()) printOutputs({});
        stopProcesses({&proxy, &daemon});
    }

    // The processes' output files, `extra` among them, and every log file.
    void printOutputs(std::vector<std::filesystem::path> extra) {
        for (const auto& file : {dir / "daemon.out", dir / "proxy.out", dir / "proxy.log"}) extra.push_back(file);
        for (const auto& file : extra) {
            std::cerr << "--- " << file.filename().string() << "\n" << test::readText(file);
        }
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(logs, error)) {
            std::cerr << "--- " << entry.path().filename().string() << "\n" << test::readText(entry.path());
        }
    }

    // SIGTERM, then SIGKILL past the limit. A daemon stopped by a signal ends
    // its updater run too.
    void stopProcesses(std::vector<Process*> processes) {
        for (Process* process : processes) {
            if (process->pid() > 0 && !process->terminate(exitLimit)) process->kill();
        }
    }

    // Whether process `pid` has the UDP socket bound to 127.0.0.1:`port`.
    static bool holdsUdpPort(pid_t pid, uint16_t port) {
        std::ifstream table("/proc/net/udp");
        std::string line;
        std::getline(table, line);
        std::string inode;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const auto colon = local.find(':');
            if (colon != std::string::npos && local.substr(0, colon) == "0100007F" &&
                std::stoul(local.substr(colon + 1), nullptr, 16) == port) {
                break;
            }
            inode.clear();
        }
        if (inode.empty()) return false;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            if (std::filesystem::read_symlink(entry.path(), error).string() == "socket:[" + inode + "]") return true;
        }
        return false;
    }

    // Ready once it answers a query and holds the port; on a port someone
    // else holds, another port is tried.
    void startProxy() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            dnsPort = test::randomHighPort();
            proxy.start({PROXY_PATH, "--support-dir", support.string(), "--run-dir", run.string(), "--listen",
                         "127.0.0.1:" + std::to_string(dnsPort), "--config", dir.file("provider.json"), "--resolv-conf",
                         dir.file("resolv.conf"), "--log-file", dir.file("proxy.log"), "--log-dir", logs.string()},
                        dir / "proxy.out");
            int64_t answered = 0;
            bool ready = waitUntil(20s, [&] {
                if (!proxy.running()) return true;
                test::UdpClient client(dnsPort);
                // An unbound port fails at once; a bound one answers well within the limit.
                auto answer = client.exchange(test::makeQuery("probe.example", 1), 2000ms);
                if (answer) ++answered;
                return answer.has_value();
            }, 50ms);
            // Whoever else holds the port answers too: the probes count only
            // once the port is the proxy's.
            if (ready && proxy.running() && holdsUdpPort(proxy.pid(), dnsPort)) {
                queriesSent += answered;
                if (proxyGroup) proxyGroup->add(proxy.pid());
                return;
            }
            proxy.kill();
        }
        FAIL() << "the DNS proxy did not start";
    }

    // The daemon with its folders, ferrowctl as its client and the updater;
    // `extra` adds or overrides options.
    void startDaemon(const std::vector<std::string>& extra) {
        launchDaemon(extra);
        const auto socket = shared::TolvaneDaemonXPC::socketPath(run);
        ASSERT_TRUE(waitUntil(30s, [&] { return std::filesystem::exists(socket) || !daemon.running(); }) &&
                    daemon.running())
            << "the daemon did not listen";
    }

    // startDaemon() without waiting for it to listen.
    void launchDaemon(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {DAEMON_PATH,
                                         "--support-dir", support.string(),
                                         "--run-dir", run.string(),
                                         "--log-dir", logs.string(),
                                         "--allowed-client", FERROWCTL_PATH,
                                         "--updater", updater.string(),
                                         "--unit-dir", (dir / "units").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        daemon.start(args, dir / "daemon.out");
    }

    // One method call through ferrowctl; its reply parsed. ferrowctl exits 1
    // for a reply with "success": false, else 0.
    json ctl(std::vector<std::string> arguments) {
        std::vector<std::string> args = {FERROWCTL_PATH, "--run-dir", run.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        Ran ran = runProgram(args);
        json reply = json::parse(ran.out, nullptr, false);
        EXPECT_FALSE(reply.is_discarded()) << arguments.front() << ": " << ran.out;
        if (reply.is_discarded()) return json::object();
        const bool refused = reply.is_object() && reply.value("success", true) == false;
        EXPECT_EQ(ran.exitCode, refused ? 1 : 0) << arguments.front() << ": " << ran.out;
        return reply;
    }

    // The A addresses the proxy answers for `name` ("timeout" when none came).
    std::string ask(const std::string& name) {
        test::UdpClient client(dnsPort);
        static uint16_t id = 0x4000;
        auto answer = client.exchange(test::makeQuery(name, 1, ++id), 3000ms);
        ++queriesSent;
        if (!answer) return "timeout";
        auto addresses = addressesOf(*answer);
        std::string text;
        for (const auto& a : addresses) text += (text.empty() ? "" : ",") + a;
        if (text == "0.0.0.0") ++blockedAnswers;
        if (text.empty()) text = "rcode " + std::to_string(test::rcodeOf(*answer));
        return text;
    }

    bool answersBlocked(const std::string& name, Clock::duration limit) {
        return waitUntil(limit, [&] { return ask(name) == "0.0.0.0"; }, 20ms);
    }

    json readJson(const std::filesystem::path& path) {
        json value = json::parse(test::readText(path), nullptr, false);
        EXPECT_FALSE(value.is_discarded()) << path << " is not JSON: " << test::readText(path);
        return value;
    }
};

}  // namespace ferrow::e2e
