#include "platform/ProcessIdentityLookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

extern char** environ;

namespace ferrow::platform {
namespace {

using Endpoint = ProcessIdentityLookup::Endpoint;
using Transport = ProcessIdentityLookup::Transport;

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

}  // namespace
}  // namespace ferrow::platform
