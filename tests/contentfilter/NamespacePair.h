#pragma once

// Two network namespaces joined by a veth pair, for running the content
// filter on real connections: a client namespace (where the filter, its rules
// and the clients live) and an origin namespace (where the servers listen),
// each end with an IPv4 address, and IPv6 ones where the kernel has them.
// Removed with the object, also when a test fails. Needs root and `ip`.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ferrow::contentfilter::testing {

inline constexpr const char* ipTool = "/usr/sbin/ip";

struct CommandRun {
    int status = -1;
    std::string out;
};

// Runs a program with a fixed argument list and collects its standard output.
inline CommandRun runCommand(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    CommandRun result;
    if (rc != 0) {
        ::close(pipeFds[0]);
        return result;
    }
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// An IPv4 address and port.
inline sockaddr_in address(const char* ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// A socket created inside a named network namespace (it stays there).
inline int socketIn(const std::string& ns, int domain, int type) {
    int fd = -1;
    std::thread([&] {
        int target = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (target < 0) return;
        // The thread is thrown away afterwards, so its namespace need not be restored.
        if (::setns(target, CLONE_NEWNET) == 0) fd = ::socket(domain, type | SOCK_CLOEXEC, 0);
        ::close(target);
    }).join();
    return fd;
}

// Moves the calling thread (and the threads and processes it starts later) into a namespace.
inline bool enterNamespace(const std::string& ns) {
    int target = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    const bool entered = target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) ::close(target);
    return entered;
}

class NamespacePair {
public:
    struct Addresses {
        const char* client;
        const char* origin;
        const char* client6 = nullptr;  // none: IPv4 only
        const char* origin6 = nullptr;
    };

    // `tag`: a few letters that tell whose namespaces these are.
    NamespacePair(const std::string& tag, const Addresses& addresses) {
        const std::string id = tag + std::to_string(::getpid());
        client = id + "c";
        origin = id + "o";
        const std::string a = id + "a";
        const std::string b = id + "b";
        const std::vector<std::vector<std::string>> steps = {
            {ipTool, "netns", "add", client},
            {ipTool, "netns", "add", origin},
            {ipTool, "-n", client, "link", "add", a, "type", "veth", "peer", "name", b, "netns", origin},
            {ipTool, "-n", client, "addr", "add", std::string(addresses.client) + "/24", "dev", a},
            {ipTool, "-n", origin, "addr", "add", std::string(addresses.origin) + "/24", "dev", b},
            {ipTool, "-n", client, "link", "set", "lo", "up"},
            {ipTool, "-n", origin, "link", "set", "lo", "up"},
            {ipTool, "-n", client, "link", "set", a, "up"},
            {ipTool, "-n", origin, "link", "set", b, "up"},
        };
        for (const auto& step : steps) {
            if (runCommand(step).status != 0) {
                failure = "cannot set up network namespaces (" + step[1] + " " + step[2] + " " + step[3] + ")";
                return;
            }
        }
        ready = true;
        // IPv6 where the kernel has it; no duplicate address detection to wait for.
        ipv6 = addresses.client6 && addresses.origin6 &&
               runCommand({ipTool, "-n", client, "addr", "add", std::string(addresses.client6) + "/64", "dev", a,
                           "nodad"})
                       .status == 0 &&
               runCommand({ipTool, "-n", origin, "addr", "add", std::string(addresses.origin6) + "/64", "dev", b,
                           "nodad"})
                       .status == 0;
    }
    ~NamespacePair() {
        runCommand({ipTool, "netns", "del", client});
        runCommand({ipTool, "netns", "del", origin});
    }
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    std::string client;
    std::string origin;
    bool ready = false;
    bool ipv6 = false;
    std::string failure;
};

}  // namespace ferrow::contentfilter::testing
