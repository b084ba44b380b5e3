#include "platform/ProcessIdentityLookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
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

#include "platform/ProcessIdentity.h"
#include "support/ProcessMaps.h"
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
