#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ferrow::platform {

// Finds which application owns a local socket: the kernel's socket diagnostics
// (sock_diag) give the socket's inode and the uid that created it; the process
// holding that inode among its descriptors is found through /proc, and its
// identity is the canonical path of its executable, cached per (pid, start
// time) so a reused pid is never confused with the process that had it before,
// and checked against the executable's link, which another program run by
// the same process changes.
//
// The search costs about the same however many sockets a process holds: the
// descriptors of every process read once are remembered (descriptor -> socket
// inode), and later searches read only where a new socket can be, the
// descriptors free when last read and the few after the highest (a new
// descriptor takes the lowest free number), in the processes of the socket's
// uid first, the one that owned a socket last first among them. Only when that
// fails are that uid's processes read whole again, and then the other
// processes; a socket that is gone by then ends the search. Every answer is
// checked by reading the one descriptor it names.
class ProcessIdentityLookup {
public:
    enum class Transport { tcp, udp };

    // An address (4 or 16 bytes in network order) and a port, as the socket's owner sees it.
    struct Endpoint {
        bool isIPv6 = false;
        std::array<uint8_t, 16> address{};
        uint16_t port = 0;
    };

    // What sock_diag tells of a socket.
    struct SocketInfo {
        uint64_t inode = 0;  // 0: closed, no process holds it any more (TCP keeps it while it ends)
        uint32_t uid = 0;    // of the account that created it
        bool closed() const { return inode == 0; }
    };

    // What the searches have cost so far.
    struct Statistics {
        uint64_t lookups = 0;
        uint64_t descriptorsRead = 0;  // readlink of /proc/<pid>/fd/<n>
        uint64_t processesReadWhole = 0;
    };

    // Executable paths remembered, by pid and start time.
    static constexpr size_t maxCachedProcesses = 4096;
    // Descriptors read in one process where a new socket can be, at most, in one search.
    static constexpr size_t maxProbesPerProcess = 64;
    // Free descriptors found in a row that end the reading of likely places.
    static constexpr size_t freeDescriptorsInARow = 4;
    // Descriptor numbers remembered per process (higher ones are read on every full read).
    static constexpr size_t maxRememberedDescriptors = 1 << 18;

    // `skipPid`: a process never searched (the caller itself, whose own
    // sockets are never the ones looked up).
    explicit ProcessIdentityLookup(std::filesystem::path procRoot = "/proc", std::optional<pid_t> skipPid = {});

    // Empty when the socket or its process cannot be found.
    std::string identityForSocket(Transport transport, const Endpoint& local, const Endpoint& remote);
    std::string identityForSocket(Transport transport, const Endpoint& local, const Endpoint& remote,
                                  const SocketInfo& socket);

    // The socket bound to `local` and connected to `remote`; none when there
    // is none (or it cannot be told), closed() when its process closed it.
    // `answered`, when given, tells whether the kernel answered (found it or
    // told there is none), as opposed to a failure to ask.
    static std::optional<SocketInfo> socketInfo(Transport transport, const Endpoint& local, const Endpoint& remote,
                                                bool* answered = nullptr);
    // The process holding the socket; `stillThere`, when given, tells whether
    // the socket still exists (asked before each costly part of the search).
    std::optional<pid_t> pidForSocket(const SocketInfo& socket, const std::function<bool()>& stillThere = {});

    // A flow of this socket has ended: its descriptor may soon be free and
    // taken by a new socket. Cheap; from any thread.
    void forgetSocket(uint64_t inode);

    // The canonical executable path of a process; empty when it has none.
    std::string identityForPid(pid_t pid);
    std::optional<uint64_t> processStartTime(pid_t pid) const;

    Statistics statistics() const;

private:
    static constexpr uint64_t notSocket = UINT64_MAX;
    static constexpr uint64_t freeDescriptor = 0;

    struct Process {
        uint32_t uid = 0;
        bool readWhole = false;
        std::vector<uint64_t> descriptors;  // by number: socket inode, notSocket or freeDescriptor
        uint64_t lastOwned = 0;             // the search in which it last owned the socket looked for
    };

    // What /proc/<pid>/fd/<fd> is now: nothing when there is no such descriptor.
    std::optional<uint64_t> readDescriptor(pid_t pid, int fd);
    void remember(pid_t pid, Process& process, int fd, uint64_t value);
    bool probe(pid_t pid, Process& process, uint64_t inode);
    bool readWhole(pid_t pid, Process& process, uint64_t inode);
    void forgetProcess(pid_t pid, Process& process);
    void refreshProcesses();
    std::vector<pid_t> candidates(uint32_t uid, bool sameUid) const;
    std::optional<pid_t> search(const SocketInfo& socket, const std::function<bool()>& stillThere);
    void applyForgotten();

    std::filesystem::path procRoot_;
    std::string procPrefix_;
    std::optional<pid_t> skipPid_;

    mutable std::mutex mutex_;  // everything below but forgotten_
    // By pid and start time: the link of its executable when read, and the identity.
    std::map<std::pair<pid_t, uint64_t>, std::pair<std::string, std::string>> identities_;
    std::unordered_map<pid_t, Process> processes_;
    std::unordered_map<uint64_t, std::pair<pid_t, int>> sockets_;  // inode -> where it was last seen
    uint64_t searches_ = 0;
    bool listed_ = false;
    Statistics statistics_;

    std::mutex forgottenMutex_;
    std::vector<uint64_t> forgotten_;
};

}  // namespace ferrow::platform
