// Runs the real FerrowDaemon executable on temporary directories and talks to
// it through ferrowctl and raw socket connections.

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <grp.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DaemonTestSupport.h"
#include "daemon/ConfigService.h"
#include "daemon/DaemonLog.h"
#include "daemon/DaemonService.h"
#include "daemon/PinAttemptLimiter.h"
#include "platform/Notify.h"
#include "platform/RpcClient.h"
#include "shared/DaemonConfig.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/ExclusiveFileLock.h"
#include "shared/StatsDatabase.h"
#include "shared/TolvaneDaemonXPC.h"
#include "format/ArtifactFixtures.h"
#include "support/OtherUidLockHolder.h"
#include "support/TempDir.h"

// Checks the daemon from outside the process, through replies, exit codes, log text and the files
// it leaves behind. A DaemonProcess spawns the program on folders below a TempDir and returns once
// its socket exists; the fixture's ctl() and reply() then run ferrowctl through run(). Tests that
// need malformed bytes, or one connection kept over several calls, connect from the test process
// itself, which must then be among the allowed clients. Calls from another account go through
// runAs() and need root. Two daemons started one after the other share only the directory, and the
// first must have ended before the second starts.
extern char** environ;

using namespace ferrow::test;
using namespace std::chrono_literals;
using json = nlohmann::json;
using ferrow::shared::DaemonConfig;
using ferrow::shared::DarwinNotificationCenter;

namespace {

// Both paths are macros set by the build. ctlPath is the program the tests run and also the path
// passed to --allowed-client, and the connection log test expects it letter for letter in the
// daemon's log.
const std::filesystem::path daemonPath = FERROW_DAEMON_PATH;
const std::filesystem::path ctlPath = FERROWCTL_PATH;

// An exitCode of -1 means the program could not be spawned or did not end by a normal exit, for
// example because a signal killed it.
struct Ran {
    int exitCode = -1;
    std::string out;
};

// Runs a program with the given arguments and collects its standard output.
Ran run(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the started program. Only the duplicate on descriptor
    // 1 survives there, because dup2 does not copy the close-on-exec flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    std::vector<std::string> args = {program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // The pointers refer to the strings in args, so args must not change between here and the
    // spawn.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The parent's write end had to be closed first: while it is open, the read loop below would
    // never see the end of the output.
    Ran ran;
    if (spawned != 0) {
        ::close(pipeFds[0]);
        // A failed spawn is not thrown: the caller gets exitCode -1 and empty output, and there is
        // no child to wait for.
        return ran;
    }
    // Output is drained before waitpid. The other order could hang: a child blocked on a full pipe
    // never exits.
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) ran.out.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    // A signal can interrupt the wait; without the retry the child would stay unreaped and status
    // would still be 0, which reads as a successful exit.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// Runs a program as `uid`:`gid` (no other groups) and collects its standard
// output; `probe` instead runs in the child and its result is the exit code.
Ran runAs(uid_t uid, gid_t gid, const std::filesystem::path& program, const std::vector<std::string>& arguments,
          const std::function<int()>& probe = {}) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // The argument strings are built before fork(), so that on the way to execv the child only
    // uses memory that is already there.
    std::vector<std::string> args = {program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. Exit code 120 marks a failure here, so that a program never runs with more
        // rights than the test meant it to have.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(120);
        // _exit rather than exit: the child is a copy of the test process and must not run its
        // exit handlers or flush its buffered output a second time. With a probe, program and
        // arguments are not used.
        if (probe) ::_exit(probe());
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    Ran ran;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) ran.out.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The child's own codes arrive here too: 120 when the account could not be changed, 127 when
    // the program could not be executed.
    ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// Owns one daemon process. The constructor returns only when the daemon's socket exists, so a test
// may connect at once; the destructor stops a daemon the test has not stopped. pid_ is 0 once the
// process has been reaped, which keeps the destructor from signalling it again.
class DaemonProcess {
public:
    DaemonProcess(const TempDir& dir, std::vector<std::filesystem::path> allowed, std::vector<std::string> extra = {},
                  const std::filesystem::path& program = daemonPath) {
        // Every path the daemon is given lies below dir, so tests do not share state with each
        // other or with an installed daemon. The log folder is dir itself, which is why tests read
        // the log directly under dir and not under support.
        std::vector<std::string> args = {"--support-dir", (dir / "support").string(), "--run-dir",
                                         (dir / "run").string(), "--log-dir", dir.path().string(),
                                         "--updater", (dir / "FerrowUpdater").string(), "--unit-dir",
                                         (dir / "units").string(), "--systemctl", ""};
        // Options from the test come after the defaults, and each allowed client becomes its own
        // --allowed-client pair.
        args.insert(args.end(), extra.begin(), extra.end());
        for (const auto& path : allowed) {
            args.push_back("--allowed-client");
            args.push_back(path.string());
        }
        std::vector<std::string> all = {program.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // No file actions are passed, so the daemon writes to the test's own standard output and
        // error.
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start FerrowDaemon");
        }
        auto socket = ferrow::shared::TolvaneDaemonXPC::socketPath(dir / "run");
        // Polls for up to 10 s (1000 times 10 ms). The socket file is the only sign of readiness
        // used, so tests that look at start-up files right afterwards rely on the daemon having
        // written them before it listens.
        for (int i = 0; i < 1000 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(10ms);
        if (!std::filesystem::exists(socket)) throw std::runtime_error("FerrowDaemon did not listen");
    }
    ~DaemonProcess() {
        // After a successful stop() or terminate() pid_ is 0 and nothing is left to do. After a
        // terminate() that ran out of time it is still set, and this waits without a limit.
        if (pid_ > 0) stop();
    }
    pid_t pid() const { return pid_; }
    // Sends SIGTERM; the exit code when the daemon has ended within the limit.
    std::optional<int> terminate(std::chrono::milliseconds limit) {
        ::kill(pid_, SIGTERM);
        // steady_clock, so that a change of the system time neither shortens nor lengthens the
        // limit.
        auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            // WNOHANG returns 0 while the daemon still runs, which keeps the loop in charge of the
            // time limit; the pid comes back once it has ended and been reaped.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        // The daemon is still running and pid_ is kept, so the destructor can still stop it.
        return std::nullopt;
    }
    // Stops the daemon with SIGTERM; its exit code.
    int stop() {
        ::kill(pid_, SIGTERM);
        // Waits as long as the daemon takes. Call this only while pid_ is set: after it has become
        // 0, kill() would address the test's own process group.
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = 0;
};

// A connection that sends bytes no client class would produce.
class RawConnection {
public:
    // Connects from the test process, so the daemon sees the test executable as its peer; tests
    // using this class put self among the allowed clients.
    explicit RawConnection(const std::filesystem::path& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address and the "- 1" below keep sun_path terminated. A path too long for it
        // is cut short, and the connect then does not reach the daemon's socket.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("connect failed");
        }
        // With a 10 s limit on receiving, a daemon that neither replies nor closes makes the test
        // fail instead of hang.
        timeval timeout{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawConnection() { ::close(fd_); }
    // The daemon may close the connection before everything is sent.
    void sendAndFinish(const std::string& bytes) {
        // Sends in as many pieces as the socket takes, then shuts down the sending side only. The
        // daemon thus sees the end of the input, which turns a half frame into a truncated one
        // rather than one still on its way, while its answer can still be read.
        size_t offset = 0;
        while (offset < bytes.size()) {
            // MSG_NOSIGNAL: writing to a connection the daemon has already closed would otherwise
            // raise SIGPIPE and end the whole test program.
            ssize_t n = ::send(fd_, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
            if (n <= 0) break;
            offset += static_cast<size_t>(n);
        }
        ::shutdown(fd_, SHUT_WR);
    }
    bool closedWithoutReply() {
        char byte;
        // 0 is an orderly close. ECONNRESET counts as well, since a daemon that closes with unread
        // input still queued can cause a reset. A received byte is a reply and a timeout is a
        // connection left open; both give false.
        ssize_t n = ::recv(fd_, &byte, 1, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

private:
    int fd_ = -1;
};

// The four-byte length put before a frame, least significant byte first: 100 becomes 64 00 00 00
// in hex, and 3 becomes 03 00 00 00.
std::string lengthHeader(uint32_t size) {
    std::string header(4, '\0');
    for (int i = 0; i < 4; ++i) header[static_cast<size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xff);
    return header;
}

// GoogleTest makes a new fixture for each test, so each gets its own empty directory. A
// DaemonProcess that is local to a test body is destroyed, and so stopped, before dir goes away.
struct FerrowDaemonTest : ::testing::Test {
    TempDir dir;
    // The resolved path of the running test executable, for the allowed list of tests that connect
    // from this process.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");

    Ran ctl(std::vector<std::string> arguments) {
        // The option goes in front of the command, so that callers name only the call and its
        // arguments.
        arguments.insert(arguments.begin(), {"--run-dir", (dir / "run").string()});
        return run(ctlPath, arguments);
    }
    // ferrowctl exits 1 for a reply with "success": false, else 0.
    json reply(std::vector<std::string> arguments) {
        Ran ran = ctl(std::move(arguments));
        // The last argument turns off exceptions: output that is not JSON gives a discarded value,
        // which then fails the caller's comparison instead of ending the test with a parse error.
        json parsed = json::parse(ran.out, nullptr, false);
        // Only an object with "success": false is a refusal. A reply without that key, such as
        // {"value": false}, falls back to true and must come with exit code 0.
        const bool refused = parsed.is_object() && parsed.value("success", true) == false;
        EXPECT_EQ(ran.exitCode, refused ? 1 : 0) << ran.out;
        return parsed;
    }
    // A missing message is an explicit null, not an absent key, so comparing with this value also
    // checks that the reply carries both keys.
    static json outcome(bool success, std::optional<std::string> message = std::nullopt) {
        return {{"success", success}, {"message", message ? json(*message) : json(nullptr)}};
    }
};

TEST_F(FerrowDaemonTest, ParentalLockScenario) {
    // Held by pointer because the daemon is replaced further down by a second one on the same
    // directory.
    auto daemon = std::make_unique<DaemonProcess>(dir, std::vector<std::filesystem::path>{ctlPath});
    ferrow::platform::Logger quiet("test", "notify", {});
    DarwinNotificationCenter notifications(dir / "run", quiet);
    std::promise<void> listsChanged;
    std::atomic<bool> seen{false};
    notifications.observe(DarwinNotificationCenter::Name::userListsChanged, [&] {
        // A promise can be set only once, and a second notification would make set_value throw;
        // exchange lets only the first one through.
        if (!seen.exchange(true)) listsChanged.set_value();
    });

    EXPECT_EQ(reply({"enableParentalControl", "1234"}), outcome(true));
    EXPECT_EQ(reply({"getParentalLockState"}), json({{"value", true}}));

    // The stored PIN: base64 of a 32-byte hash and of a 16-byte salt, not world-readable.
    auto configPath = dir / "support" / ferrow::daemon::ConfigService::fileName;
    DaemonConfig stored = DaemonConfig::decode(readFile(configPath));
    // Base64 turns each started group of 3 bytes into 4 characters: 32 bytes make 11 groups, so 44
    // characters, and 16 bytes make 6 groups, so 24.
    EXPECT_EQ(stored.parentalControlPinHash.value_or("").size(), 44u);
    EXPECT_EQ(stored.parentalControlSalt.value_or("").size(), 24u);
    EXPECT_EQ(fileMode(configPath), 0640u);

    EXPECT_EQ(reply({"setUserAllowlist", "allowed.example"}),
              outcome(false, "Settings are locked. Unlock parental controls to make changes."));
    // A refused change must not announce itself. This is checked before the accepted call below,
    // which does set the flag.
    EXPECT_FALSE(seen.load());
    EXPECT_EQ(reply({"setUserAllowlist", "allowed.example", "1234"}), outcome(true));
    EXPECT_EQ(listsChanged.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reply({"getUserAllowlist"}), json({{"values", {"allowed.example"}}}));

    EXPECT_EQ(reply({"setParentalLockState", "false"}), outcome(false, "PIN is required for this operation"));
    // Five wrong attempts start the pause. From then on even the right PIN gets the same false as
    // a wrong one.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(reply({"validatePin", "0000"}), json({{"value", false}}));
    EXPECT_EQ(reply({"validatePin", "1234"}), json({{"value", false}}));  // paused
    EXPECT_EQ(reply({"setParentalLockState", "false"}), outcome(false, "PIN is required for this operation"));

    // The pause outlives the process.
    EXPECT_EQ(daemon->stop(), 0);
    daemon = std::make_unique<DaemonProcess>(dir, std::vector<std::filesystem::path>{ctlPath});
    EXPECT_EQ(reply({"validatePin", "1234"}), json({{"value", false}}));
    EXPECT_EQ(reply({"getParentalLockState"}), json({{"value", true}}));

    EXPECT_EQ(reply({"getAppRules"}), json({{"rules", json::array()}}));
}

TEST_F(FerrowDaemonTest, OnlyAllowedExecutablesGetAReply) {
    DaemonProcess daemon(dir, {ctlPath});
    // The same bytes under another path: what counts is which file the client runs, not what it
    // contains.
    auto copy = dir / "ferrowctl-copy";
    std::filesystem::copy_file(ctlPath, copy);
    ::chmod(copy.c_str(), 0755);
    Ran refused = run(copy, {"--run-dir", (dir / "run").string(), "getStatus"});
    // ferrowctl exits with 3 when it gets no reply, unlike the 1 of a reply that says no.
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(ctl({"getStatus"}).exitCode, 0);
    EXPECT_NE(readFile(dir / ferrow::daemon::DaemonLog::fileName).find("Refused Rpc connection"), std::string::npos);
}

// A member of the client group running the allowed ferrowctl with a module
// from its home folder preloaded, which scrubs LD_PRELOAD from its environment
// block before it connects: the daemon sees the module among its mappings and
// refuses it; the same program without the module is answered.
TEST_F(FerrowDaemonTest, AClientRunningCodeFromAnotherAccountsFileIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "the client runs as another user: needs root";
    const uid_t nobody = 65534;
    // The group is looked up by number because its name differs between systems, while
    // --client-group is given the name.
    const ::group* clients = ::getgrgid(65534);
    if (!clients) GTEST_SKIP() << "no group 65534";
    ::chmod(dir.path().c_str(), 0755);
    const auto home = dir / "home";
    std::filesystem::create_directories(home);
    const auto module = home / std::filesystem::path(FERROW_PEER_PROBE_MODULE).filename();
    std::filesystem::copy_file(FERROW_PEER_PROBE_MODULE, module);
    // Home and module belong to the client's account, so the module is code that someone other
    // than root can change. That ownership is what the daemon is expected to object to.
    ASSERT_EQ(::chown(home.c_str(), nobody, clients->gr_gid), 0);
    ASSERT_EQ(::chown(module.c_str(), nobody, clients->gr_gid), 0);
    DaemonProcess daemon(dir, {ctlPath}, {"--client-group", clients->gr_name});

    // Through execve: a program in between would load the module first, and
    // it would scrub the variable before ferrowctl started.
    auto runCtl = [&](std::vector<std::string> environment) {
        // The preloaded module comes ahead of the AddressSanitizer runtime, which would otherwise
        // stop the program at start-up. execve replaces the whole environment, so options already
        // set for the test run are copied, with the extra one last.
        const char* asan = std::getenv("ASAN_OPTIONS");
        environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                              "verify_asan_link_order=0");
        std::vector<std::string> args = {ctlPath.string(), "--run-dir", (dir / "run").string(), "getStatus"};
        std::vector<char*> argv, envp;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        // With a probe runAs ignores its program arguments. The lambda executes ferrowctl itself,
        // because the plain path would pass on the test's environment instead of this one.
        return runAs(nobody, clients->gr_gid, ctlPath, {}, [&] {
            ::execve(argv[0], argv.data(), envp.data());
            return 127;
        });
    };
    // The control run: same account, group and program without the module. It shows that the
    // refusal below is caused by the module and not by the account.
    const Ran plain = runCtl({});
    EXPECT_EQ(plain.exitCode, 0) << plain.out;
    EXPECT_EQ(json::parse(plain.out, nullptr, false).value("daemonVersion", ""), FERROW_DAEMON_VERSION) << plain.out;

    const Ran loaded = runCtl({"LD_PRELOAD=" + module.string()});
    EXPECT_EQ(loaded.exitCode, 3) << loaded.out;
    EXPECT_EQ(loaded.out, "");
    const std::string log = readFile(dir / ferrow::daemon::DaemonLog::fileName);
    EXPECT_NE(log.find("runs code from " + module.string() + ", which not only root can write"), std::string::npos)
        << log;
    // The variable was already gone when the daemon looked, so the refusal has to rest on the
    // mapped file. This line in the log would mean that the module had not scrubbed it.
    EXPECT_EQ(log.find("was started with LD_PRELOAD set"), std::string::npos) << log;
}

TEST_F(FerrowDaemonTest, BrokenFramesCloseOnlyTheirConnection) {
    DaemonProcess daemon(dir, {ctlPath, self});
    // A fixed seed, so a failure can be repeated with the same bytes.
    std::mt19937 random(7);
    std::string noise(1 << 20, '\0');
    for (auto& byte : noise) byte = static_cast<char>(random());
    // Each input breaks the framing in its own way: noise without structure, a length of
    // 4294967295 followed by 2 bytes, 24 bytes of an announced 100, and 2 of the 4 header bytes.
    // The last one gives its size explicitly because it contains a zero byte.
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"1 MB of random bytes", noise},
        {"oversized length", lengthHeader(0xFFFFFFFFu) + "{}"},
        {"truncated frame", lengthHeader(100) + R"({"id":1,"method":"getSta)"},
        {"truncated header", std::string("\x10\x00", 2)},
    };
    auto socket = ferrow::shared::TolvaneDaemonXPC::socketPath(dir / "run");
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        RawConnection connection(socket);
        connection.sendAndFinish(bytes);
        EXPECT_TRUE(connection.closedWithoutReply());
        // Asked over a new connection while the broken one is still open on this side: the daemon
        // has to survive the bad input and keep answering others.
        EXPECT_EQ(reply({"getStatus"})["daemonVersion"], FERROW_DAEMON_VERSION);
    }
}

TEST_F(FerrowDaemonTest, DamagedConfigurationIsMovedAsideAndTheLastGoodCopyLoaded) {
    DaemonProcess daemon(dir, {ctlPath});
    ASSERT_EQ(reply({"setUserBlocklist", "kept.example,second.example"}), outcome(true));
    auto configPath = dir / "support" / ferrow::daemon::ConfigService::fileName;
    writeFile(configPath, "{\"userBlocklist\": [");  // damaged in place
    // The file is damaged while the daemon runs, so this call has to notice it, fall back to the
    // good copy and still answer with both entries.
    EXPECT_EQ(reply({"getUserBlocklist"}), json({{"values", {"kept.example", "second.example"}}}));
    // The good content must also be back on disk under the normal name, not only in the reply.
    EXPECT_EQ(DaemonConfig::decode(readFile(configPath)).userBlocklist,
              (std::vector<std::string>{"kept.example", "second.example"}));
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "support")) {
        if (entry.path().filename().string().starts_with("daemon-config.json.corrupt-")) {
            ++aside;
            // The damaged bytes are kept unchanged for a later look; exactly one such file may
            // appear.
            EXPECT_EQ(readFile(entry.path()), "{\"userBlocklist\": [");
        }
    }
    EXPECT_EQ(aside, 1);
    std::string log = readFile(dir / ferrow::daemon::DaemonLog::fileName);
    EXPECT_NE(log.find("[ERROR] [daemon] ERROR: Failed to load config: "), std::string::npos) << log;
}

TEST_F(FerrowDaemonTest, ConcurrentAdditionsThroughTheSocketAreAllKept) {
    DaemonProcess daemon(dir, {ctlPath, self});
    // Every addition loads and rewrites the whole file, so the cost grows with
    // the square of the entries; under AddressSanitizer that takes about a
    // minute for 3200, so sanitizer builds add 800.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int additions = 50;
#else
    constexpr int additions = 200;
#endif
    constexpr int threads = 16;
    auto socket = ferrow::shared::TolvaneDaemonXPC::socketPath(dir / "run");
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            try {
                // One connection per thread, so the additions really compete inside the daemon
                // instead of queueing on a shared client.
                ferrow::platform::RpcClient client(socket, ferrow::platform::Logger("test", "rpc", {}));
                for (int i = 0; i < additions; ++i) {
                    // The names are unique over all threads, for example t3-n17, so an update
                    // overwritten by another thread shows up as a missing name.
                    json args = {{"bundleIdentifier", "t" + std::to_string(t) + "-n" + std::to_string(i)},
                                 {"enabled", true},
                                 {"defaultEnabled", false}};
                    json answer = client.callSync("setExceptionBundle:enabled:defaultEnabled:pin:reply:", args);
                    if (answer != outcome(true)) ++failures;
                }
            } catch (const std::exception&) {
                // An exception leaving a thread function would end the whole program. It is
                // counted once, although the thread also gives up its remaining additions.
                ++failures;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(failures.load(), 0);
    json preferences = reply({"getExceptionPreferences"});
    // A set, so an entry listed twice cannot make up for a lost one: the size must be 16 times
    // 200, or 16 times 50 in a sanitizer build.
    std::set<std::string> optedIn;
    for (const auto& id : preferences["optedIn"]) optedIn.insert(id.get<std::string>());
    EXPECT_EQ(optedIn.size(), static_cast<size_t>(threads * additions));
    EXPECT_TRUE(optedIn.count("t15-n" + std::to_string(additions - 1)));
}

TEST_F(FerrowDaemonTest, UnlockWindowIsPerConnection) {
    DaemonProcess daemon(dir, {ctlPath, self});
    ASSERT_EQ(reply({"enableParentalControl", "1234"}), outcome(true));
    auto socket = ferrow::shared::TolvaneDaemonXPC::socketPath(dir / "run");
    // Two connections from the same process, so the connection is the only thing that tells the
    // two clients apart.
    ferrow::platform::RpcClient parent(socket, ferrow::platform::Logger("test", "rpc", {}));
    ferrow::platform::RpcClient child(socket, ferrow::platform::Logger("test", "rpc", {}));
    EXPECT_EQ(parent.callSync("validatePin:reply:", {{"pin", "1234"}}), json({{"value", true}}));
    // The parent's valid PIN has just opened its window. The child, asking in between, must still
    // be told to give a PIN.
    EXPECT_EQ(child.callSync("setParentalLockStateWithLocked:reply:", {{"locked", false}}),
              outcome(false, "PIN is required for this operation"));
    EXPECT_EQ(parent.callSync("setParentalLockStateWithLocked:reply:", {{"locked", false}}), outcome(true));
    EXPECT_EQ(reply({"getParentalLockState"}), json({{"value", false}}));
}

TEST_F(FerrowDaemonTest, EnsureLoopInstallsTheArtifactOnce) {
    auto artifact = dir.write("artifact", ferrow::format::V4Writer::write(ferrow::format::fixtures::smallInput()).bytes);
    auto runs = dir / "runs";
    writeFile(dir / "FerrowUpdater", "#!/bin/sh\necho \"$*\" >> " + runs.string() + "\ncp " + artifact +
                                         " blocklist-v4.bin.tmp && mv blocklist-v4.bin.tmp blocklist-v4.bin\n");
    ::chmod((dir / "FerrowUpdater").c_str(), 0755);
    // A first delay of 0 makes the daemon look for the artifact right after its start.
    DaemonProcess daemon(dir, {ctlPath}, {"--first-check-delay", "0"});
    auto installed = dir / "support" / "blocklist-v4.bin";
    for (int i = 0; i < 2000 && !std::filesystem::exists(installed); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(installed));
    // The verification a second later finds it; the next check is 900 s away.
    std::this_thread::sleep_for(2s);
    // The script appends, so a second run would add a second line. Comparing the whole file
    // therefore checks the arguments and also that there was only one run.
    EXPECT_EQ(readFile(runs), "--update-blocklist --trigger daemon --support-dir " + (dir / "support").string() +
                                  " --run-dir " + (dir / "run").string() + "\n");
    EXPECT_EQ(daemon.stop(), 0);
}

TEST_F(FerrowDaemonTest, StopSignalEndsTheDaemonTheUpdaterAndTheSocket) {
    auto pids = dir / "updater-pid";
    // exec replaces the shell but keeps its process id, so the number written is that of the
    // sleeping process the daemon has to end.
    writeFile(dir / "FerrowUpdater", "#!/bin/sh\necho $$ > " + pids.string() + "\nexec sleep 60\n");
    ::chmod((dir / "FerrowUpdater").c_str(), 0755);
    DaemonProcess daemon(dir, {ctlPath}, {"--first-check-delay", "0"});
    // Waits until the file has content, up to 20 s: an existing but still empty file would be read
    // as pid 0.
    for (int i = 0; i < 2000 && readFile(pids).empty(); ++i) std::this_thread::sleep_for(10ms);
    pid_t updater = static_cast<pid_t>(std::atol(readFile(pids).c_str()));
    ASSERT_GT(updater, 0);
    ASSERT_FALSE(processEnded(updater));
    // The query-log ring was created at start-up.
    auto ring = dir / "support" / "query-logs.mmap";
    EXPECT_EQ(std::filesystem::file_size(ring), 608016u);
    EXPECT_EQ(fileMode(ring), 0640u);

    // Two seconds is far less than the updater's sleep of 60 s, so the daemon cannot pass by
    // waiting for the updater to finish by itself.
    EXPECT_EQ(daemon.terminate(2s), std::optional<int>(0));
    EXPECT_FALSE(std::filesystem::exists(ferrow::shared::TolvaneDaemonXPC::socketPath(dir / "run")));
    EXPECT_TRUE(processEndsSoon(updater));
}

// The application, a member of the client group, cannot write in the run
// folder's notifications (root's); the uninstall clean-up it asks the daemon
// for tells the other processes that filtering changed.
TEST_F(FerrowDaemonTest, UninstallCleanUpPostsTheFilteringChangeTheClientCannotPost) {
    if (::geteuid() != 0) GTEST_SKIP() << "the client runs as another user: needs root";
    const uid_t nobody = 65534;
    const ::group* clients = ::getgrgid(65534);
    if (!clients) GTEST_SKIP() << "no group 65534";
    // The clean-up ends by removing the daemon's own executable: a copy runs.
    const auto program = dir / "FerrowDaemon";
    std::filesystem::copy_file(daemonPath, program);
    // A small file in place of the application. Its path goes to the daemon as --app-path and is
    // repeated in the clean-up call.
    const auto app = dir / "install" / "Ferrow";
    std::filesystem::create_directories(app.parent_path());
    writeFile(app, "the application");
    ::chmod(dir.path().c_str(), 0755);
    DaemonProcess daemon(dir, {ctlPath}, {"--client-group", clients->gr_name, "--app-path", app.string()}, program);

    const auto folder = dir / "run" / "notify";
    const std::string name = DarwinNotificationCenter::Name::filteringStateChanged;
    std::promise<void> posted;
    std::atomic<bool> seen{false};
    // Watching starts before the clean-up is asked for, so the event cannot pass unseen.
    ferrow::platform::Notify observer(dir / "run", ferrow::platform::Logger("test", "Observer"));
    observer.startWatching([&](const std::string& event) {
        if (event == name && !seen.exchange(true)) posted.set_value();
    });
    // Tries, as the client's account, to create the event file for this notification. Only EACCES
    // counts as a pass: any other error would not show that permissions are what keeps the client
    // out. /bin/true is never run, since a probe is given.
    const Ran probe = runAs(nobody, clients->gr_gid, "/bin/true", {}, [&] {
        const int fd = ::open((folder / name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0664);
        return fd < 0 && errno == EACCES ? 0 : 1;
    });
    EXPECT_EQ(probe.exitCode, 0) << "the client could post in " << folder;

    const Ran cleanup = runAs(nobody, clients->gr_gid, ctlPath,
                              {"--run-dir", (dir / "run").string(), "performUninstallCleanup", "1", app.string()});
    ASSERT_EQ(cleanup.exitCode, 0) << cleanup.out;
    EXPECT_EQ(json::parse(cleanup.out, nullptr, false), outcome(true)) << cleanup.out;
    EXPECT_EQ(posted.get_future().wait_for(10s), std::future_status::ready);
    observer.stopWatching();
}

TEST_F(FerrowDaemonTest, SecondInstanceOnTheSameRunFolderDoesNotStart) {
    DaemonProcess first(dir, {ctlPath});
    // run() returns only when the program has closed its output, so this relies on the second
    // daemon giving up by itself. It gets the same folders as the first one.
    Ran second = run(daemonPath, {"--support-dir", (dir / "support").string(), "--run-dir", (dir / "run").string(),
                                  "--log-dir", dir.path().string()});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(reply({"getStatus"})["daemonVersion"], FERROW_DAEMON_VERSION);  // the first one still listens
}

// A lock file left by an earlier version (0644) and held by another account
// through a descriptor it opened then, each on its own: the daemon still
// starts, listens and writes config.json, and afterwards no other account
// can open its locks.
TEST_F(FerrowDaemonTest, LockFilesAnotherAccountHoldsDoNotStopTheDaemon) {
    if (::geteuid() != 0) GTEST_SKIP() << "another account's process needs root to start";
    for (const std::string held : {"support/config.json.lock", "run/FerrowDaemon.lock"}) {
        SCOPED_TRACE(held);
        // Each round has its own directory, so a lock file left from the previous round cannot
        // influence this one.
        TempDir home;
        ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);
        const std::vector<std::filesystem::path> locks = {home / "support/config.json.lock",
                                                          home / "run/FerrowDaemon.lock"};
        std::filesystem::create_directories(home / "support");
        std::filesystem::create_directories(home / "run");
        writeFile(home / held, "");
        // Set explicitly, because the mode of a newly written file depends on the umask.
        ASSERT_EQ(::chmod((home / held).c_str(), 0644), 0);
        OtherUidLockHolder other({home / held});
        // Makes sure the lock really is held before the daemon starts; otherwise the test would
        // pass without testing anything.
        ASSERT_EQ(other.held(), std::vector<bool>{true});

        DaemonProcess daemon(home, {ctlPath});
        Ran written = run(ctlPath, {"--run-dir", (home / "run").string(), "setFilteringEnabled", "false", "false"});
        EXPECT_EQ(json::parse(written.out, nullptr, false), outcome(true)) << written.out;
        // The reply alone is not enough: the new value must have reached config.json in spite of
        // the held lock.
        EXPECT_FALSE(json::parse(readFile(home / "support/config.json"))["filteringEnabled"].get<bool>());
        // Both locks are checked in each round, the one that was left over and the one the daemon
        // made itself.
        for (const auto& lock : locks) {
            SCOPED_TRACE(lock.filename().string());
            EXPECT_EQ(fileMode(lock), 0600u);
            EXPECT_EQ(OtherUidLockHolder::canOpen(lock), 0);
        }
    }
}

// A writer that keeps config.json.lock past the wait limit fails the write
// with a logged error, not the daemon: it starts and listens, the call
// behind the failing one is answered, and writes go through once the lock is
// let go.
TEST_F(FerrowDaemonTest, AConfigLockHeldPastTheLimitFailsTheWriteNotTheDaemon) {
    // Held by pointer so that reset() can let go of the lock in the middle of the test.
    auto holder = std::make_unique<ferrow::shared::ExclusiveFileLock>(dir / "support" / "config.json.lock");
    ASSERT_TRUE(holder->tryLockExclusive());
    // The limit is in milliseconds, as the log text checked below shows. It is short so that each
    // failing write costs the test only 300 ms.
    DaemonProcess daemon(dir, {ctlPath}, {"--lock-wait-limit", "300"});

    // Runs in a second thread because the call blocks while the daemon waits for the lock; the
    // status call can be sent in the meantime.
    auto write = std::async(std::launch::async, [&] { return reply({"setFilteringEnabled", "false", "false"}); });
    EXPECT_EQ(reply({"getStatus"})["daemonVersion"], FERROW_DAEMON_VERSION);
    EXPECT_EQ(write.get(), outcome(false, "Failed to write configuration"));
    const std::string log = readFile(dir / ferrow::daemon::DaemonLog::fileName);
    const std::string gaveUp = "gave up waiting 300 ms for " + (dir / "support" / "config.json.lock").string();
    // Two attempts must each have run into the limit: the repair of config.json and the write
    // asked for by the call.
    EXPECT_NE(log.find("Failed to repair config.json: " + gaveUp), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to write config.json: " + gaveUp), std::string::npos) << log;

    holder.reset();
    EXPECT_EQ(reply({"setFilteringEnabled", "false", "false"}), outcome(true));
}

// The first start on a machine without any settings writes config.json with
// filtering on, as a fresh installation's (right after its own record, which
// is not taken for a lost config.json); from then on a config.json lost while
// it is stopped is damage, which the next start repairs and says.
TEST_F(FerrowDaemonTest, AFirstStartWritesConfigJsonAndLaterLossesAreRepaired) {
    const auto config = dir / "support" / "config.json";
    {
        DaemonProcess daemon(dir, {ctlPath});
        // Checked without waiting: the file has to be there by the time the daemon's socket is.
        ASSERT_TRUE(std::filesystem::exists(config));
        EXPECT_TRUE(json::parse(readFile(config))["filteringEnabled"].get<bool>());
        EXPECT_EQ(reply({"getStatus"})["filteringEnabled"], true);
        EXPECT_EQ(daemon.stop(), 0);
    }
    std::string log = readFile(dir / ferrow::daemon::DaemonLog::fileName);
    EXPECT_NE(log.find("A fresh installation: wrote config.json with filtering on"), std::string::npos) << log;
    // The two messages exclude each other: a first start must not be reported as a loss.
    EXPECT_EQ(log.find("config.json is missing"), std::string::npos) << log;

    ASSERT_TRUE(std::filesystem::remove(config));
    DaemonProcess daemon(dir, {ctlPath});
    ASSERT_TRUE(std::filesystem::exists(config));
    EXPECT_TRUE(json::parse(readFile(config))["filteringEnabled"].get<bool>());
    log = readFile(dir / ferrow::daemon::DaemonLog::fileName);
    EXPECT_NE(log.find("Wrote the missing config.json again from the daemon's record in daemon-config.json"),
              std::string::npos)
        << log;
    // Both runs write to the same log, so the first run's message is still in it. The inner find
    // locates that one and the outer search starts one character later, so only a second
    // occurrence fails the test.
    EXPECT_EQ(log.find("A fresh installation", log.find("A fresh installation") + 1), std::string::npos) << log;
}

// The parental lock is written to its third copy at every start, so that
// losing daemon-config.json, its copy and parental-lock.json together while
// the daemon runs keeps the lock on rather than lifting it.
TEST_F(FerrowDaemonTest, RemovingAllThreeCopiesOfTheParentalLockKeepsItOn) {
    DaemonProcess daemon(dir, {ctlPath});
    const auto third = dir / "support" / "parental-lock.json";
    // The copy has to exist before parental control is ever turned on; at this point it records
    // that the lock is off.
    ASSERT_TRUE(std::filesystem::exists(third));
    EXPECT_EQ(fileMode(third), 0600u);
    EXPECT_FALSE(json::parse(readFile(third))["parentalControlEnabled"].get<bool>());

    ASSERT_EQ(reply({"enableParentalControl", "1234"}), outcome(true));
    // All three go at once, while the daemon runs, so no copy on disk is left to restore the lock
    // from.
    for (const char* name : {"daemon-config.json", "daemon-config.json.bak", "parental-lock.json"}) {
        ASSERT_TRUE(std::filesystem::remove(dir / "support" / name)) << name;
    }
    EXPECT_EQ(reply({"isParentalControlEnabled"}), json({{"value", true}}));
    EXPECT_EQ(reply({"getParentalLockState"}), json({{"value", true}}));
    EXPECT_EQ(reply({"setUserAllowlist", "allowed.example"}),
              outcome(false, "Settings are locked. Unlock parental controls to make changes."));
    // Nobody takes the lock over with a PIN of their own: the way out is an administrator's.
    EXPECT_EQ(reply({"enableParentalControl", "5678"}), outcome(false, ferrow::daemon::DaemonService::pinLostText));
    // The refused attempt must not have stored its PIN either, so that PIN does not validate
    // afterwards.
    EXPECT_EQ(reply({"validatePin", "5678"}), json({{"value", false}}));
    EXPECT_EQ(reply({"getParentalLockState"}), json({{"value", true}}));
    const std::string log = readFile(dir / ferrow::daemon::DaemonLog::fileName);
    EXPECT_NE(log.find("parental control stays on and locked"), std::string::npos) << log;
}

TEST_F(FerrowDaemonTest, RefusedCallsExitWithOneAndPrintTheReply) {
    DaemonProcess daemon(dir, {ctlPath});
    Ran enabled = ctl({"enableParentalControl", "1234"});
    EXPECT_EQ(enabled.exitCode, 0) << enabled.out;
    // The first argument after the command is the new state; the PIN is an optional last one, left
    // out here and given in the call below.
    Ran refused = ctl({"setFilteringEnabled", "false", "false"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(json::parse(refused.out, nullptr, false),
              outcome(false, "Settings are locked. Unlock parental controls to make changes."));
    Ran withPin = ctl({"setFilteringEnabled", "false", "false", "1234"});
    EXPECT_EQ(withPin.exitCode, 0) << withPin.out;
    EXPECT_EQ(json::parse(withPin.out, nullptr, false), outcome(true));
    Ran flag = ctl({"validatePin", "0000"});  // a false value is an answer, not a refusal
    EXPECT_EQ(flag.exitCode, 0) << flag.out;
}

TEST_F(FerrowDaemonTest, StatusCarriesTodaysCountsFromTheStatisticsDatabase) {
    DaemonProcess daemon(dir, {ctlPath});
    const auto support = dir / "support";
    json status = reply({"getStatus"});
    // Nothing has been recorded yet, so both counts are 0. The check of the log further down shows
    // that these zeros did not come from a failed read.
    EXPECT_EQ(status["blockedCount"], 0);
    EXPECT_EQ(status["allowedCount"], 0);
    {
        ferrow::shared::StatsDatabase proxy(support, ferrow::platform::Logger("test", "stats", {}));
        // The second and third numbers come back as blockedCount 3 and allowedCount 6; the 10 and
        // the 1 are not looked at. The block ends the writer's life before the daemon is asked
        // again.
        proxy.recordQueryCounts(10, 3, 6, 1);
        proxy.drain();
    }
    status = reply({"getStatus"});
    EXPECT_EQ(status["blockedCount"], 3);
    EXPECT_EQ(status["allowedCount"], 6);
    EXPECT_EQ(status["filteringEnabled"].is_boolean(), true);
    const auto logPath = dir / ferrow::daemon::DaemonLog::fileName;
    EXPECT_EQ(readFile(logPath).find("Cannot read today's counts"), std::string::npos);

    // A file that is not a database: still an answer, with 0, and a log line.
    writeFile(support / "stats.db.garbage", std::string(8192, 'x'));
    // A rename replaces stats.db in one step, so the daemon finds either the good database or the
    // complete garbage, not something half written.
    std::filesystem::rename(support / "stats.db.garbage", support / "stats.db");
    status = reply({"getStatus"});
    EXPECT_EQ(status["blockedCount"], 0);
    EXPECT_EQ(status["allowedCount"], 0);
    EXPECT_EQ(status["daemonVersion"], FERROW_DAEMON_VERSION);
    EXPECT_NE(readFile(logPath).find("WARN: Cannot read today's counts from stats.db; reporting 0 blocked and 0 allowed"),
              std::string::npos)
        << readFile(logPath);
}

TEST_F(FerrowDaemonTest, AcceptedConnectionsAreLoggedFromArrivalToEnd) {
    DaemonProcess daemon(dir, {ctlPath, self});
    ASSERT_EQ(reply({"setLoggingLevel", "1"}), outcome(true));  // info lines are written from "normal" on
    ASSERT_EQ(reply({"getStatus"})["daemonVersion"], FERROW_DAEMON_VERSION);
    const auto logPath = dir / ferrow::daemon::DaemonLog::fileName;
    // The pid of ferrowctl's getStatus call: the last connection that came in.
    auto lastIncoming = [&] {
        const std::string text = readFile(logPath);
        // Searched from the end of the log, since earlier calls left the same kind of line. The
        // pid is the text from behind the marker to the end of that line.
        const std::string marker = "Incoming Rpc connection from PID ";
        size_t at = text.rfind(marker);
        return at == std::string::npos ? std::string() : text.substr(at + marker.size(), text.find('\n', at) - at - marker.size());
    };
    const std::string pid = lastIncoming();
    ASSERT_FALSE(pid.empty()) << readFile(logPath);
    const std::string accepted = "Accepted Rpc connection from PID " + pid + " (peer check passed: uid " +
                                 std::to_string(::geteuid()) + ", " + ctlPath.string() + ")";
    const std::string ended = "Rpc connection interrupted for PID " + pid;
    // The end of the connection may be logged after ferrowctl has already exited, so the log is
    // polled for up to 5 s.
    for (int i = 0; i < 500 && readFile(logPath).find(ended) == std::string::npos; ++i) std::this_thread::sleep_for(10ms);
    std::string log = readFile(logPath);
    const size_t incomingAt = log.find("Incoming Rpc connection from PID " + pid);
    const size_t acceptedAt = log.find(accepted);
    const size_t endedAt = log.find(ended);
    ASSERT_NE(acceptedAt, std::string::npos) << log;
    ASSERT_NE(endedAt, std::string::npos) << log;
    // Arrival, acceptance and end must appear in this order. The two asserts above matter here: a
    // missing line has the position npos, the largest value, and could make a comparison succeed.
    EXPECT_LT(incomingAt, acceptedAt);
    EXPECT_LT(acceptedAt, endedAt);

    // The daemon closes a connection whose frame is not JSON.
    const std::string invalidated = "Rpc connection invalidated for PID " + std::to_string(::getpid());
    {
        RawConnection raw(ferrow::shared::TolvaneDaemonXPC::socketPath(dir / "run"));
        // The length 3 matches the three bytes that follow, so the frame is complete and only its
        // content is wrong.
        raw.sendAndFinish(lengthHeader(3) + "{{{");
        EXPECT_TRUE(raw.closedWithoutReply());
    }
    for (int i = 0; i < 500 && readFile(logPath).find(invalidated) == std::string::npos; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    log = readFile(logPath);
    EXPECT_NE(log.find("Accepted Rpc connection from PID " + std::to_string(::getpid())), std::string::npos) << log;
    EXPECT_NE(log.find(invalidated), std::string::npos) << log;

    // A refused peer: only the refusal.
    auto copy = dir / "ferrowctl-copy";
    std::filesystem::copy_file(ctlPath, copy);
    ::chmod(copy.c_str(), 0755);
    EXPECT_EQ(run(copy, {"--run-dir", (dir / "run").string(), "getStatus"}).exitCode, 3);
    log = readFile(logPath);
    const size_t refusedAt = log.find("Refused Rpc connection from pid ");
    ASSERT_NE(refusedAt, std::string::npos) << log;
    // 32 is the length of the searched text "Refused Rpc connection from pid ". The pid runs from
    // there to the next colon: a line with "from pid 4321: ..." gives "4321".
    const std::string refusedPid = log.substr(refusedAt + 32, log.find(':', refusedAt) - refusedAt - 32);
    // The newline makes the whole number match: without it, pid 432 would also be found in a line
    // about 4321.
    EXPECT_EQ(log.find("Incoming Rpc connection from PID " + refusedPid + "\n"), std::string::npos) << log;
}

}  // namespace
