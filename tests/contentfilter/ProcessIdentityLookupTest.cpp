#include "platform/ProcessIdentityLookup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "HeldConnections.h"
#include "platform/ProcessIdentity.h"
#include "support/ProcessMaps.h"
#include "support/ScopedDescriptorLimit.h"
#include "support/TempDir.h"

extern char** environ;

namespace ferrow::platform {
namespace {

using Endpoint = ProcessIdentityLookup::Endpoint;
using Transport = ProcessIdentityLookup::Transport;
using test::mapsExecutable;

Endpoint endpointOf(int fd, bool peer) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (peer) {
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len);
    } else {
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    }
    Endpoint e;
    std::memcpy(e.address.data(), &a.sin_addr, 4);
    e.port = ntohs(a.sin_port);
    return e;
}

int boundSocket(int type) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

TEST(ProcessIdentityLookupTest, FindsTheCanonicalExecutableOwningALoopbackSocket) {
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    ProcessIdentityLookup lookup;

    int listener = boundSocket(SOCK_STREAM);
    ASSERT_EQ(::listen(listener, 1), 0);
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    socklen_t len = sizeof to;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&to), &len);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    EXPECT_EQ(lookup.identityForSocket(Transport::tcp, endpointOf(client, false), endpointOf(client, true)), self);

    int udpServer = boundSocket(SOCK_DGRAM);
    int udpClient = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    len = sizeof to;
    ::getsockname(udpServer, reinterpret_cast<sockaddr*>(&to), &len);
    ASSERT_EQ(::connect(udpClient, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    EXPECT_EQ(lookup.identityForSocket(Transport::udp, endpointOf(udpClient, false), endpointOf(udpClient, true)), self);

    // A four-tuple nobody holds.
    Endpoint nowhere = endpointOf(client, false);
    nowhere.port = 1;
    EXPECT_EQ(lookup.identityForSocket(Transport::tcp, nowhere, endpointOf(client, true)), "");
    for (int fd : {listener, client, udpServer, udpClient}) ::close(fd);
}

// A loopback listener and connections to it, each accepted so the backlog never fills.
class LoopbackConnections {
public:
    LoopbackConnections() {
        listener_ = boundSocket(SOCK_STREAM);
        ::listen(listener_, 64);
        socklen_t len = sizeof to_;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&to_), &len);
    }
    ~LoopbackConnections() {
        for (int fd : fds_) ::close(fd);
        ::close(listener_);
    }
    // A new connected client socket.
    int connect() {
        int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) != 0) return -1;
        fds_.push_back(client);
        fds_.push_back(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        return client;
    }
    // The server side of a connection some other socket made.
    int acceptOne() {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) <= 0) return -1;
        fds_.push_back(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        return fds_.back();
    }
    void close(int fd) {
        std::erase(fds_, fd);
        ::close(fd);
    }
    const sockaddr_in& address() const { return to_; }

private:
    int listener_ = -1;
    sockaddr_in to_{};
    std::vector<int> fds_;
};

// A socket that takes the number of a closed one: found whether or not its
// predecessor's flow was reported ended (then without reading the process whole).
TEST(ProcessIdentityLookupTest, FindsASocketThatTookTheNumberOfAClosedOne) {
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    for (bool reported : {false, true}) {
        SCOPED_TRACE(reported ? "its end reported" : "its end not reported");
        ProcessIdentityLookup lookup;
        LoopbackConnections connections;
        int first = connections.connect();
        const auto firstSocket =
            ProcessIdentityLookup::socketInfo(Transport::tcp, endpointOf(first, false), endpointOf(first, true));
        ASSERT_TRUE(firstSocket);
        EXPECT_EQ(lookup.pidForSocket(*firstSocket), ::getpid());
        connections.close(first);
        if (reported) lookup.forgetSocket(firstSocket->inode);
        int second = connections.connect();
        ASSERT_EQ(second, first) << "the number is taken again";
        const auto before = lookup.statistics();
        EXPECT_EQ(lookup.identityForSocket(Transport::tcp, endpointOf(second, false), endpointOf(second, true)), self);
        if (reported) {
            EXPECT_EQ(lookup.statistics().processesReadWhole, before.processesReadWhole);
        }
    }
}

// A socket of another account is found in that account's process, and
// sock_diag names that account.
TEST(ProcessIdentityLookupTest, FindsTheOwnerOfAnotherAccountsSocket) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another account";
    LoopbackConnections connections;
    sockaddr_storage to{};
    std::memcpy(&to, &connections.address(), sizeof(sockaddr_in));
    contentfilter::testing::HeldConnections other(to, sizeof(sockaddr_in), 1);
    ASSERT_EQ(other.opened(), 1);
    // The other account's socket is the peer of the connection the listener accepts.
    const int accepted = connections.acceptOne();
    ASSERT_GE(accepted, 0);
    const Endpoint local = endpointOf(accepted, true);
    const Endpoint remote = endpointOf(accepted, false);
    const auto socket = ProcessIdentityLookup::socketInfo(Transport::tcp, local, remote);
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket->uid, contentfilter::testing::HeldConnections::nobody);
    ProcessIdentityLookup lookup;
    EXPECT_EQ(lookup.identityForSocket(Transport::tcp, local, remote),
              std::filesystem::canonical("/proc/self/exe").string());
    EXPECT_NE(lookup.pidForSocket(*socket), ::getpid());
}

TEST(ProcessIdentityLookupTest, IdentityOfAnotherProcessIsTiedToItsStartTime) {
    ProcessIdentityLookup lookup;
    const char* argv[] = {"/bin/sleep", "10", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    auto start = lookup.processStartTime(pid);
    ASSERT_TRUE(start);
    EXPECT_EQ(lookup.identityForPid(pid), std::filesystem::canonical("/bin/sleep").string());
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_FALSE(lookup.processStartTime(pid));
    EXPECT_EQ(lookup.identityForPid(pid), "");  // gone: nothing, not the cached path
}

// The dynamic loader this test runs under, as the process maps it.
std::string dynamicLoader() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        auto slash = line.find('/');
        if (slash != std::string::npos && ProcessIdentity::isDynamicLoader(line.substr(slash))) {
            return line.substr(slash);
        }
    }
    return {};
}

// A process that runs another program keeps its pid and its start time: the
// owner of a socket it kept across is named by the program it runs now, not
// by the one it ran when first asked, the loader starting both or not.
TEST(ProcessIdentityLookupTest, AProcessThatRunsAnotherProgramIsNamedByIt) {
    const std::string loader = dynamicLoader();
    ASSERT_FALSE(loader.empty());
    const std::string shell = std::filesystem::canonical("/bin/sh").string();
    const std::string sleep = std::filesystem::canonical("/bin/sleep").string();
    struct Case {
        const char* name;
        std::vector<std::string> argv;  // a shell that runs sleep once a line comes
    };
    const std::vector<Case> cases = {
        {"started directly", {"/bin/sh", "-c", "read line; exec /bin/sleep 30"}},
        {"through the loader", {loader, "/bin/sh", "-c", "read line; exec " + loader + " /bin/sleep 30"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A connected UDP socket the process is the only one to hold, inherited across.
        const int server = boundSocket(SOCK_DGRAM);
        const int client = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        socklen_t length = sizeof to;
        ::getsockname(server, reinterpret_cast<sockaddr*>(&to), &length);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        const Endpoint local = endpointOf(client, false);
        const Endpoint remote = endpointOf(client, true);
        int input[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        std::vector<char*> argv;
        for (const auto& arg : c.argv) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(client);
        ::close(input[0]);
        auto mapped = [pid](const std::string& program) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!mapsExecutable(pid, program) && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return mapsExecutable(pid, program);
        };
        ProcessIdentityLookup lookup;
        EXPECT_TRUE(mapped(shell));
        EXPECT_EQ(lookup.identityForSocket(Transport::udp, local, remote), shell);
        EXPECT_EQ(lookup.identityForPid(pid), shell);
        ASSERT_EQ(::write(input[1], "\n", 1), 1);
        EXPECT_TRUE(mapped(sleep));
        EXPECT_EQ(lookup.identityForSocket(Transport::udp, local, remote), sleep);
        EXPECT_EQ(lookup.identityForPid(pid), sleep);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(input[1]);
        ::close(server);
    }
}

TEST(ProcessIdentityLookupTest, ProgramsStartedThroughTheLoaderAreNamedByTheProgram) {
    const std::string loader = dynamicLoader();
    ASSERT_FALSE(loader.empty());
    const std::string sleep = std::filesystem::canonical("/bin/sleep").string();
    test::TempDir dir;
    std::filesystem::copy_file(sleep, dir / "copied-sleep");
    std::filesystem::permissions(dir / "copied-sleep", std::filesystem::perms::owner_all);
    const std::string copy = std::filesystem::canonical(dir / "copied-sleep").string();
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::string cwd;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"started directly", {"/bin/sleep", "30"}, "", sleep},
        {"through the loader", {loader, "/bin/sleep", "30"}, "", sleep},
        {"with loader options", {loader, "--argv0", "renamed", "--library-path", "/nonexistent", "/bin/sleep", "30"},
         "", sleep},
        {"relative to its working directory", {loader, "./sleep", "30"}, std::filesystem::path(sleep).parent_path(),
         sleep},
        {"a copy is another program", {loader, copy, "30"}, "", copy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char*> argv;
        for (const auto& arg : c.argv) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!c.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, c.cwd.c_str());
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // A running program has been mapped by then; the loader maps it first.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!mapsExecutable(pid, c.expected) && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(ProcessIdentityLookup().identityForPid(pid), c.expected);
        EXPECT_EQ(ProcessIdentity().executablePath(pid), c.expected);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// Started through the loader by a link that is removed or pointed elsewhere
// once the program runs: the program is still the one mapped into the process.
// A process that maps a second program is named by the loader, never by its
// command line, which the process writes.
TEST(ProcessIdentityLookupTest, ProgramsStartedThroughTheLoaderByALinkKeepTheirNameWhenTheLinkChanges) {
    const std::string loader = dynamicLoader();
    ASSERT_FALSE(loader.empty());
    const std::string sleep = std::filesystem::canonical("/bin/sleep").string();
    const std::string cat = std::filesystem::canonical("/bin/cat").string();
    const std::string python = std::filesystem::canonical("/usr/bin/python3").string();
    std::string library;  // a library every one of these maps
    {
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line) && library.empty();) {
            if (auto at = line.find("/libc.so.6"); at != std::string::npos) library = line.substr(line.find('/'));
        }
    }
    ASSERT_FALSE(library.empty());
    const std::string mapsSleep =
        "import mmap, time\n"
        "f = open('" + sleep + "', 'rb')\n"
        "m = mmap.mmap(f.fileno(), 0, flags=mmap.MAP_PRIVATE, prot=mmap.PROT_READ | mmap.PROT_EXEC)\n"
        "time.sleep(30)\n";
    struct Case {
        const char* name;
        std::string target;      // of the link the loader is given
        std::string replacement;  // what the link points to then; empty: removed
        std::vector<std::string> arguments;
        std::string expected;
        std::string expectedAfter;
    };
    const std::vector<Case> cases = {
        {"link removed", sleep, "", {"30"}, sleep, sleep},
        {"link pointed at another program", sleep, cat, {"30"}, sleep, sleep},
        {"link pointed at a library the process maps", sleep, library, {"30"}, sleep, sleep},
        {"a second program mapped", python, "", {"-c", mapsSleep}, loader, loader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto link = dir / "program";
        std::filesystem::create_symlink(c.target, link);
        std::vector<std::string> args = {loader, link.string()};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(mapsExecutable(pid, c.target) && mapsExecutable(pid, sleep)) &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(ProcessIdentity::programPath("/proc", pid), c.expected);
        std::filesystem::remove(link);
        if (!c.replacement.empty()) std::filesystem::create_symlink(c.replacement, link);
        EXPECT_EQ(ProcessIdentityLookup().identityForPid(pid), c.expectedAfter);
        EXPECT_EQ(ProcessIdentity().executablePath(pid), c.expectedAfter);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace
}  // namespace ferrow::platform

namespace ferrow::platform {
namespace {

// The uid a test's unprivileged child runs as: nobody when the test is root.
uid_t childUid() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }

// A child that becomes `uid` (when it is not already) and runs `argv`, its
// standard input from `input` when given, `report` as its descriptor 3.
pid_t spawnAs(uid_t uid, const std::vector<std::string>& argv, int input = -1, int report = -1) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // System calls only: the test is threaded.
    // dup2 onto the same number keeps close-on-exec: cleared after.
    if (input >= 0 && (::dup2(input, STDIN_FILENO) < 0 || ::fcntl(STDIN_FILENO, F_SETFD, 0) != 0)) ::_exit(126);
    if (report >= 0 && (::dup2(report, 3) < 0 || ::fcntl(3, F_SETFD, 0) != 0)) ::_exit(126);
    if (uid != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
    if (::chdir("/") != 0) ::_exit(126);
    ::execve(args[0], args.data(), environ);
    ::_exit(127);
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Whether `uid` may make a user and mount namespace of its own (unshare -Urm).
bool userNamespacesUsable(uid_t uid) {
    if (::access("/usr/bin/unshare", X_OK) != 0) return false;
    const int status = waitFor(spawnAs(uid, {"/usr/bin/unshare", "-Urm", "/bin/true"}));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a process's executable link says, and the file it leads to.
struct Running {
    std::string link;
    struct stat file {};
};

std::optional<Running> running(pid_t pid) {
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    Running now;
    std::error_code error;
    now.link = std::filesystem::read_symlink(exe, error).string();
    if (error || ::stat(exe.c_str(), &now.file) != 0) return std::nullopt;
    return now;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

struct stat statOf(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

// Whether the process maps the file `file` executable.
bool mapsFile(pid_t pid, const struct stat& file) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device;
        uint64_t inode = 0;
        fields >> range >> permissions >> offset >> device >> inode;
        unsigned major = 0, minor = 0;
        if (permissions.size() > 2 && permissions[2] == 'x' && inode == file.st_ino &&
            std::sscanf(device.c_str(), "%x:%x", &major, &minor) == 2 && major == ::major(file.st_dev) &&
            minor == ::minor(file.st_dev)) {
            return true;
        }
    }
    return false;
}

// Waits, within 20 s, until `ready` holds for the process.
bool waitUntilRunning(pid_t pid, const std::function<bool(const Running&)>& ready) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        auto now = running(pid);
        if (now && ready(*now)) return true;
        if (std::chrono::steady_clock::now() >= limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// What a child of this program started as "NamesAProcess" does: names the
// process FERROW_TEST_PID (a look-up of the owner's, then ProcessIdentity's)
// on descriptor 3, a line each.
TEST(ProcessIdentityLookupChild, DISABLED_NamesAProcess) {
    const char* pid = std::getenv("FERROW_TEST_PID");
    if (!pid) GTEST_SKIP();
    const std::string names = ProcessIdentityLookup().identityForPid(std::atoi(pid)) + "\n" +
                              ProcessIdentity().executablePath(std::atoi(pid)).value_or("") + "\n";
    ASSERT_EQ(::write(3, names.data(), names.size()), static_cast<ssize_t>(names.size()));
}

// This program, as a child, run as `uid` with `variables` added to its environment.
pid_t spawnSelfAs(uid_t uid, const std::string& test, const std::vector<std::string>& variables, int input,
                  int report) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), variables.begin(), variables.end());
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    // A first thread that ends does so by unwinding, which the test runner must not catch.
    std::vector<std::string> args = {std::filesystem::canonical("/proc/self/exe").string(),
                                     "--gtest_also_run_disabled_tests", "--gtest_catch_exceptions=0",
                                     "--gtest_filter=ProcessIdentityLookupChild." + test};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // System calls only: the test is threaded.
    // dup2 onto the same number keeps close-on-exec: cleared after.
    if (input >= 0 && (::dup2(input, STDIN_FILENO) < 0 || ::fcntl(STDIN_FILENO, F_SETFD, 0) != 0)) ::_exit(126);
    if (report >= 0 && (::dup2(report, 3) < 0 || ::fcntl(3, F_SETFD, 0) != 0)) ::_exit(126);
    if (uid != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// The names of a process as another process of `uid` finds them: the
// look-up's, then ProcessIdentity's.
std::pair<std::string, std::string> namesAs(uid_t uid, pid_t pid) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return {"no pipe", ""};
    const pid_t reader = spawnSelfAs(uid, "DISABLED_NamesAProcess", {"FERROW_TEST_PID=" + std::to_string(pid)}, -1,
                                     report[1]);
    ::close(report[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    waitFor(reader);
    const size_t end = text.find('\n');
    if (end == std::string::npos || !text.ends_with('\n')) return {"no answer: " + text, ""};
    return {text.substr(0, end), text.substr(end + 1, text.size() - end - 2)};
}

// Programs a child may run, in a folder it may read: `blocked` (a copy of
// sleep), `allowed` (a copy of true, whose path the child borrows), the
// same at a path with a space, and a folder of the child's own.
struct Programs {
    test::TempDir dir;
    std::filesystem::path blocked, allowed, allowedWithSpace, own;
    Programs() {
        std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
        blocked = std::filesystem::canonical(dir.path()) / "blocked";
        allowed = blocked.parent_path() / "allowed";
        allowedWithSpace = blocked.parent_path() / "allowed program";
        own = blocked.parent_path() / "own";
        std::filesystem::copy_file("/bin/sleep", blocked);
        std::filesystem::copy_file("/bin/true", allowed);
        std::filesystem::copy_file("/bin/true", allowedWithSpace);
        for (const auto& program : {blocked, allowed, allowedWithSpace}) {
            std::filesystem::permissions(program, std::filesystem::perms(0755));
        }
        std::filesystem::create_directory_symlink(".", own.parent_path() / "link");
        std::filesystem::create_directory(own);
        std::filesystem::create_directory(own.parent_path() / "mnt");
        if (::chown(own.c_str(), childUid(), childUid()) != 0) throw std::runtime_error("chown");
    }
};

// A process in a user and mount namespace of its own names its executable by
// a path of that namespace: it gets the name of the file it runs as this
// process sees it, never that of another program whose path it mounted that
// file over (directly, through the loader, at a path needing escapes in
// mountinfo, after the mount is detached or the file removed), and none for
// a file no path here names. Found again once the name is cached.
TEST(ProcessIdentityLookupTest, AProgramMountedOverAnotherProgramsPathIsNamedByItsOwnFile) {
    const uid_t uid = childUid();
    if (!userNamespacesUsable(uid)) GTEST_SKIP() << "user namespaces are not usable by uid " << uid;
    const std::string loader = dynamicLoader();
    ASSERT_FALSE(loader.empty());
    Programs programs;
    const std::string blocked = programs.blocked.string();
    const std::string copy = (programs.own / "copy").string();
    const auto blockedFile = statOf(programs.blocked);
    auto runsBlocked = [&](const Running& now) { return sameFile(now.file, blockedFile); };
    struct Case {
        const char* name;
        std::string script;  // $0 blocked, $1 allowed, $2 allowed with a space, $3 loader, $4 own folder, $5 folder
        std::string expected;
        // By a process without privileges, which cannot open a file by its
        // handle: a file whose place only the other namespace tells has none.
        std::string expectedUnprivileged;
        std::function<bool(pid_t, const Running&)> ready;
    };
    // Busy until the process runs the borrowed path, then detaches or removes.
    const std::string afterExec = "(i=0; while [ \"$(readlink /proc/$$/exe)\" != \"$1\" ] && [ $i -lt 2000 ]; do "
                                  "i=$((i+1)); sleep 0.01; done; ";
    const std::vector<Case> cases = {
        {"mounted over another program's path", "mount --bind \"$0\" \"$1\" && exec \"$1\" 30", blocked, blocked,
         [&](pid_t, const Running& now) { return runsBlocked(now); }},
        {"at a path with a space", "mount --bind \"$0\" \"$2\" && exec \"$2\" 30", blocked, blocked,
         [&](pid_t, const Running& now) { return runsBlocked(now); }},
        {"run through the loader", "mount --bind \"$0\" \"$1\" && exec \"$3\" \"$1\" 30", blocked, blocked,
         [&](pid_t pid, const Running&) { return mapsFile(pid, blockedFile); }},
        {"its mount detached once it runs",
         "mount --bind \"$0\" \"$1\" && { " + afterExec + "umount -l \"$1\") & exec \"$1\" 30; }", blocked, "",
         [&](pid_t, const Running& now) { return runsBlocked(now) && now.link == "/"; }},
        {"its file removed once it runs",
         "cp \"$0\" \"$4/copy\" && mount --bind \"$4/copy\" \"$1\" && { " + afterExec +
             "rm \"$4/copy\") & exec \"$1\" 30; }",
         copy, "", [&](pid_t, const Running& now) { return now.link.ends_with(" (deleted)"); }},
        {"a file system of its own",
         "mount -t tmpfs none \"$5/mnt\" && cp \"$0\" \"$5/mnt/copy\" && exec \"$5/mnt/copy\" 30", "", "",
         [&](pid_t, const Running& now) { return now.link.ends_with("/mnt/copy"); }},
        // Here "link" is a symbolic link to the folder; there a folder showing it.
        {"at a path that is a symbolic link here",
         "mount --bind \"$5\" \"$5/mnt\" && cd \"$5/mnt\" && mount -t tmpfs none \"$5\" && mkdir \"$5/link\" && "
         "mount --no-canonicalize --bind /proc/self/cwd \"$5/link\" && exec \"$5/link/blocked\" 30",
         blocked, blocked,
         [&](pid_t, const Running& now) { return runsBlocked(now) && now.link.ends_with("/link/blocked"); }},
        {"its own program at its own path", "exec \"$0\" 30", blocked, blocked,
         [&](pid_t, const Running& now) { return runsBlocked(now); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid =
            spawnAs(uid, {"/usr/bin/unshare", "-Urm", "/bin/sh", "-c", c.script, blocked, programs.allowed.string(),
                          programs.allowedWithSpace.string(), loader, programs.own.string(),
                          programs.blocked.parent_path().string()});
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(waitUntilRunning(pid, [&](const Running& now) { return c.ready(pid, now); }))
            << (running(pid) ? running(pid)->link : std::string("gone"));
        const std::string expected = ::geteuid() == 0 ? c.expected : c.expectedUnprivileged;
        ProcessIdentityLookup lookup;
        EXPECT_EQ(lookup.identityForPid(pid), expected);
        EXPECT_EQ(lookup.identityForPid(pid), expected) << "cached";
        EXPECT_EQ(ProcessIdentity().executablePath(pid).value_or(""), expected);
        EXPECT_EQ(namesAs(uid, pid), std::pair(c.expectedUnprivileged, c.expectedUnprivileged)) << "unprivileged";
        ::kill(pid, SIGKILL);
        waitFor(pid);
    }
}

// A program removed while a process of this mount namespace runs it keeps
// the path it had, for a privileged reader and for another.
TEST(ProcessIdentityLookupTest, AProgramRemovedWhileItRunsKeepsItsPath) {
    const uid_t uid = childUid();
    Programs programs;
    const auto copy = programs.own / "copy";
    std::filesystem::copy_file(programs.blocked, copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    const pid_t pid = spawnAs(uid, {copy.string(), "30"});
    ASSERT_GT(pid, 0);
    const auto copyFile = statOf(copy);
    EXPECT_TRUE(waitUntilRunning(pid, [&](const Running& now) { return sameFile(now.file, copyFile); }));
    std::filesystem::remove(copy);
    EXPECT_TRUE(waitUntilRunning(pid, [&](const Running& now) { return now.link.ends_with(" (deleted)"); }));
    EXPECT_EQ(ProcessIdentityLookup().identityForPid(pid), copy.string());
    EXPECT_EQ(ProcessIdentity().executablePath(pid).value_or(""), copy.string());
    EXPECT_EQ(namesAs(uid, pid), std::pair(copy.string(), copy.string())) << "unprivileged";
    ::kill(pid, SIGKILL);
    waitFor(pid);
}

// A process named once by the program it ran, that then runs another file at
// the same path (mounted over it in a namespace of its own, keeping its pid
// and start time): the name remembered is not given again.
TEST(ProcessIdentityLookupTest, ARememberedNameIsNotGivenToAnotherFileAtTheSamePath) {
    const uid_t uid = childUid();
    if (!userNamespacesUsable(uid)) GTEST_SKIP() << "user namespaces are not usable by uid " << uid;
    Programs programs;
    const auto shell = programs.blocked.parent_path() / "shell";
    std::filesystem::copy_file("/bin/sh", shell);
    std::filesystem::permissions(shell, std::filesystem::perms(0755));
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    const pid_t pid = spawnAs(uid,
                              {shell.string(), "-c",
                               "read line; exec /usr/bin/unshare -Urm /bin/sh -c "
                               "'mount --bind \"$0\" \"$1\" && exec \"$1\" 30' \"$0\" \"$1\"",
                               programs.blocked.string(), shell.string()},
                              input[0]);
    ::close(input[0]);
    const auto shellFile = statOf(shell);
    const auto blockedFile = statOf(programs.blocked);
    ProcessIdentityLookup lookup;
    EXPECT_TRUE(waitUntilRunning(pid, [&](const Running& now) { return sameFile(now.file, shellFile); }));
    EXPECT_EQ(lookup.identityForPid(pid), shell.string());
    ASSERT_EQ(::write(input[1], "\n", 1), 1);
    EXPECT_TRUE(waitUntilRunning(pid, [&](const Running& now) {
        return sameFile(now.file, blockedFile) && now.link == shell.string();
    }));
    EXPECT_EQ(lookup.identityForPid(pid), programs.blocked.string());
    ::kill(pid, SIGKILL);
    waitFor(pid);
    ::close(input[1]);
}

// What a child of this program started as "HoldsUdpSocketsInAThread" does:
// a thread with a descriptor table of its own, or one that runs on after the
// first thread has ended, connects a UDP socket to the loopback port
// FERROW_TEST_PORT for each line on its input, reports each one's port on
// descriptor 3, and ends the process at the input's end.
TEST(ProcessIdentityLookupChild, DISABLED_HoldsUdpSocketsInAThread) {
    const char* mode = std::getenv("FERROW_TEST_TABLE");
    const char* port = std::getenv("FERROW_TEST_PORT");
    if (!mode || !port) GTEST_SKIP();
    const bool ownTable = std::string(mode) == "own";
    std::thread worker([ownTable, to = static_cast<uint16_t>(std::atoi(port))] {
        if (ownTable && ::unshare(CLONE_FILES) != 0) ::_exit(125);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(to);
        for (char line = 0; ::read(STDIN_FILENO, &line, 1) == 1;) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) ::_exit(124);
            const Endpoint local = endpointOf(fd, false);
            const std::string text = std::to_string(local.port) + "\n";
            if (::write(3, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(123);
        }
        ::_exit(0);
    });
    if (ownTable) {
        worker.join();
    } else {
        worker.detach();
        ::pthread_exit(nullptr);
    }
}

// A socket in the descriptor table a thread took for itself
// (unshare(CLONE_FILES)), or in a process whose first thread has ended
// (/proc/<pid>/fd then shows none): found in /proc/<pid>/task/<tid>/fd and
// named by the process's executable; a later socket there is found without
// reading any process whole again.
TEST(ProcessIdentityLookupTest, FindsTheOwnerOfASocketInAThreadsDescriptorTable) {
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const int server = boundSocket(SOCK_DGRAM);
    const Endpoint remote = endpointOf(server, false);
    for (const char* mode : {"own", "first-thread-ended"}) {
        SCOPED_TRACE(mode);
        int input[2], report[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        const pid_t pid = spawnSelfAs(::geteuid(), "DISABLED_HoldsUdpSocketsInAThread",
                                      {std::string("FERROW_TEST_TABLE=") + mode,
                                       "FERROW_TEST_PORT=" + std::to_string(remote.port)},
                                      input[0], report[1]);
        ASSERT_GT(pid, 0);
        ::close(input[0]);
        ::close(report[1]);
        FILE* ports = ::fdopen(report[0], "r");
        ProcessIdentityLookup lookup;
        auto nextSocket = [&]() -> std::optional<Endpoint> {
            if (::write(input[1], "\n", 1) != 1) return std::nullopt;
            int port = 0;
            if (std::fscanf(ports, "%d", &port) != 1) return std::nullopt;
            Endpoint local = remote;
            local.port = static_cast<uint16_t>(port);
            return local;
        };
        auto first = nextSocket();
        ASSERT_TRUE(first);
        if (std::string(mode) == "first-thread-ended") {
            // The first thread is gone, and its link to the executable with it.
            const auto exe = "/proc/" + std::to_string(pid) + "/exe";
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            char byte = 0;
            while (::readlink(exe.c_str(), &byte, 1) >= 0 && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_LT(::readlink(exe.c_str(), &byte, 1), 0) << "the first thread has not ended";
        }
        const auto socket = ProcessIdentityLookup::socketInfo(Transport::udp, *first, remote);
        ASSERT_TRUE(socket);
        EXPECT_EQ(lookup.pidForSocket(*socket), pid);
        EXPECT_EQ(lookup.identityForSocket(Transport::udp, *first, remote), self);
        EXPECT_GE(lookup.statistics().threadTablesRead, 1u);
        auto second = nextSocket();
        ASSERT_TRUE(second);
        const auto before = lookup.statistics();
        EXPECT_EQ(lookup.identityForSocket(Transport::udp, *second, remote), self);
        EXPECT_EQ(lookup.statistics().processesReadWhole, before.processesReadWhole);
        ::close(input[1]);
        std::fclose(ports);
        const int status = waitFor(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ::close(server);
}

// A process of FERROW_TEST_TABLES threads that each took a descriptor table
// of their own (unshare(CLONE_FILES)) and started a second thread sharing it,
// each table holding a UDP socket connected to FERROW_TEST_PORT: reports the
// sockets' ports on its descriptor 3, a line each; then, for each line on its
// input, one more such table and its socket's port; ends at its input's end.
TEST(ProcessIdentityLookupChild, DISABLED_HoldsSocketsInManyTables) {
    const char* tables = std::getenv("FERROW_TEST_TABLES");
    const char* port = std::getenv("FERROW_TEST_PORT");
    if (!tables || !port) GTEST_SKIP();
    const auto to = static_cast<uint16_t>(std::atoi(port));
    auto waitForever = [] {
        while (true) ::pause();
    };
    auto makeTable = [&] {
        std::promise<int> promised;
        auto answer = promised.get_future();
        std::thread([promised = std::move(promised), to, waitForever]() mutable {
            if (::unshare(CLONE_FILES) != 0) ::_exit(125);
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            at.sin_port = htons(to);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) ::_exit(124);
            std::thread(waitForever).detach();  // shares this thread's table
            promised.set_value(endpointOf(fd, false).port);
            waitForever();
        }).detach();
        const std::string text = std::to_string(answer.get()) + "\n";
        if (::write(3, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(123);
    };
    for (int i = 0; i < std::atoi(tables); ++i) makeTable();
    for (char line = 0; ::read(STDIN_FILENO, &line, 1) == 1;) makeTable();
    ::_exit(0);
}

// A child holding sockets in many descriptor tables, seen through a /proc of
// its own (a folder with a link to the child's directory), so that a look-up
// reads that child only.
class ManyTables {
public:
    explicit ManyTables(int tables) {
        server_ = boundSocket(SOCK_DGRAM);
        remote_ = endpointOf(server_, false);
        int input[2], report[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) return;
        pid_ = spawnSelfAs(::geteuid(), "DISABLED_HoldsSocketsInManyTables",
                           {"FERROW_TEST_TABLES=" + std::to_string(tables),
                            "FERROW_TEST_PORT=" + std::to_string(remote_.port)},
                           input[0], report[1]);
        ::close(input[0]);
        ::close(report[1]);
        input_ = input[1];
        ports_ = ::fdopen(report[0], "r");
        for (int i = 0; i < tables; ++i) {
            auto socket = next();
            if (!socket) return;
            sockets_.push_back(*socket);
        }
        std::filesystem::create_symlink("/proc/" + std::to_string(pid_), proc_.path() / std::to_string(pid_));
    }
    ~ManyTables() {
        if (input_ >= 0) ::close(input_);
        if (ports_) std::fclose(ports_);
        if (pid_ > 0) waitFor(pid_);
        if (own_ >= 0) ::close(own_);
        ::close(server_);
    }

    pid_t pid() const { return pid_; }
    const std::filesystem::path& procRoot() const { return proc_.path(); }
    // Entries of processes that have no directory (numbers past any pid).
    void addGoneProcesses(int count) {
        for (int i = 1; i <= count; ++i) {
            std::filesystem::create_symlink("/nonexistent", proc_.path() / std::to_string(5000000 + i));
        }
    }
    // The sockets of the tables made at the start.
    const std::vector<ProcessIdentityLookup::SocketInfo>& sockets() const { return sockets_; }
    // Its threads but the first.
    uint64_t threads() const {
        uint64_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task")) {
            count += entry.path().filename() != std::to_string(pid_);
        }
        return count;
    }
    // A socket of this process (which the look-up does not see).
    std::optional<ProcessIdentityLookup::SocketInfo> socketElsewhere() {
        own_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(remote_.port);
        if (::connect(own_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) return std::nullopt;
        return ProcessIdentityLookup::socketInfo(Transport::udp, endpointOf(own_, false), remote_);
    }
    // A socket in one more table, made now.
    std::optional<ProcessIdentityLookup::SocketInfo> addTable() {
        if (::write(input_, "\n", 1) != 1) return std::nullopt;
        return next();
    }

private:
    std::optional<ProcessIdentityLookup::SocketInfo> next() {
        int port = 0;
        if (!ports_ || std::fscanf(ports_, "%d", &port) != 1) return std::nullopt;
        Endpoint local = remote_;
        local.port = static_cast<uint16_t>(port);
        return ProcessIdentityLookup::socketInfo(Transport::udp, local, remote_);
    }

    test::TempDir proc_;
    int server_ = -1;
    int own_ = -1;
    Endpoint remote_;
    pid_t pid_ = -1;
    int input_ = -1;
    FILE* ports_ = nullptr;
    std::vector<ProcessIdentityLookup::SocketInfo> sockets_;
};

// What a child of this program started as "HoldsIdleSocketsAndNewOnes"
// does, a line on its input at a time: "idle N" opens N idle UDP sockets,
// "drop" closes them, "new" connects one more to the loopback port
// FERROW_TEST_PORT; each answered on descriptor 3 ("ok", or the new one's port).
TEST(ProcessIdentityLookupChild, DISABLED_HoldsIdleSocketsAndNewOnes) {
    const char* port = std::getenv("FERROW_TEST_PORT");
    if (!port) GTEST_SKIP();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(std::atoi(port)));
    std::vector<int> idle;
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        std::string answer = "ok\n";
        if (std::strncmp(line, "idle ", 5) == 0) {
            for (int i = std::atoi(line + 5); i > 0; --i) idle.push_back(::socket(AF_INET, SOCK_DGRAM, 0));
        } else if (std::strncmp(line, "drop", 4) == 0) {
            for (int fd : idle) ::close(fd);
            idle.clear();
        } else {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) ::_exit(124);
            answer = std::to_string(endpointOf(fd, false).port) + "\n";
        }
        if (::write(3, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) ::_exit(123);
    }
    ::_exit(0);
}

// Once a process has been read, finding its new sockets reads a few
// descriptors, not all it holds: 2000 more sockets change nothing. The
// process is a child seen through a /proc of its own: neither the look-up's
// own descriptors nor other processes come into it.
TEST(ProcessIdentityLookupTest, FindingANewSocketCostsTheSameHoweverManySocketsTheProcessHolds) {
    test::ScopedDescriptorLimit limit;
    if (!limit.raiseTo(4096)) GTEST_SKIP() << "needs 4096 descriptors";  // the child's too
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const int server = boundSocket(SOCK_DGRAM);
    const Endpoint remote = endpointOf(server, false);
    int input[2], report[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t pid = spawnSelfAs(::geteuid(), "DISABLED_HoldsIdleSocketsAndNewOnes",
                                  {"FERROW_TEST_PORT=" + std::to_string(remote.port)}, input[0], report[1]);
    ASSERT_GT(pid, 0);
    ::close(input[0]);
    ::close(report[1]);
    FILE* answers = ::fdopen(report[0], "r");
    auto ask = [&](const std::string& line) -> std::string {
        char answer[64];
        if (::write(input[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
            !std::fgets(answer, sizeof answer, answers)) {
            return {};
        }
        return answer;
    };
    test::TempDir proc;
    std::filesystem::create_symlink("/proc/" + std::to_string(pid), proc.path() / std::to_string(pid));
    ProcessIdentityLookup lookup(proc.path());
    auto lookUpNew = [&] {
        Endpoint local = remote;
        local.port = static_cast<uint16_t>(std::atoi(ask("new\n").c_str()));
        return lookup.identityForSocket(Transport::udp, local, remote);
    };
    ASSERT_EQ(lookUpNew(), self);  // reads the child once

    auto readsPerLookup = [&](int held) {
        EXPECT_EQ(ask("idle " + std::to_string(held) + "\n"), "ok\n");
        EXPECT_EQ(lookUpNew(), self);  // the new idle sockets are read once, in passing
        const auto before = lookup.statistics();
        for (int i = 0; i < 20; ++i) EXPECT_EQ(lookUpNew(), self);
        const auto after = lookup.statistics();
        EXPECT_EQ(after.processesReadWhole, before.processesReadWhole);
        EXPECT_EQ(ask("drop\n"), "ok\n");
        return static_cast<double>(after.descriptorsRead - before.descriptorsRead) / 20.0;
    };
    const double few = readsPerLookup(10);
    const double many = readsPerLookup(2000);
    EXPECT_LE(few, 16.0);
    EXPECT_LE(many, 16.0);
    ::close(input[1]);
    std::fclose(answers);
    const int status = waitFor(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(server);
}

uint64_t log2Above(uint64_t n) {
    uint64_t bits = 0;
    while ((uint64_t(1) << bits) < n) ++bits;
    return bits;
}

// A process whose threads hold 200 tables of their own, two threads each, is
// read whole (for a socket it does not hold), each thread compared with its
// process's table and placed
// among the tables by halving (about T log T comparisons, where comparing
// each with every table found before it takes about T * T), each table read
// once. A socket in a new thread's table is then found by looking at the
// threads not seen before, not by reading every table again.
TEST(ProcessIdentityLookupTest, ThreadsTablesAreToldApartInTLogTAndANewOneIsFoundAlone) {
    constexpr uint64_t tables = 200;
    ManyTables child(tables);
    ASSERT_EQ(child.sockets().size(), tables);
    ProcessIdentityLookup lookup(child.procRoot());
    // A socket it does not hold: the child read whole, every table of it.
    const auto elsewhere = child.socketElsewhere();
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(lookup.pidForSocket(*elsewhere), std::nullopt);
    const auto whole = lookup.statistics();
    const uint64_t threads = child.threads();
    EXPECT_GE(threads, 2 * tables);
    EXPECT_LE(whole.tableComparisons, threads * (1 + log2Above(tables + 1)));
    EXPECT_EQ(whole.threadTablesRead, tables);
    for (const auto& socket : child.sockets()) EXPECT_EQ(lookup.pidForSocket(socket), child.pid());
    EXPECT_EQ(lookup.statistics().processesReadWhole, whole.processesReadWhole);

    const auto added = child.addTable();
    ASSERT_TRUE(added);
    const auto before = lookup.statistics();
    EXPECT_EQ(lookup.pidForSocket(*added), child.pid());
    const auto after = lookup.statistics();
    EXPECT_LE(after.tableComparisons - before.tableComparisons, 2 * (2 + log2Above(tables + 2)));
    EXPECT_EQ(after.threadTablesRead, before.threadTablesRead + 1);
    EXPECT_EQ(after.processesReadWhole, before.processesReadWhole);
    EXPECT_LT(after.descriptorsRead - before.descriptorsRead, tables);
}

// A search run in parts reads about its budget in each (a probe of one table,
// at most maxProbesPerProcess, is never cut) and goes on where it ended, to
// the same owner, also when listing the processes takes several parts.
TEST(ProcessIdentityLookupTest, ASearchRunsInPartsOfAboutItsBudget) {
    ManyTables child(100);
    ASSERT_EQ(child.sockets().size(), 100u);
    child.addGoneProcesses(5000);
    // The smaller budget cuts the listing of the child's 200 threads too.
    for (auto [budget, which] : {std::pair<size_t, size_t>{64, 0}, {64, 99}, {8, 50}}) {
        SCOPED_TRACE(std::to_string(budget) + " places a part, socket " + std::to_string(which));
        ProcessIdentityLookup lookup(child.procRoot());
        ProcessIdentityLookup::Search search(child.sockets()[which]);
        int parts = 0;
        while (true) {
            const auto before = lookup.statistics();
            const bool over = lookup.advance(search, budget);
            const auto after = lookup.statistics();
            ++parts;
            EXPECT_LE(after.descriptorsRead + after.tableComparisons - before.descriptorsRead - before.tableComparisons,
                      budget + ProcessIdentityLookup::maxProbesPerProcess);
            if (over) break;
            ASSERT_LT(parts, 100000);
        }
        EXPECT_EQ(search.owner(), child.pid());
        EXPECT_GT(parts, 10);
        EXPECT_EQ(lookup.statistics().parts, static_cast<uint64_t>(parts));
    }
}

}  // namespace
}  // namespace ferrow::platform
