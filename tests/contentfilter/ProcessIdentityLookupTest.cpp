#include "platform/ProcessIdentityLookup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Once a process has been read, finding its new sockets reads a few
// descriptors, not all it holds: 2000 more sockets change nothing.
TEST(ProcessIdentityLookupTest, FindingANewSocketCostsTheSameHoweverManySocketsTheProcessHolds) {
    test::ScopedDescriptorLimit limit;
    if (!limit.raiseTo(4096)) GTEST_SKIP() << "needs 4096 descriptors";
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    ProcessIdentityLookup lookup;
    LoopbackConnections connections;
    auto lookUpNew = [&] {
        int client = connections.connect();
        return lookup.identityForSocket(Transport::tcp, endpointOf(client, false), endpointOf(client, true));
    };
    ASSERT_EQ(lookUpNew(), self);  // reads this process (and the others of its uid) once

    auto readsPerLookup = [&](int held) {
        std::vector<int> idle;
        for (int i = 0; i < held; ++i) idle.push_back(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        EXPECT_EQ(lookUpNew(), self);  // the new idle sockets are read once, in passing
        const auto before = lookup.statistics();
        for (int i = 0; i < 20; ++i) EXPECT_EQ(lookUpNew(), self);
        const auto after = lookup.statistics();
        EXPECT_EQ(after.processesReadWhole, before.processesReadWhole);
        for (int fd : idle) ::close(fd);
        return static_cast<double>(after.descriptorsRead - before.descriptorsRead) / 20.0;
    };
    const double few = readsPerLookup(10);
    const double many = readsPerLookup(2000);
    EXPECT_LE(few, 16.0);
    EXPECT_LE(many, 16.0);
}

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
// A process that maps a second program is named by the loader's argument, and
// by neither program when that link is gone.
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
        {"a second program mapped", python, "", {"-c", mapsSleep}, python, loader},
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
