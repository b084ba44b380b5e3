// The whole protection stack as separate processes on loopback: the
// distribution server serving the demo list, the daemon whose ensure-installed
// loop runs the updater, and the DNS proxy forwarding to a loopback upstream,
// driven by real clients (ferrowctl, DNS over UDP) and read back through the
// shared files.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "format/V4Artifact.h"
#include "format/V4Manifest.h"
#include "platform/CaptureLogSink.h"
#include "shared/ChildProcess.h"
#include "shared/InstalledBlocklistInfo.h"
#include "shared/QueryLogMmapReader.h"
#include "shared/QueryLogRing.h"
#include "shared/StatsDatabase.h"
#include "shared/TolvaneDaemonXPC.h"
#include "support/DnsTestClient.h"
#include "support/HourlyStatsSum.h"
#include "support/TempDir.h"
#include "support/TestDnsServer.h"

extern char** environ;

namespace ferrow {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using shared::QueryStatus;
using Clock = std::chrono::steady_clock;

// Bounds for waits that depend on other processes. They are generous because
// the suite runs under ASan on small, loaded CI machines; every wait polls and
// returns as soon as its condition holds.
constexpr auto installLimit = 60s;
constexpr auto pickUpLimit = 20s;
constexpr auto statsLimit = 20s;
constexpr auto exitLimit = 20s;
// A user-list change takes effect within one second; five seconds of slack for
// a loaded machine under ASan. A behaviour check, not a speed measurement.
constexpr auto userListLimit = 5s;

const char* const settingsLockedText = "Settings are locked. Unlock parental controls to make changes.";

platform::Logger quietLogger() {
    return platform::Logger("test", "reader", {std::make_shared<platform::CaptureLogSink>()});
}

bool waitUntil(Clock::duration limit, const std::function<bool()>& condition,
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

// Runs a program to its end (killed after `limit`) and collects its standard output.
Ran runProgram(std::vector<std::string> args, Clock::duration limit = 30s) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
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
std::vector<std::string> addressesOf(const std::vector<uint8_t>& m) {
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

bool hasDefaultRoute() {
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string interface, destination;
        if (fields >> interface >> destination && destination == "00000000") return true;
    }
    return false;
}

// Processes (other than this one) whose command line mentions `text`, as
// "pid: command line".
std::vector<std::string> processesMentioning(const std::string& text) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid()) continue;
        std::string commandLine = test::readText(entry.path() / "cmdline");
        if (commandLine.find(text) == std::string::npos) continue;
        for (auto& c : commandLine) {
            if (c == '\0') c = ' ';
        }
        found.push_back(name + ": " + commandLine);
    }
    return found;
}

// Names in the folder that an interrupted atomic write would leave behind.
std::vector<std::string> leftoverTemporaryFiles(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".new") || name.find(".tmp") != std::string::npos ||
            name.starts_with(".ferrow-download") || name.ends_with("-journal")) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

struct ProtectionStackEndToEndTest : ::testing::Test {
    test::TempDir dir;
    std::filesystem::path dist = dir / "dist";
    std::filesystem::path support = dir / "support";
    std::filesystem::path run = dir / "run";
    std::filesystem::path logs = dir / "logs";
    std::filesystem::path updater = dir / "bin" / "FerrowUpdater";
    test::TestDnsServer upstream;
    Process distserver;
    Process daemon;
    Process proxy;
    std::string baseUrl;
    uint16_t dnsPort = 0;
    // Queries this test sent to the proxy, and how many of them came back blocked.
    int64_t queriesSent = 0;
    int64_t blockedAnswers = 0;

    void SetUp() override {
        for (const auto& folder : {dist, support, run, logs, updater.parent_path()}) {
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
        upstream.addA("allowed.example", {192, 0, 2, 10}, 300);
        upstream.addA("newly-blocked.example", {192, 0, 2, 20}, 300);
        upstream.addA("second.example", {192, 0, 2, 30}, 300);
        std::ofstream(dir / "provider.json") << R"({"providerName": "Loopback upstream", "servers": ["127.0.0.1:)"
                                             << upstream.port() << "\"]}";
        std::ofstream(dir / "resolv.conf") << "nameserver 127.0.0.254\n";
    }

    void TearDown() override {
        if (HasFailure()) {
            for (const auto& file : {dir / "distserver.out", dir / "daemon.out", dir / "proxy.out", dir / "proxy.log"}) {
                std::cerr << "--- " << file.filename().string() << "\n" << test::readText(file);
            }
            for (const auto& entry : std::filesystem::directory_iterator(logs)) {
                std::cerr << "--- " << entry.path().filename().string() << "\n" << test::readText(entry.path());
            }
        }
        // A daemon stopped by a signal ends its updater run too.
        for (Process* process : {&proxy, &daemon, &distserver}) {
            if (process->pid() > 0 && !process->terminate(exitLimit)) process->kill();
        }
    }

    // Starts the distribution server and returns its base URL.
    std::string startDistributionServer() {
        distserver.start({DISTSERVER_PATH, "--root", dist.string(), "--ca-out", dir.file("ca.pem")},
                         dir / "distserver.out");
        std::string url;
        const std::string marker = " at https://127.0.0.1:";
        waitUntil(30s, [&] {
            std::string out = distserver.output();
            auto at = out.find(marker);
            auto end = out.find('\n', at == std::string::npos ? 0 : at);
            if (at == std::string::npos || end == std::string::npos) return !distserver.running();
            url = out.substr(at + 4, end - at - 4);
            return true;
        });
        return url;
    }

    // The demo list built the way the updater fetches it: the manifest at
    // blocklists/v4/blocklist.json naming the gzip artifact by its absolute
    // URL, and an (empty) exception catalogue.
    void publishDemoDistribution() {
        const auto v4 = dist / "blocklists" / "v4";
        std::filesystem::create_directories(v4);
        std::filesystem::create_directories(dist / "blocklists" / "filter");
        const std::string demo = DEMO_LIST_DIR;
        Ran built = runProgram({V4TOOL_PATH, "build", "--registry", demo + "/registry.json", "--exact", demo + "/exact.txt",
                                "--wildcard", demo + "/wildcard.txt", "-o", (v4 / "blocklist-v4.bin").string(),
                                "--manifest", (v4 / "blocklist.json").string(), "--gzip", "--version", "1",
                                "--url", baseUrl + "/blocklists/v4/blocklist-v4.bin.gz"});
        ASSERT_EQ(built.exitCode, 0) << built.out;
        std::ofstream(dist / "blocklists" / "filter" / "exceptions.json") << R"({"version": 1, "bundles": []})";
    }

    // Ready once it answers a query; a port someone else holds gets no answer
    // and another port is tried.
    void startProxy() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            dnsPort = test::randomHighPort();
            proxy.start({PROXY_PATH, "--support-dir", support.string(), "--run-dir", run.string(), "--listen",
                         "127.0.0.1:" + std::to_string(dnsPort), "--config", dir.file("provider.json"), "--resolv-conf",
                         dir.file("resolv.conf"), "--log-file", dir.file("proxy.log"), "--log-dir", logs.string()},
                        dir / "proxy.out");
            bool ready = waitUntil(20s, [&] {
                if (!proxy.running()) return true;
                test::UdpClient client(dnsPort);
                // An unbound port fails at once; a bound one answers well within the limit.
                auto answer = client.exchange(test::makeQuery("probe.example", 1), 2000ms);
                if (answer) ++queriesSent;
                return answer.has_value();
            }, 50ms);
            if (ready && proxy.running()) return;
            proxy.kill();
        }
        FAIL() << "the DNS proxy did not start";
    }

    void startDaemon(const std::string& updaterBaseUrl, bool withCa) {
        std::vector<std::string> args = {DAEMON_PATH,
                                         "--support-dir", support.string(),
                                         "--run-dir", run.string(),
                                         "--log-dir", logs.string(),
                                         "--allowed-client", FERROWCTL_PATH,
                                         "--updater", updater.string(),
                                         "--updater-base-url", updaterBaseUrl,
                                         "--first-check-delay", "1",
                                         "--unit-dir", (dir / "units").string()};
        if (withCa) args.insert(args.end(), {"--updater-ca-file", dir.file("ca.pem")});
        daemon.start(args, dir / "daemon.out");
        const auto socket = shared::TolvaneDaemonXPC::socketPath(run);
        ASSERT_TRUE(waitUntil(30s, [&] { return std::filesystem::exists(socket) || !daemon.running(); }) &&
                    daemon.running())
            << "the daemon did not listen";
    }

    // One method call through ferrowctl; its reply parsed.
    json ctl(std::vector<std::string> arguments, int expectedExit = 0) {
        std::vector<std::string> args = {FERROWCTL_PATH, "--run-dir", run.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        Ran ran = runProgram(args);
        EXPECT_EQ(ran.exitCode, expectedExit) << arguments.front() << ": " << ran.out;
        json reply = json::parse(ran.out, nullptr, false);
        EXPECT_FALSE(reply.is_discarded()) << arguments.front() << ": " << ran.out;
        return reply.is_discarded() ? json::object() : reply;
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

    shared::QueryStatsSnapshot hourlySums() { return test::hourlyStatsSum(support); }

    json readJson(const std::filesystem::path& path) {
        json value = json::parse(test::readText(path), nullptr, false);
        EXPECT_FALSE(value.is_discarded()) << path << " is not JSON: " << test::readText(path);
        return value;
    }

    // Processes running this test's updater (matched by executable: the
    // daemon's command line names the updater too).
    size_t updaterProcesses() const {
        const auto path = std::filesystem::canonical(updater);
        size_t count = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            std::error_code unreadable;
            auto exe = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
            if (!unreadable && exe == path) ++count;
        }
        return count;
    }

    // After every process ended: nothing of this test still runs, and every
    // file in the support folder is whole.
    void expectCleanStop() {
        EXPECT_EQ(processesMentioning(dir.path().string()), std::vector<std::string>{});
        // The build tree's updater may be run by other tests at the same time.
        if (updater.string().starts_with(dir.path().string())) {
            EXPECT_EQ(updaterProcesses(), 0u);
        }
        EXPECT_EQ(leftoverTemporaryFiles(support), std::vector<std::string>{});
    }
};

TEST_F(ProtectionStackEndToEndTest, InstallsTheDemoListBlocksAndRecordsThenStopsCleanly) {
    baseUrl = startDistributionServer();
    ASSERT_FALSE(baseUrl.empty()) << "the distribution server did not start";
    ASSERT_NO_FATAL_FAILURE(publishDemoDistribution());
    // The proxy starts before any blocklist exists and must pick it up later.
    ASSERT_NO_FATAL_FAILURE(startProxy());
    ASSERT_NO_FATAL_FAILURE(startDaemon(baseUrl, true));
    EXPECT_EQ(ctl({"setFilteringEnabled", "true", "false"}).value("success", false), true);

    // The daemon's ensure-installed loop runs the updater after its first-check
    // delay; without a default route the loop waits for the network, so the
    // update is asked for through the daemon instead.
    if (!hasDefaultRoute()) {
        EXPECT_EQ(ctl({"triggerBlocklistUpdate"}).value("success", false), true);
    }
    const auto artifact = support / shared::InstalledBlocklistInfo::v4BlocklistFile;
    ASSERT_TRUE(waitUntil(installLimit, [&] { return std::filesystem::exists(artifact); }, 50ms))
        << "the updater did not install the demo blocklist";
    // The gzip download inflated and installed byte for byte; the file appears
    // under its name only once complete.
    EXPECT_TRUE(test::readText(artifact) == test::readText(dist / "blocklists" / "v4" / "blocklist-v4.bin"));

    // Demo names: an exact one and one below a wildcard rule.
    ASSERT_TRUE(answersBlocked("track.newsdaily.com", pickUpLimit)) << "the proxy did not pick up the blocklist";
    EXPECT_EQ(ask("cdn.adnimbus.com"), "0.0.0.0");
    const size_t upstreamBefore = upstream.receivedFor("allowed.example");
    EXPECT_EQ(ask("allowed.example"), "192.0.2.10");
    EXPECT_EQ(upstream.receivedFor("allowed.example"), upstreamBefore + 1);

    // A name the user blocks: answered (and cached) first, blocked once the list is saved.
    EXPECT_EQ(ask("newly-blocked.example"), "192.0.2.20");
    EXPECT_EQ(ctl({"setUserBlocklist", R"(["newly-blocked.example"])"}).value("success", false), true);
    const auto saved = Clock::now();
    const bool userBlocked = answersBlocked("newly-blocked.example", userListLimit);
    const auto userListMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - saved).count();
    RecordProperty("userBlocklistEffectiveMs", std::to_string(userListMs));
    EXPECT_TRUE(userBlocked) << "the user-blocked name was still answered " << userListMs << " ms after the change";

    // Parental control with a PIN, locked: a write without the PIN is refused
    // with the daemon's text and changes nothing; with the PIN it goes through.
    EXPECT_EQ(ctl({"enableParentalControl", "4321"}).value("success", false), true);
    EXPECT_EQ(ctl({"setParentalLockState", "true"}).value("success", false), true);
    json refused = ctl({"setUserBlocklist", "[]"});
    EXPECT_EQ(refused.value("success", true), false);
    EXPECT_EQ(refused.value("message", ""), settingsLockedText);
    EXPECT_EQ(readJson(support / "daemon-config.json").value("userBlocklist", json()),
              json::array({"newly-blocked.example"}));
    EXPECT_EQ(ask("newly-blocked.example"), "0.0.0.0");
    EXPECT_EQ(ctl({"setUserBlocklist", R"(["newly-blocked.example","second.example"])", "4321"}).value("success", false),
              true);
    EXPECT_TRUE(answersBlocked("second.example", userListLimit));
    EXPECT_EQ(ask("allowed.example"), "192.0.2.10");

    // Every query reaches stats.db (flushed on the proxy's timer) and the ring.
    shared::QueryStatsSnapshot sums;
    waitUntil(statsLimit, [&] { return (sums = hourlySums()).totalQueries >= queriesSent; }, 100ms);
    EXPECT_EQ(sums.totalQueries, queriesSent);
    EXPECT_EQ(sums.blockedQueries, blockedAnswers);
    EXPECT_EQ(sums.allowedQueries + sums.failedQueries, queriesSent - blockedAnswers);
    {
        shared::StatsDatabase db(support, quietLogger());
        std::set<std::string> topBlocked;
        for (const auto& [domain, count] : db.getTopBlockedDomains(20)) topBlocked.insert(domain);
        EXPECT_TRUE(topBlocked.count("track.newsdaily.com")) << ::testing::PrintToString(topBlocked);
        EXPECT_TRUE(topBlocked.count("newly-blocked.example")) << ::testing::PrintToString(topBlocked);
    }
    shared::QueryLogMmapReader ring(support / shared::QueryLogRing::fileName, quietLogger());
    auto items = ring.readEntries(shared::QueryLogRing::slotCount);
    EXPECT_EQ(static_cast<int64_t>(items.size()), queriesSent);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().domain, "allowed.example");  // newest first
    auto find = [&](const std::string& domain, QueryStatus status) -> const shared::QueryLogItem* {
        for (const auto& item : items) {
            if (item.domain == domain && item.status == status) return &item;
        }
        return nullptr;
    };
    const auto* demoBlock = find("track.newsdaily.com", QueryStatus::blocked);
    ASSERT_NE(demoBlock, nullptr);
    EXPECT_TRUE(demoBlock->category && demoBlock->category->starts_with("adsTrackers")) << demoBlock->category.value_or("");
    EXPECT_NE(find("cdn.adnimbus.com", QueryStatus::blocked), nullptr);
    EXPECT_NE(find("allowed.example", QueryStatus::allowed), nullptr);
    EXPECT_NE(find("newly-blocked.example", QueryStatus::allowed), nullptr);
    EXPECT_NE(find("newly-blocked.example", QueryStatus::blocked), nullptr);

    // SIGTERM ends every process with status 0.
    EXPECT_EQ(proxy.terminate(exitLimit), std::optional<int>(0)) << "DNS proxy";
    EXPECT_EQ(daemon.terminate(exitLimit), std::optional<int>(0)) << "daemon";
    EXPECT_EQ(distserver.terminate(exitLimit), std::optional<int>(0)) << "distribution server";
    expectCleanStop();
    EXPECT_TRUE(readJson(support / "config.json").is_object());
    EXPECT_TRUE(readJson(support / "daemon-config.json").is_object());
    EXPECT_TRUE(readJson(support / format::V4Manifest::fileName).is_object());
    EXPECT_TRUE(readJson(support / "exceptions.json").is_object());
    EXPECT_NO_THROW(format::V4Artifact artifactFile(artifact.string()));
}

TEST_F(ProtectionStackEndToEndTest, StoppingTheDaemonEndsARunningUpdater) {
    // A server that takes connections and never answers keeps the updater busy.
    int stalled = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(stalled, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(stalled, 16), 0);
    socklen_t length = sizeof address;
    ::getsockname(stalled, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    ASSERT_NO_FATAL_FAILURE(startDaemon(url, false));
    Process trigger;
    if (!hasDefaultRoute()) {
        trigger.start({FERROWCTL_PATH, "--run-dir", run.string(), "triggerBlocklistUpdate"}, dir / "trigger.out");
    }
    ASSERT_TRUE(waitUntil(installLimit, [&] { return updaterProcesses() > 0; }, 50ms))
        << "the daemon did not start the updater";

    // The daemon and its updater child both name this test's folders.
    EXPECT_GE(processesMentioning(dir.path().string()).size(), 2u);
    EXPECT_EQ(daemon.terminate(exitLimit), std::optional<int>(0));
    if (trigger.pid() > 0) waitUntil(exitLimit, [&] { return !trigger.running(); });
    ::close(stalled);
    expectCleanStop();
    EXPECT_FALSE(std::filesystem::exists(support / shared::InstalledBlocklistInfo::v4BlocklistFile));
}

}  // namespace
}  // namespace ferrow
