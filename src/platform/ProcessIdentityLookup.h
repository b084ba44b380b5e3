#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace ferrow::platform {

// Finds which application owns a local socket: the kernel's socket diagnostics
// (sock_diag) give the socket's inode, a walk of /proc/<pid>/fd finds the
// process holding it, and the process's identity is the canonical path of its
// executable, cached per (pid, start time) so a reused pid is never confused
// with the process that had it before.
class ProcessIdentityLookup {
public:
    enum class Transport { tcp, udp };

    // An address (4 or 16 bytes in network order) and a port, as the socket's owner sees it.
    struct Endpoint {
        bool isIPv6 = false;
        std::array<uint8_t, 16> address{};
        uint16_t port = 0;
    };

    static constexpr size_t maxCachedProcesses = 4096;

    explicit ProcessIdentityLookup(std::filesystem::path procRoot = "/proc");

    // Empty when the socket or its process cannot be found.
    std::string identityForSocket(Transport transport, const Endpoint& local, const Endpoint& remote);

    // The inode of the socket bound to `local` and connected to `remote`.
    static std::optional<uint64_t> socketInode(Transport transport, const Endpoint& local, const Endpoint& remote);
    std::optional<pid_t> pidForSocketInode(uint64_t inode);
    // The canonical executable path of a process; empty when it has none.
    std::string identityForPid(pid_t pid);
    std::optional<uint64_t> processStartTime(pid_t pid) const;

private:
    bool processHoldsInode(pid_t pid, const std::string& link) const;

    std::filesystem::path procRoot_;
    std::mutex mutex_;
    std::map<std::pair<pid_t, uint64_t>, std::string> identities_;
    std::deque<pid_t> recentOwners_;  // checked before the full walk
};

}  // namespace ferrow::platform
